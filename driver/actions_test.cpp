/*
 * Checks the text builders against tables of template, document and exact result, log appending
 * against files in a temporary directory, and commands by running a real shell. Documents start
 * from one sample, of which a case changes what it needs. What a command did is read from the
 * files it leaves behind, while the stream given to RunCommand shows only RunCommand's own
 * messages. Tests that change OS2_SHELL, the signal mask or the handling of a signal touch state
 * of the whole process and put it back before they end.
 */
#include "driver/actions.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <sstream>

#include "tests/process.h"

namespace trawler {
namespace {

using testkit::FileExists;
using testkit::ReadFile;
using testkit::TempDir;

constexpr int32_t kSampleDate = 784111777;  // Sun, 06 Nov 1994 08:49:37 GMT

// Leaves lastModified at 0, so "%t" takes its no-date branch unless a test sets a date.
ActionDocument Document(std::string url = "http://www.example.com/docs/a.html") {
  ActionDocument doc;
  doc.url = std::move(url);
  doc.localFile = "grab/www.example.com/docs/a.html";
  doc.host = "www.example.com";
  doc.depth = 2;
  doc.parentUrl = "http://www.example.com/index.html";
  doc.path = "/docs/a.html";
  return doc;
}

// Sets OS2_SHELL (or unsets it, for nullopt) for one test and restores it.
class ShellVariable {
 public:
  explicit ShellVariable(const std::optional<std::string>& value) {
    // Copied into a string at once, because the setenv or unsetenv below may invalidate the
    // pointer that getenv returned.
    if (const char* old = std::getenv("OS2_SHELL")) saved_ = old;
    if (value)
      setenv("OS2_SHELL", value->c_str(), 1);
    else
      unsetenv("OS2_SHELL");
  }
  ~ShellVariable() {
    if (saved_)
      setenv("OS2_SHELL", saved_->c_str(), 1);
    else
      unsetenv("OS2_SHELL");
  }

 private:
  // Stays nullopt when the variable was not set before, so that the destructor unsets it again
  // instead of leaving it empty.
  std::optional<std::string> saved_;
};

// ---- log lines ----

struct LogCase {
  // Printed when the case fails, since all cases of a table share one EXPECT line.
  const char* name;
  std::string lineTemplate;
  ActionDocument doc;
  std::string expected;
};

TEST(ExpandLogLine, Escapes) {
  ActionDocument port8080 = Document("http://www.example.com:8080/docs/a.html");
  ActionDocument start = Document();
  start.parentUrl = "Top";
  ActionDocument noParentText = Document();
  // Reaches "Top" through the empty-parent branch, whereas the document above carries "Top" as
  // ordinary text that is copied.
  noParentText.parentUrl.clear();
  ActionDocument dated = Document();
  dated.lastModified = kSampleDate;
  // A "\\n" in these literals is a backslash and an n, which the expansion turns into a line end;
  // "\n" is a real line feed. Both must come out as CR LF.
  const LogCase cases[] = {
      {"url and local name, port 80", "%u %l", Document(),
       "http://www.example.com/docs/a.html grab/www.example.com/docs/a.html"},
      {"url and local name, port 8080", "%u %l", port8080,
       "http://www.example.com:8080/docs/a.html grab/www.example.com/docs/a.html"},
      {"host, depth, path, parent", "%h|%d|%r|%p", Document(),
       "www.example.com|2|/docs/a.html|http://www.example.com/index.html"},
      {"start document's parent", "%p", start, "Top"},
      {"empty parent text", "%p", noParentText, "Top"},
      {"depth tab url line end", "%d\\t%u\\n", Document(), "2\thttp://www.example.com/docs/a.html\r\n"},
      {"percent at the end", "done %u%", Document(), "done http://www.example.com/docs/a.html"},
      {"backslash at the end", "%d\\", Document(), "2"},
      {"other escapes give their character", "100%% %q \\\\ \\q", Document(), "100% q \\ q"},
      {"no date is nothing", "[%t]", Document(), "[]"},
      {"date", "[%t]", dated, "[Sun, 06 Nov 1994 08:49:37 GMT]"},
      {"a real line feed is a line end", "a\nb", Document(), "a\r\nb"},
      {"NUL ends the template", std::string("a\0b", 3), Document(), "a"},
  };
  for (const LogCase& c : cases) {
    EXPECT_EQ(ExpandLogLine(c.lineTemplate, c.doc), c.expected) << c.name;
  }
}

TEST(AppendLogLine, AppendsLinesWithCrLf) {
  TempDir dir;
  std::string file = dir / "log.txt";
  AppendLogLine(file, "%d\\t%u\\n", Document());
  // Ends in a real line feed where the first template ends in a backslash escape. The second call
  // must also add to the file, not replace the first line.
  AppendLogLine(file, "%u\n", Document("http://h:8080/b"));
  EXPECT_EQ(ReadFile(file), "2\thttp://www.example.com/docs/a.html\r\nhttp://h:8080/b\r\n");
}

TEST(AppendLogLine, EmptyTemplateAndUnopenableFileWriteNothing) {
  TempDir dir;
  AppendLogLine(dir / "empty.txt", "", Document());
  EXPECT_FALSE(FileExists(dir / "empty.txt"));
  // Opening the log creates a missing file but no missing directories, so this open fails.
  AppendLogLine(dir / "no/such/dir/log.txt", "%u\\n", Document());  // silently lost
  AppendLogLine(dir.path(), "%u\\n", Document());                   // a directory
  EXPECT_FALSE(FileExists(dir / "no"));
}

// ---- command text ----

struct CommandCase {
  const char* name;
  std::string commandTemplate;
  ActionDocument doc;
  std::string expected;
};

TEST(BuildCommand, ExpandsAndQuotesByPlace) {
  ActionDocument dated = Document();
  dated.lastModified = kSampleDate;
  // Holds a single quote, the four characters that need a backslash inside double quotes, and a
  // blank, so each of the three quoting branches has something to change.
  ActionDocument hostile = Document("http://h/a'b\"c$d`e\\f g");
  ActionDocument empty = Document();
  empty.localFile.clear();
  // In "$%u" the dollar is already in the command when the value arrives, so a backslash is
  // inserted in front of it. In "\$%d" the template has escaped the dollar itself and nothing is
  // added. "%%u" gives "%u" because the second "%" is taken as plain text and the "u" after it
  // stands alone.
  const CommandCase cases[] = {
      {"safe values stay bare", "cp %l /backup%r # %u %h %d %p", Document(),
       "cp grab/www.example.com/docs/a.html /backup/docs/a.html # http://www.example.com/docs/a.html "
       "www.example.com 2 http://www.example.com/index.html"},
      {"backslash pairs stay", "%d\\t%u\\n", Document(), "2\\thttp://www.example.com/docs/a.html\\n"},
      {"percent at the end", "echo %u%", Document(), "echo http://www.example.com/docs/a.html"},
      {"no date is Unknown", "echo %t", Document(), "echo Unknown"},
      {"a date is quoted", "echo %t", dated, "echo 'Sun, 06 Nov 1994 08:49:37 GMT'"},
      {"outside quotes", "echo %u", hostile, "echo 'http://h/a'\\''b\"c$d`e\\f g'"},
      {"inside single quotes", "echo '%u'", hostile, "echo 'http://h/a'\\''b\"c$d`e\\f g'"},
      {"inside double quotes", "echo \"%u\"", hostile, "echo \"http://h/a'b\\\"c\\$d\\`e\\\\f g\""},
      {"quotes closed again", "echo \"x\" %u 'y' %u", hostile,
       "echo \"x\" 'http://h/a'\\''b\"c$d`e\\f g' 'y' 'http://h/a'\\''b\"c$d`e\\f g'"},
      {"escaped quote opens nothing", "echo \\' %u", hostile, "echo \\' 'http://h/a'\\''b\"c$d`e\\f g'"},
      {"escaped quote inside double quotes", "echo \"\\\"%u\"", hostile,
       "echo \"\\\"http://h/a'b\\\"c\\$d\\`e\\\\f g\""},
      {"double quote inside single quotes", "echo '\"%u'", hostile, "echo '\"http://h/a'\\''b\"c$d`e\\f g'"},
      {"empty value keeps its word", "ls %l x", empty, "ls '' x"},
      {"escaped percent is the shell's", "echo \\%u", Document(), "echo \\%u"},
      {"double percent", "echo %%u", Document(), "echo %u"},
      {"dollar before a value", "echo $%u \"$%u\"", hostile,
       "echo \\$'http://h/a'\\''b\"c$d`e\\f g' \"\\$http://h/a'b\\\"c\\$d\\`e\\\\f g\""},
      {"escaped dollar stays", "echo \\$%d", Document(), "echo \\$2"},
  };
  for (const CommandCase& c : cases) {
    EXPECT_EQ(BuildCommand(c.commandTemplate, c.doc), c.expected) << c.name;
  }
}

// ---- running commands ----

// Single-quoted for the shell, for building templates around a test directory.
std::string ShellQuoted(const std::string& text) {
  // Each single quote closes the string, adds an escaped quote and opens the string again: it's
  // becomes 'it'\''s'. A "%" is left alone, so in a template it would still start an escape.
  std::string quoted = "'";
  for (char c : text) {
    if (c == '\'')
      quoted += "'\\''";
    else
      quoted += c;
  }
  return quoted + "'";
}

struct HostileCase {
  const char* name;
  // Chooses both the field that SetField fills and the escape letter that is put into the
  // template.
  char letter;
  std::string value;
};

// The depth and the date have no case here because they are numbers and cannot carry shell text;
// an unlisted letter changes nothing.
void SetField(ActionDocument& doc, char letter, const std::string& value) {
  switch (letter) {
    case 'u': doc.url = value; break;
    case 'l': doc.localFile = value; break;
    case 'h': doc.host = value; break;
    case 'p': doc.parentUrl = value; break;
    case 'r': doc.path = value; break;
  }
}

// Each hostile value in each place of a template must reach the command as one
// literal word and run nothing of its own.
TEST(RunCommand, HostileValuesStayLiteralInEveryPlace) {
  ShellVariable shell(std::nullopt);
  const HostileCase values[] = {
      {"semicolon", 'u', "http://h/a;touch pwned"},
      {"command substitution", 'u', "http://h/$(touch pwned)"},
      {"backquotes", 'u', "http://h/`touch pwned`"},
      {"both quote kinds", 'u', "http://h/a'b\"c"},
      {"encoded line feed and pipe", 'u', "http://h/x%0a|touch pwned"},
      {"real line feed and pipe", 'u', "http://h/x\n|touch pwned"},
      {"single quote breakout", 'r', "/'; touch pwned; '"},
      {"double quote breakout", 'r', "/\"; touch pwned; \""},
      {"backslashes", 'r', "/a\\b\\"},
      {"variables and globs", 'h', "$HOME*?[a]~{b,c}"},
      {"path with spaces", 'l', "my docs/a file.html"},
      {"parent with ampersand", 'p', "http://h/?a=1&touch pwned"},
  };
  // The value stands bare, inside single quotes, inside double quotes, in single quotes after an
  // escaped double quote that must not open a string, and right after a dollar.
  const std::string places[] = {"%", "'%'", "\"%\"", "x\\\"'%'y", "$%"};
  for (const HostileCase& c : values) {
    for (const std::string& place : places) {
      // A fresh directory for each combination, so that an "out" or "pwned" left by an earlier one
      // cannot decide the result.
      TempDir dir;
      ActionDocument doc = Document();
      SetField(doc, c.letter, c.value);
      std::string word = place;
      // Completes the escape: for the letter u, '%' becomes '%u'.
      word.insert(word.find('%') + 1, 1, c.letter);
      // "%%s" reaches printf as "%s", which repeats for each argument without a separator. A value
      // split at its blanks would therefore show: "my docs/a file.html" would print as
      // "mydocs/afile.html". The cd makes a stray "touch pwned" land where the check below looks.
      std::string commandTemplate = "cd " + ShellQuoted(dir.path()) + " && printf '%%s' " + word + " > out";
      std::ostringstream out;
      RunCommand(commandTemplate, doc, out);
      std::string expected = c.value;
      // The shell removes the backslash and the single quotes of this place and keeps the double
      // quote and the outer letters.
      if (place.front() == 'x') expected = "x\"" + c.value + "y";
      if (place.front() == '$') expected = "$" + c.value;
      EXPECT_EQ(ReadFile(dir / "out"), expected) << c.name << " in " << place;
      EXPECT_FALSE(FileExists(dir / "pwned")) << c.name << " in " << place;
      EXPECT_EQ(out.str(), "") << c.name << " in " << place;
    }
  }
}

TEST(RunCommand, ShellFromVariableOrPathOrDefault) {
  for (const std::optional<std::string>& shellName :
       {std::optional<std::string>(), std::optional<std::string>("sh"), std::optional<std::string>("/bin/sh")}) {
    ShellVariable shell(shellName);
    TempDir dir;
    std::ostringstream out;
    // With "-c" and no further arguments, $0 is the shell name exactly as RunCommand passed it and
    // $# is 0. The exit 3 shows that a failing command causes no message.
    RunCommand("cd " + ShellQuoted(dir.path()) + " && printf '%%s' \"$0|$#\" > out; exit 3", Document(), out);
    std::string expectedShell = shellName ? *shellName : "/bin/sh";
    EXPECT_EQ(ReadFile(dir / "out"), expectedShell + "|0") << expectedShell;
    EXPECT_EQ(out.str(), "") << expectedShell;
  }
}

TEST(RunCommand, ShellThatCannotStartIsReported) {
  TempDir dir;
  // The first name holds a "/" and is used as a path; the second has none and is searched for in
  // PATH.
  for (const std::string& shellName : {dir / "no-such-shell", std::string("no-such-shell-anywhere")}) {
    ShellVariable shell(shellName);
    std::ostringstream out;
    RunCommand("echo %u > x", Document(), out);
    // The message quotes the template, so "%u" appears unexpanded.
    EXPECT_EQ(out.str(), "Can't execute echo %u > x\n") << shellName;
  }
}

TEST(RunCommand, OverLongCommandIsRefused) {
  ShellVariable shell(std::nullopt);
  TempDir dir;
  // Ends in "#" so that whatever fills up the length is a shell comment and only the touch takes
  // effect.
  const std::string head = "cd " + ShellQuoted(dir.path()) + " && touch ran #";
  const ActionDocument doc = Document();

  // An expanded command of exactly the longest length still runs.
  std::string fits = head + std::string(kMaxCommandLength - head.size(), 'a');
  // Makes sure the case sits on the boundary: the limit itself is accepted, and only a longer
  // command is refused.
  ASSERT_EQ(BuildCommand(fits, doc).size(), kMaxCommandLength);
  std::ostringstream out;
  RunCommand(fits, doc, out);
  EXPECT_EQ(out.str(), "");
  EXPECT_TRUE(FileExists(dir / "ran"));

  // One byte more, here through a long value, is refused.
  std::remove((dir / "ran").c_str());
  ActionDocument longUrl = Document("http://h/" + std::string(kMaxCommandLength + 1 - head.size() - 9, 'b'));
  std::string tooLong = head + "%u";
  std::string expanded = BuildCommand(tooLong, longUrl);
  ASSERT_EQ(expanded.size(), kMaxCommandLength + 1);
  out.str("");
  RunCommand(tooLong, longUrl, out);
  // The excerpt is cut from the expanded command, not from the template.
  EXPECT_EQ(out.str(), "! Command too long, not run: " + expanded.substr(0, 60) + "...\n");
  EXPECT_FALSE(FileExists(dir / "ran"));
}

// The grabber ignores SIGPIPE and may block signals; the command must not inherit either.
TEST(RunCommand, CommandStartsWithDefaultSignals) {
  ShellVariable shell(std::nullopt);
  TempDir dir;
  struct sigaction ignore {
  }, savedPipe{};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGPIPE, &ignore, &savedPipe);
  sigset_t blocked, savedMask;
  sigemptyset(&blocked);
  // Gives this process a mask that is not empty. SIGTERM is signal 15, so a mask passed on to the
  // command would show as 0x4000 in SigBlk.
  sigaddset(&blocked, SIGTERM);
  sigprocmask(SIG_BLOCK, &blocked, &savedMask);

  std::ostringstream out;
  // grep reads its own status: it runs with what the shell passes on (the shell
  // itself blocks signals for a moment around each fork).
  RunCommand("grep -E '^Sig(Blk|Ign)' /proc/self/status > " + ShellQuoted(dir / "status"), Document(), out);

  // Restored before the first ASSERT, which would leave the function on failure and let the
  // changed mask and handler reach later tests.
  sigprocmask(SIG_SETMASK, &savedMask, nullptr);
  sigaction(SIGPIPE, &savedPipe, nullptr);
  std::string status = ReadFile(dir / "status");
  // An empty file means that grep delivered nothing, for instance where /proc is absent, and the
  // checks below would have no text to judge.
  ASSERT_NE(status, "");
  EXPECT_NE(status.find("SigBlk:\t0000000000000000"), std::string::npos) << status;
  // SIGPIPE is signal 13: bit 0x1000 of the ignore mask.
  size_t ign = status.find("SigIgn:\t");
  ASSERT_NE(ign, std::string::npos);
  // Skips the eight characters of "SigIgn:" and its tab, then reads the 16 hexadecimal digits of
  // the mask.
  unsigned long long ignored = std::stoull(status.substr(ign + 8, 16), nullptr, 16);
  // Looks at the SIGPIPE bit alone, because RunCommand resets only that signal; others ignored by
  // the test's own parent may still be set.
  EXPECT_EQ(ignored & 0x1000ULL, 0ULL) << status;
}

}  // namespace
}  // namespace trawler
