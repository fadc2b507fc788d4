/*
 * Checks the path from a configuration line to the setting it changes. The lookup tests call
 * FindKeyword on the table directly, while most others feed whole texts to a ConfigHarness and
 * compare its settings, its two message streams and the returned status. Case tables cover
 * prefixes, adjusted numbers and refusals in the default file; the fixture tests cover strings, DO
 * commands and word lists. A harness lives no longer than its test, so settings and messages do
 * not carry over.
 */
#include "config/keywords.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <string>

#include "config/word_list.h"
#include "tests/config_harness.h"

namespace trawler {
namespace {

using testing_support::ConfigHarness;

// ---- the table ----

TEST(KeywordTable, EveryRowIsReachable) {
  auto table = KeywordTable();
  // A new row must raise this count, and one added at the end must also change the name expected
  // below.
  ASSERT_EQ(table.size(), 72u);  // 47 keywords, 10 short forms, and 15 later ones
  EXPECT_EQ(table.back().text, "WARC");
  for (size_t i = 0; i < table.size(); ++i) {
    // The first row that begins the line wins, so HUP placed above HUPF would be returned for
    // both. Comparing addresses instead of texts also catches a keyword entered twice.
    EXPECT_EQ(FindKeyword(table[i].text), &table[i]) << table[i].text << " is hidden by an earlier row";
  }
}

struct PrefixCase {
  std::string line;
  const char* keyword;  // nullptr: none
};

class FindKeywordTest : public ::testing::TestWithParam<PrefixCase> {};

TEST_P(FindKeywordTest, TakesFirstRowInOrder) {
  const Keyword* found = FindKeyword(GetParam().line);
  if (!GetParam().keyword) {
    EXPECT_EQ(found, nullptr);
  } else {
    // Stops the test on nullptr, since the next check reads through the pointer.
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->text, GetParam().keyword);
  }
}

// Near misses matter most here. ALLOWED finds ALLOW because no word boundary is needed, and
// DEFAULT falls through DEFAULTNAME to DEF. REDIRECT is one letter short of its keyword and finds
// nothing, and a leading blank is not skipped by the lookup. The byte D5 differs from the letter U
// only in its top bit, so a comparison that dropped that bit would wrongly find URL.
INSTANTIATE_TEST_SUITE_P(
    Prefixes, FindKeywordTest,
    ::testing::Values(PrefixCase{"PROXYAUTH dXNlcjpw", "PROXYAUTH"}, PrefixCase{"proxy cache", "PROXY"},
                      PrefixCase{"ALLOWED x", "ALLOW"}, PrefixCase{"All", "ALL"}, PrefixCase{"HUPF done", "HUPF"},
                      PrefixCase{"HUP 3", "HUP"}, PrefixCase{"url a", "URL"}, PrefixCase{"Url a", "URL"},
                      PrefixCase{"NOAPPLET", "NOAPPLET"}, PrefixCase{"NOAPP", "NOAPP"},
                      PrefixCase{"DEFAULTNAME i", "DEFAULTNAME"}, PrefixCase{"DEFAULT i", "DEF"},
                      PrefixCase{"MAXDL 1", "MAXDL"}, PrefixCase{"DOWNLOAD", "DO"}, PrefixCase{"pause 250", "PAUSE"},
                      PrefixCase{"CAFILE /etc/ca.pem", "CAFILE"}, PrefixCase{"insecure", "INSECURE"},
                      PrefixCase{"redirects 5", "REDIRECTS"}, PrefixCase{"REDIRECT 5", nullptr},
                      PrefixCase{"modern", "MODERN"}, PrefixCase{"Deadline 30", "DEADLINE"},
                      PrefixCase{"revalidate", "REVALIDATE"}, PrefixCase{"keepalive", "KEEPALIVE"},
                      PrefixCase{"CONNECTIONS 8", "CONNECTIONS"}, PrefixCase{"rfc9309", "RFC9309"},
                      PrefixCase{"Compress", "COMPRESS"}, PrefixCase{"failstatus", "FAILSTATUS"},
                      PrefixCase{"FAIL", nullptr}, PrefixCase{"progress", "PROGRESS"}, PrefixCase{"PRO", nullptr},
                      PrefixCase{"INCLUDE x", "INCLUDE"}, PrefixCase{" URL a", nullptr}, PrefixCase{"UR", nullptr},
                      PrefixCase{"\xD5RL a", nullptr}));

// ---- numbers ----

struct NumberCase {
  std::string line;
  // Returns int64_t so that one case type serves both the 32-bit and the 64-bit settings.
  std::function<int64_t(const Settings&)> member;
  int64_t expected;
};

class NumberKeywordTest : public ::testing::TestWithParam<NumberCase> {};

TEST_P(NumberKeywordTest, StoresAdjustedValue) {
  ConfigHarness h;
  EXPECT_EQ(h.ReadText(GetParam().line), ConfigStatus::kOk);
  EXPECT_EQ(GetParam().member(h.settings), GetParam().expected) << GetParam().line;
  // Clamped, saturated and unreadable numbers are accepted silently.
  EXPECT_EQ(h.err.str(), "");
}

// Held as int64_t to match the type of `expected`.
constexpr int64_t kInt32Max = std::numeric_limits<int32_t>::max();
constexpr int64_t kInt64Max = std::numeric_limits<int64_t>::max();

// The values sit at the edges of each adjustment. HUP 900 is capped at 600 and times 60 gives
// 36000; the twenty-digit HUP saturates first and ends at the same cap. MAXDL 8388608 times 1024
// gives 8589934592, which needs more than 32 bits. CHAM 12 is above 9 and falls back to 0, whereas
// TIMC 5 is raised to 10. In the last case the later line replaces the earlier one without a
// message.
INSTANTIATE_TEST_SUITE_P(
    Adjustments, NumberKeywordTest,
    ::testing::Values(NumberCase{"NICE 0", [](const Settings& s) { return s.NICE; }, 10},
                      NumberCase{"NICE", [](const Settings& s) { return s.NICE; }, 10},
                      NumberCase{"NICE 3", [](const Settings& s) { return s.NICE; }, 3},
                      NumberCase{"CHAM 12", [](const Settings& s) { return s.CHAM; }, 0},
                      NumberCase{"CHAM -3", [](const Settings& s) { return s.CHAM; }, 0},
                      NumberCase{"CHAM 9", [](const Settings& s) { return s.CHAM; }, 9},
                      NumberCase{"TIMC 5", [](const Settings& s) { return s.TIMC; }, 10},
                      NumberCase{"TIMP 120", [](const Settings& s) { return s.TIMP; }, 120},
                      NumberCase{"HUP 900", [](const Settings& s) { return s.HUP; }, 36000},
                      NumberCase{"HUP 2", [](const Settings& s) { return s.HUP; }, 120},
                      NumberCase{"HUP 99999999999999999999", [](const Settings& s) { return s.HUP; }, 36000},
                      NumberCase{"MAXDL 100", [](const Settings& s) { return s.MAXDL; }, 102400},
                      NumberCase{"MAXDL 8388608", [](const Settings& s) { return s.MAXDL; }, 8589934592},
                      NumberCase{"MAXDL 99999999999999999999", [](const Settings& s) { return s.MAXDL; }, kInt64Max},
                      NumberCase{"MAXFSIZE 3", [](const Settings& s) { return s.MAXFSIZE; }, 3072},
                      NumberCase{"MAXDEEP -5", [](const Settings& s) { return s.MAXDEEP; }, 0},
                      NumberCase{"MDP 3x", [](const Settings& s) { return s.MAXDEEP; }, 3},
                      NumberCase{"MAXDEEP 99999999999", [](const Settings& s) { return s.MAXDEEP; }, kInt32Max},
                      NumberCase{"MTR 4", [](const Settings& s) { return s.MAXTRIES; }, 4},
                      NumberCase{"MAXTRIES abc", [](const Settings& s) { return s.MAXTRIES; }, 0},
                      NumberCase{"CHSIT 2", [](const Settings& s) { return s.CHANGESITE; }, 2},
                      NumberCase{"PPORT\t8080", [](const Settings& s) { return s.PPORT; }, 8080},
                      NumberCase{"PAUSE 250", [](const Settings& s) { return s.PAUSE; }, 250},
                      NumberCase{"REDIRECTS 5", [](const Settings& s) { return s.REDIRECTS; }, 5},
                      NumberCase{"DEADLINE 90", [](const Settings& s) { return s.DEADLINE; }, 90},
                      NumberCase{"CONNECTIONS 8", [](const Settings& s) { return s.CONNECTIONS; }, 8},
                      NumberCase{"MAXDEEP 1\nMAXDEEP 7", [](const Settings& s) { return s.MAXDEEP; }, 7}));

// ---- flags ----

TEST(FlagKeywords, CompoundFlagsAndIgnoredArguments) {
  ConfigHarness h;
  // The word after ISO9660 is ignored, because flag handlers do not look at their argument.
  EXPECT_EQ(h.ReadText("OHTML\nISO9660 whatever\nirO\nInsecure\n"), ConfigStatus::kOk);
  const Settings& s = h.settings;
  EXPECT_TRUE(s.NOIMG && s.NOSND && s.NOAPPLET && s.NOOTH && s.NOVIDEO);
  // FAT has no line of its own in the text: ISO9660 turns it on as well.
  EXPECT_TRUE(s.ISO9660 && s.FAT && s.IRO && s.INSECURE);
  EXPECT_FALSE(s.ALL || s.MAP || s.REMOVE || s.I401);
}

// ---- texts ----

class KeywordTest : public ::testing::Test {
 protected:
  // GoogleTest builds a new fixture object for each test, so `h` starts fresh every time.
  ConfigHarness h;
};

TEST_F(KeywordTest, TextTakesFirstWordAndWarnsWhenRepeated) {
  EXPECT_EQ(h.ReadText("LOCALPATH one two\nLOP three\nPROXYAUTH dXNlcjpw\nCAFILE /etc/company-ca.pem\n"),
            ConfigStatus::kOk);
  EXPECT_EQ(h.settings.LOCALPATH, "three");
  EXPECT_EQ(h.settings.CAFILE, "/etc/company-ca.pem");
  EXPECT_EQ(h.settings.PROXYAUTH, "dXNlcjpw");
  // Had PROXY matched the PROXYAUTH line, it would hold "AUTH" here, since the argument starts
  // right after the keyword's characters.
  EXPECT_EQ(h.settings.PROXY, std::nullopt);
  EXPECT_EQ(h.err.str(), "! String is already defined at line 2\n");
}

TEST_F(KeywordTest, MissingStringsAreFatal) {
  // The REPL line has no word left once its comment is gone. "LOG file" and "DO html" have their
  // first word but lack the second string, which is just as fatal.
  for (const char* text : {"LOCALPATH\n", "REPL ;only a comment\n", "LOG file\n", "LOG  \n", "DO html\n"}) {
    ConfigHarness local;
    EXPECT_EQ(local.ReadText(std::string("\n") + text + "URL after\n"), ConfigStatus::kFatal) << text;
    EXPECT_EQ(local.err.str(), "! String required at line 2\n") << text;
    EXPECT_TRUE(local.settings.URL.empty());
  }
}

TEST_F(KeywordTest, LogKeepsRestOfLine) {
  EXPECT_EQ(h.ReadText("LOG trawl.log %u  %l ;comment\nLOG other %t\n"), ConfigStatus::kOk);
  EXPECT_EQ(h.settings.LOGFILE, "other");
  EXPECT_EQ(h.settings.LOGFORMAT, "%t");
  // The file name and the format are stored one after the other, each with its own check, so
  // repeating LOG warns twice for the same line.
  EXPECT_EQ(h.err.str(), "! String is already defined at line 2\n! String is already defined at line 2\n");
}

TEST_F(KeywordTest, DoKinds) {
  EXPECT_EQ(h.ReadText("DO html lynx -dump %l ;comment\nDO Def NOTHING\nDO html second\nDO pdf print %l\n"
                       "DO IMG a\nDO snd b\n"),
            ConfigStatus::kOk);
  // The handler reads into local strings and then assigns the slot, so a second "DO html" replaces
  // the first without a warning.
  EXPECT_EQ(h.settings.DO.HTML, "second");
  EXPECT_EQ(h.settings.DO.DEF, "NOTHING");
  EXPECT_EQ(h.settings.DO.IMG, "a");
  EXPECT_EQ(h.settings.DO.SND, "b");
  // An unknown kind is reported on `out` and returns kOk, so the IMG and snd lines after it still
  // apply.
  EXPECT_EQ(h.out.str(), "Unknown \"DO\" type: pdf\n");
  EXPECT_EQ(h.err.str(), "");  // never the already-defined message for DO
}

TEST_F(KeywordTest, DoStripsTrailingBlanksFromCommand) {
  EXPECT_EQ(h.ReadText("DO html lynx -dump %l ;comment\n"), ConfigStatus::kOk);
  // ReadTwoStrings keeps trailing blanks in its second string, such as one left before a cut
  // comment, so the DO handler trims the command itself.
  EXPECT_EQ(h.settings.DO.HTML, "lynx -dump %l");
}

// ---- word lists ----

TEST_F(KeywordTest, ListFileWordsTakeThePlaceOfTheAtWord) {
  // Only the first word of each list line counts, so "z" and ";no-comment" are dropped, and the
  // empty line adds nothing. "@nested" is stored as it stands: a list does not open further lists.
  h.files["list"] = "x\r\n  y   z\n\n@nested ;no-comment\nlast";  // the last line has no line end
  // A list that cannot be loaded adds no words and is not fatal; "c" after it is still taken.
  EXPECT_EQ(h.ReadText("URL a @list b\nURL @missing c\n"), ConfigStatus::kOk);
  EXPECT_EQ(h.settings.URL, (WordList{"a", "x", "y", "@nested", "last", "b", "c"}));
}

TEST_F(KeywordTest, ListFileLinesAreCutAt79Characters) {
  std::string word(100, 'w');
  // Marks index 80, the first character of the second piece, so a cut that is off by one shows up.
  word[80] = 'R';
  h.files["list"] = word + "\n";
  EXPECT_EQ(h.ReadText("MASK @list\n"), ConfigStatus::kOk);
  ASSERT_EQ(h.settings.MASK.size(), 2u);
  EXPECT_EQ(h.settings.MASK[0], word.substr(0, 79));
  // Indexes 0 to 78 fill the first word, index 79 is read when the line is already full and is
  // dropped, and the remaining 20 characters are read as a further line.
  EXPECT_EQ(h.settings.MASK[1], word.substr(80));  // the 80th character is lost
}

TEST_F(KeywordTest, ListsAppendAcrossLinesWithoutWordBoundary) {
  EXPECT_EQ(h.ReadText("ALLOWED *.example.org\nallow x\nEXT htm\nEXTENSIONS html\n"), ConfigStatus::kOk);
  // "ED" is what remains of ALLOWED after the five characters of ALLOW, and it becomes a word of
  // the list.
  EXPECT_EQ(h.settings.ALLOW, (WordList{"ED", "*.example.org", "x"}));
  EXPECT_EQ(h.settings.EXTENSIONS, (WordList{"htm", "html"}));
}

TEST_F(KeywordTest, SiteListCountsEveryLine) {
  EXPECT_EQ(h.ReadText("SITELIST a b\nSLIST\n"), ConfigStatus::kOk);
  EXPECT_EQ(h.settings.SITELIST, (WordList{"a", "b"}));
  // The count goes up once per line, not per word, so SLIST without an argument still raises it to
  // 2.
  EXPECT_EQ(h.settings.siteListCount, 2);
}

TEST(AppendWords, SplitsAtAnyWhiteSpace) {
  std::map<std::string, std::string> files{{"f", "q"}};
  WordList list{"old"};
  // Called directly, so that the tab and the line end reach the splitter unchanged. "old" must
  // survive, because words are appended.
  AppendWords(list, " a\tb\r\nc  @f ", testing_support::MemoryLoader(files));
  EXPECT_EQ(list, (WordList{"old", "a", "b", "c", "q"}));
}

// ---- the default file ----

struct RefusedCase {
  std::string line;
  // The name as the message spells it, shared by long and short forms: CHSIT is reported as
  // ChangeSite.
  std::string displayName;
};

class DefaultFileTest : public ::testing::TestWithParam<RefusedCase> {};

TEST_P(DefaultFileTest, RefusesKeyword) {
  ConfigHarness h;
  // Gives "@list" and "INCL list" something to load, should the refusal come too late.
  h.files["list"] = "w\n";
  // The -1 has the text read as the default file. A refused line is skipped with a message, and
  // the status stays kOk.
  EXPECT_EQ(h.ReadText("\n" + GetParam().line + "\n", -1), ConfigStatus::kOk);
  EXPECT_EQ(h.err.str(),
            "(2) ! \"" + GetParam().displayName + "\" couldn't be used in the default configuration file.\n");
  const Settings fresh;
  const Settings& s = h.settings;
  EXPECT_TRUE(s.URL.empty() && s.ALLOW.empty() && s.EXCL.empty() && s.SITELIST.empty() && s.DENY.empty() &&
              s.ADD.empty() && s.TOP.empty() && s.realms.empty());
  EXPECT_EQ(s.siteListCount, 0);
  // Compared with untouched settings instead of a fixed number, so the test does not depend on the
  // default value.
  EXPECT_EQ(s.CHANGESITE, fresh.CHANGESITE);
  EXPECT_FALSE(s.ALL);
  EXPECT_EQ(s.METAFILE, std::nullopt);
}

INSTANTIATE_TEST_SUITE_P(Refusals, DefaultFileTest,
                         ::testing::Values(RefusedCase{"URL a", "URL"}, RefusedCase{"ALLOW a", "Allow"},
                                           RefusedCase{"EXCL a", "Excl"}, RefusedCase{"ALL", "All"},
                                           RefusedCase{"CHANGESITE 2", "ChangeSite"},
                                           RefusedCase{"CHSIT 2", "ChangeSite"},
                                           RefusedCase{"SITELIST a @list", "SiteList"},
                                           RefusedCase{"SLIST a", "SiteList"}, RefusedCase{"REALM h \"r\" c", "Realm"},
                                           RefusedCase{"DENY a", "Deny"}, RefusedCase{"ADD a", "Add"},
                                           RefusedCase{"TOP a", "Top"}, RefusedCase{"INCL list", "Include"},
                                           RefusedCase{"METAFILE m", "Meta"}, RefusedCase{"META m", "Meta"}));

TEST(DefaultFile, AllowsTheOtherKeywords) {
  ConfigHarness h;
  // These rows have a null refusedName, so DispatchKeyword goes straight to their handlers even in
  // the default file.
  EXPECT_EQ(h.ReadText("LOCALPATH g\nEXT htm\nNICE 2\nNOIMG\nLOG f t\nDO def x\nPROXY p\n", -1), ConfigStatus::kOk);
  EXPECT_EQ(h.err.str(), "");
  EXPECT_EQ(h.settings.LOCALPATH, "g");
  EXPECT_EQ(h.settings.EXTENSIONS, WordList{"htm"});
  EXPECT_EQ(h.settings.NICE, 2);
  EXPECT_TRUE(h.settings.NOIMG);
  EXPECT_EQ(h.settings.DO.DEF, "x");
  EXPECT_EQ(h.settings.PROXY, "p");
}

}  // namespace
}  // namespace trawler
