/*
 * Tests the realm table step by step: parsing one argument text, choosing an entry by host and
 * realm, and handing out credentials for the current entry only. The last test sends whole REALM
 * lines through the configuration reader, where blanks and semicolons are treated before AddRealm
 * sees the text. Credentials must not show up in the error output.
 */
#include "config/realms.h"

#include <gtest/gtest.h>

#include <sstream>

#include "tests/config_harness.h"

namespace trawler {
namespace {

constexpr const char* kRealmError = "! REALM - Host name, realm name and auth are required\n";

struct AddCase {
  std::string argument;
  bool added;
  std::string host;
  std::optional<std::string> realm;
  std::string credentials;
};

class AddRealmTest : public ::testing::TestWithParam<AddCase> {};

TEST_P(AddRealmTest, Parses) {
  const AddCase& c = GetParam();
  RealmTable table;
  std::ostringstream err;
  EXPECT_EQ(AddRealm(table, c.argument, err), c.added) << c.argument;
  // A refused line must leave the table untouched and write the one message; the other expected
  // fields are then unused.
  if (!c.added) {
    EXPECT_TRUE(table.empty());
    EXPECT_EQ(err.str(), kRealmError);
    return;
  }
  ASSERT_EQ(table.size(), 1u);
  EXPECT_EQ(table[0].host, c.host);
  EXPECT_EQ(table[0].realm, c.realm);
  EXPECT_EQ(table[0].credentials, c.credentials);
  EXPECT_EQ(err.str(), "");
}

// The closing quote also separates: in "r"cred the credentials start right behind it, and the word
// after them is ignored. An empty realm is stored as none, which means any realm of the host.
INSTANTIATE_TEST_SUITE_P(
    Lines, AddRealmTest,
    ::testing::Values(AddCase{" www.a.cz \"Members only\" dXNlcjpwdw==", true, "www.a.cz", "Members only",
                              "dXNlcjpwdw=="},
                      AddCase{" h \"\" Y3JlZA==", true, "h", std::nullopt, "Y3JlZA=="},
                      AddCase{" h ignored text \"r\"cred extra", true, "h", "r", "cred"},
                      AddCase{"\th\t\"r\"\tc", true, "h", "r", "c"}, AddCase{"", false, "", std::nullopt, ""},
                      AddCase{"   ", false, "", std::nullopt, ""}, AddCase{" h", false, "", std::nullopt, ""},
                      AddCase{" h\"r\" c", false, "", std::nullopt, ""},  // the quote belongs to the host word
                      AddCase{" h r c", false, "", std::nullopt, ""}, AddCase{" h \"r c", false, "", std::nullopt, ""},
                      AddCase{" h \"r\"  ", false, "", std::nullopt, ""}));

TEST(FindRealm, MatchesHostIgnoringCaseAndRealmExactly) {
  // Entries 0 and 2 fit the same host and realm, so the test can tell which one is chosen.
  RealmTable table{{"WWW.A.CZ", "Members", "a"}, {"www.b.cz", std::nullopt, "b"}, {"www.a.cz", "Members", "a2"}};
  EXPECT_EQ(FindRealm(table, "www.a.cz", "Members"), 0);  // the first entry wins
  EXPECT_EQ(FindRealm(table, "www.a.cz", "members"), -1);
  EXPECT_EQ(FindRealm(table, "WWW.B.cz", "anything"), 1);
  EXPECT_EQ(FindRealm(table, "www.b.cz", ""), -1);
  EXPECT_EQ(FindRealm(table, "www.c.cz", "Members"), -1);
  EXPECT_EQ(FindRealm({}, "www.a.cz", "Members"), -1);
}

TEST(CredentialsFor, OnlyTheCurrentEntrysHost) {
  RealmTable table{{"a.cz", "r", "credA"}, {"b.cz", "s", "credB"}};
  RealmState state;
  EXPECT_EQ(CredentialsFor(table, state, "a.cz"), nullptr);  // nothing current yet

  state.current = 0;  // start-up makes the first entry current
  ASSERT_NE(CredentialsFor(table, state, "A.CZ"), nullptr);
  EXPECT_EQ(*CredentialsFor(table, state, "A.CZ"), "credA");
  EXPECT_EQ(CredentialsFor(table, state, "b.cz"), nullptr);

  state.realmName = "s";  // a 401 from b.cz naming its realm
  state.current = FindRealm(table, "b.cz", state.realmName);
  ASSERT_NE(CredentialsFor(table, state, "b.cz"), nullptr);
  EXPECT_EQ(*CredentialsFor(table, state, "b.cz"), "credB");
  EXPECT_EQ(CredentialsFor(table, state, "a.cz"), nullptr);

  state.current = 7;  // out of range: nothing
  EXPECT_EQ(CredentialsFor(table, state, "b.cz"), nullptr);
}

TEST(RealmLines, ReadBackThroughTheReader) {
  testing_support::ConfigHarness h;
  EXPECT_EQ(h.ReadText("REALM host \"two   words\" Y3JlZA==\n"
                       "realm host \"a;b\" Y3JlZA==\n"
                       "REALM host \"a$(SEM)b\" Y3JlZA==\n"
                       "REALM host \"q\"uote\" Y3JlZA==\n"),
            ConfigStatus::kOk);
  // Four lines give three entries. The first has its blanks collapsed to one. The second is cut at
  // its semicolon, loses its closing quote and is refused. In the fourth the quote inside the
  // realm ends it, so q is the realm and the next word, uote", is taken as credentials.
  ASSERT_EQ(h.settings.realms.size(), 3u);
  EXPECT_EQ(h.settings.realms[0].realm, "two words");
  EXPECT_EQ(h.settings.realms[1].realm, "a;b");
  EXPECT_EQ(h.settings.realms[2].realm, "q");
  EXPECT_EQ(h.settings.realms[2].credentials, "uote\"");
  EXPECT_EQ(h.err.str(), kRealmError);  // the line cut at its semicolon
  EXPECT_EQ(h.err.str().find("Y3JlZA"), std::string::npos);
}

}  // namespace
}  // namespace trawler
