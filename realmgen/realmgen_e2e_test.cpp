// realmgen driven through a pipe, as a script would drive it; the lines it
// appends are read back with Trawler's own REALM parser.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <sstream>
#include <string>

#include "config/realms.h"
#include "tests/process.h"

namespace trawler::testkit {
namespace {

// Run prints this before it checks the argument count, so even the failing runs below must show it
// on standard output.
const std::string kBanner = "\nTrawler/2 Make Realm Authorization v1.0/text\n";
const std::string kQuestion = "\nDo you want to enter next realm? [y/N]\n";
// Has no capital letters and no '#', '$' or '!'. A searched text that holds one of those can
// therefore never turn up in a masked echo by chance.
const std::string kMaskingCharacters = "abcdefghijklmnopqrstuvwxyz1234567890-|,@._";

// What the editor draws for an empty field: the blanks as underscores, then as many backspaces to
// bring the cursor back to the first one. Field(3) is "___\b\b\b".
std::string Field(int width) { return std::string(width, '_') + std::string(width, '\b'); }

std::string Closing(const std::string& name) {
  return "\n\nComplete. You may use \"INCLUDE " + name + "\" in your configuration file(s).\n";
}

// Standard input carries `input` and is no terminal, so raw mode stays off and an ESC is settled
// by the byte after it instead of by a wait. The tests pass relative file names and look for the
// results under `dir`.
ProcessResult RunRealmgen(const TempDir& dir, const std::vector<std::string>& args, const std::string& input) {
  ProcessOptions options;
  options.workDir = dir.path();
  options.stdinText = input;
  options.timeoutSeconds = 30;
  return RunProcess(REALMGEN_BINARY, args, options);
}

// Reads a realm file the way a configuration INCLUDEs it: every line ends
// with CR LF and starts with the keyword; the rest goes to AddRealm.
RealmTable ReadRealmFile(const std::string& content) {
  RealmTable table;
  size_t start = 0;
  while (start < content.size()) {
    const size_t end = content.find("\r\n", start);
    EXPECT_NE(end, std::string::npos) << "line without CR LF: " << content.substr(start);
    // EXPECT_NE only records the failure and goes on. Without this break, npos + 2 would wrap
    // round to 1 and the loop would start over near the top of the file.
    if (end == std::string::npos) break;
    const std::string line = content.substr(start, end - start);
    start = end + 2;
    EXPECT_EQ(line.rfind("REALM ", 0), 0u) << line;
    std::ostringstream err;
    // Position 5 cuts off "REALM" but keeps the blank after it, so AddRealm is handed " host
    // \"realm\" credentials".
    EXPECT_TRUE(AddRealm(table, line.substr(5), err)) << line;
    EXPECT_EQ(err.str(), "");
  }
  return table;
}

// Checks what the prompts and the editor drew for one answer set, starting at
// `pos` of `err`, and moves `pos` past it. The password's echo must be
// `passwordLength` characters of the masking table.
void ExpectAnswerSetDrawn(const std::string& err, size_t& pos, const std::string& host, const std::string& realm,
                          const std::string& user, size_t passwordLength) {
  // Holds only for answers typed straight through: each plain key is then drawn as itself at the
  // cursor and Enter draws nothing. Editing keys would add redraws that this text doesn't expect.
  const std::string plain = "Hostname: " + Field(60) + host + "\nRealm:    " + Field(60) + realm +
                            "\nUsername: " + Field(60) + user + "\nPassword: " + Field(30);
  // A failed ASSERT leaves this helper only, not the test that called it. It also needs a function
  // returning void, which is why the new position goes back through `pos`.
  ASSERT_EQ(err.substr(pos, plain.size()), plain);
  pos += plain.size();
  // substr stops at the end of `err`, so an echo that is too short is caught by the size check.
  // Which masking characters were drawn is left open; only their number and their membership in
  // the table count.
  const std::string echo = err.substr(pos, passwordLength);
  ASSERT_EQ(echo.size(), passwordLength);
  EXPECT_EQ(echo.find_first_not_of(kMaskingCharacters), std::string::npos) << echo;
  pos += passwordLength;
}

TEST(RealmgenPipeTest, TwoAnswerSetsAreAppendedAndReadBack) {
  TempDir dir;
  // The password's characters are all outside the masking table, so any
  // leak of them would show.
  const std::string password1 = "S3cr#t!PW";
  const std::string password2 = "Zq9$XX";
  // The first set ends its fields with a bare CR, the second with CR LF. A pair has to count as
  // one Enter: if the LF were a key of its own, it would end the next field at once and "Staff"
  // would land in the wrong answer. The "y" and "n" are single keys that need no Enter.
  const std::string input = "www.example.com\rMembers Area\ralice\r" + password1 + "\ry" +  //
                            "second.host\r\nStaff\r\nbob\r\n" + password2 + "\r\nn";
  const ProcessResult result = RunRealmgen(dir, {"realms.inc"}, input);
  ASSERT_FALSE(result.timedOut);
  EXPECT_EQ(result.exitStatus, 0) << result.err;
  // The lone "\n" between the two questions is what Run prints after a "y". The prompts and echoes
  // go to standard error and so don't show here.
  EXPECT_EQ(result.out, kBanner + kQuestion + "\n" + kQuestion + Closing("realms.inc"));

  const std::string content = ReadFile(dir / "realms.inc");
  const std::string credentials1 = "YWdgN1W6NuYtmtI8SEZJ";  // alice:S3cr#t!PW
  const std::string credentials2 = "Ym4lLcozMLOUTY==";      // bob:Zq9$XX
  EXPECT_EQ(content, "REALM www.example.com \"Members Area\" " + credentials1 + "\r\n" +
                         "REALM second.host \"Staff\" " + credentials2 + "\r\n");
  const RealmTable table = ReadRealmFile(content);
  ASSERT_EQ(table.size(), 2u);
  EXPECT_EQ(table[0].host, "www.example.com");
  EXPECT_EQ(table[0].realm, "Members Area");
  EXPECT_EQ(table[0].credentials, credentials1);
  EXPECT_EQ(table[1].host, "second.host");
  EXPECT_EQ(table[1].realm, "Staff");
  EXPECT_EQ(table[1].credentials, credentials2);

  struct stat st {};
  ASSERT_EQ(stat((dir / "realms.inc").c_str(), &st), 0);
  // The mask drops the file type from st_mode and keeps the permission bits. The usual umasks,
  // such as 022 or 077, take nothing away from 0600.
  EXPECT_EQ(st.st_mode & 07777, 0600u);

  size_t pos = 0;
  ExpectAnswerSetDrawn(result.err, pos, "www.example.com", "Members Area", "alice", password1.size());
  ExpectAnswerSetDrawn(result.err, pos, "second.host", "Staff", "bob", password2.size());
  EXPECT_EQ(result.err.substr(pos), "");

  // The encoded credentials are searched for as well, since base64 can be turned straight back
  // into the password.
  for (const std::string& secret : {password1, password2, credentials1, credentials2}) {
    EXPECT_EQ(result.out.find(secret), std::string::npos) << secret;
    EXPECT_EQ(result.err.find(secret), std::string::npos) << secret;
  }
}

TEST(RealmgenPipeTest, ExistingFileKeepsItsContentAndMode) {
  TempDir dir;
  // The mode given to open counts only when the file is created, and O_APPEND puts new lines
  // behind the old ones. So 0644 has to survive, and the earlier line has to stay first.
  WriteFile(dir / "old.inc", "REALM a.b \"R\" QQ==\r\n");
  ASSERT_EQ(chmod((dir / "old.inc").c_str(), 0644), 0);
  const ProcessResult result = RunRealmgen(dir, {"old.inc"}, "h\rr\ru\rp\rN");
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_EQ(result.out, kBanner + kQuestion + Closing("old.inc"));
  // "dTpw" is the base64 form of "u:p"; the later tests with the same four answers expect it too.
  EXPECT_EQ(ReadFile(dir / "old.inc"), "REALM a.b \"R\" QQ==\r\nREALM h \"r\" dTpw\r\n");
  struct stat st {};
  ASSERT_EQ(stat((dir / "old.inc").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0644u);
}

TEST(RealmgenPipeTest, WrongArgumentCountGivesBannerAndUsage) {
  TempDir dir;
  // No argument and two arguments make argc 1 and 3, the neighbours of the one accepted value, 2.
  for (const std::vector<std::string>& args : {std::vector<std::string>{}, std::vector<std::string>{"a", "b"}}) {
    const ProcessResult result = RunRealmgen(dir, args, "h\rr\ru\rp\rn");
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_EQ(result.out, kBanner);
    EXPECT_EQ(result.err, "\nYou must specify a filename.\n");
  }
  // The count is checked before open, so the first of two names must not leave an empty file
  // behind.
  EXPECT_FALSE(FileExists(dir / "a"));
}

TEST(RealmgenPipeTest, UnwritableFileIsReported) {
  TempDir dir;
  // O_CREAT makes a file but not its directory, so open fails. That happens before the first
  // prompt, which is why standard error holds the message alone although answers are waiting.
  const ProcessResult result = RunRealmgen(dir, {"missing/realms.inc"}, "h\rr\ru\rp\rn");
  EXPECT_EQ(result.exitStatus, 1);
  EXPECT_EQ(result.out, kBanner);
  EXPECT_EQ(result.err, "\nCouldn't write realm file \"missing/realms.inc\".\n");
}

TEST(RealmgenPipeTest, InputEndingInsideAnAnswerSetWritesNothingForIt) {
  // The file is created before the first question, so it exists in each case, if only empty. Typed
  // text counts only after Enter: "secret" is dropped with its whole set. In the last case the
  // first line was written before the question was asked, so it outlives the broken second set.
  const struct {
    const char* name;
    std::string input;
    std::string content;
  } cases[] = {
      {"no input at all", "", ""},
      {"inside the realm", "h\rrea", ""},
      {"password without Enter", "h\rr\ru\rsecret", ""},
      {"second set", "h\rr\ru\rp\ryh2\rr2\r", "REALM h \"r\" dTpw\r\n"},
  };
  for (const auto& c : cases) {
    TempDir dir;
    const ProcessResult result = RunRealmgen(dir, {"r.inc"}, c.input);
    EXPECT_EQ(result.exitStatus, 1) << c.name;
    EXPECT_EQ(result.out.find("Complete."), std::string::npos) << c.name;
    EXPECT_EQ(ReadFile(dir / "r.inc"), c.content) << c.name;
  }
}

TEST(RealmgenPipeTest, EndOfInputAtTheQuestionCountsAsNo) {
  TempDir dir;
  // ReadKey then gives -1, which is neither 'y' nor 'Y', so the program takes its normal way out
  // with status 0.
  const ProcessResult result = RunRealmgen(dir, {"r.inc"}, "h\nr\nu\np\n");  // the LF is the answer's Enter
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_EQ(result.out, kBanner + kQuestion + Closing("r.inc"));
  EXPECT_EQ(ReadFile(dir / "r.inc"), "REALM h \"r\" dTpw\r\n");
}

TEST(RealmgenPipeTest, EmptyAnswersAreWrittenAsTheyAre) {
  TempDir dir;
  const ProcessResult result = RunRealmgen(dir, {"r.inc"}, "\r\r\r\rx");
  EXPECT_EQ(result.exitStatus, 0);
  // Both blanks around the empty host stay, and "Og==" is the lone ":" between an empty user and
  // an empty password. The "x" shows that a key other than y or Y means no.
  EXPECT_EQ(ReadFile(dir / "r.inc"), "REALM  \"\" Og==\r\n");
}

TEST(RealmgenPipeTest, EditingKeysAndFieldWidths) {
  TempDir dir;
  const std::string longHost(70, 'h');
  const std::string longPassword = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  // The second set tries the limits: 70 characters for the host, Del in an empty field before the
  // "r", 61 for the user name and 36 for the password.
  const std::string input =
      "wwwexample.com\x1b[H\x1b[C\x1b[C\x1b[C.\r"  // Home, three times Right, insert "."
      "junk\x1bRealm X\r"                          // Esc clears "junk"; the byte after it is a key
      "bobb\x7f\r"                                 // byte 127 is Backspace
      "pw\x1b[D\x1b[1;5Hx\r"                       // masked: Left rings the bell, Ctrl+Home clears
      "y" +
      longHost + "\r\x1b[3~r\r" + std::string(61, 'u') + "\r" + longPassword + "\rn";
  const ProcessResult result = RunRealmgen(dir, {"r.inc"}, input);
  EXPECT_EQ(result.exitStatus, 0) << result.err;
  const RealmTable table = ReadRealmFile(ReadFile(dir / "r.inc"));
  ASSERT_EQ(table.size(), 2u);
  EXPECT_EQ(table[0].host, "www.example.com");
  EXPECT_EQ(table[0].realm, "Realm X");
  EXPECT_EQ(table[0].credentials, "Ym9iOng=");  // bob:x
  EXPECT_EQ(table[1].host, std::string(60, 'h'));
  EXPECT_EQ(table[1].realm, "r");
  // Base64 turns each started group of 3 bytes into 4 characters: 91 bytes make 31 groups, hence
  // 124.
  EXPECT_EQ(table[1].credentials.size(), 124u);  // 60 + 1 + 30 bytes encoded
  EXPECT_NE(result.err.find("\a"), std::string::npos);
  // Only the first 30 characters are looked for, because the field takes no more; a search for all
  // 36 would pass even if the password were shown.
  EXPECT_EQ(result.err.find(longPassword.substr(0, 30)), std::string::npos);
}

}  // namespace
}  // namespace trawler::testkit
