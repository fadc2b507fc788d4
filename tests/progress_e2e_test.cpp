// PROGRESS on a terminal and through a pipe: on a terminal one status line,
// rewritten in place, stands for the per-document lines while errors and the
// end of the run show as always; through a pipe the keyword changes nothing.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <filesystem>
#include <map>
#include <memory>
#include <regex>
#include <string>

#include "tests/nginx.h"
#include "tests/process.h"
#include "tests/pty_session.h"
#include "tests/trawler_run.h"

namespace trawler::testkit {
namespace {

namespace fs = std::filesystem;

constexpr unsigned short kColumns = 36;  // too narrow for the rate once bytes have come

// Five documents: three that come, one missing, one behind a password.
struct SmallSite {
  TempDir root;
  TempDir auth;
  SmallSite() {
    chmod(root.path().c_str(), 0755);
    WriteFile(root / "index.html",
              "<html><body><a href=\"a.html\">a</a> <a href=\"b.txt\">b</a> <a href=\"missing.html\">gone</a> "
              "<a href=\"private/p.html\">members</a></body></html>\n");
    WriteFile(root / "a.html", "<html><body><a href=\"index.html\">home</a></body></html>\n");
    WriteFile(root / "b.txt", std::string(3000, 'b'));
    fs::create_directories(root / "private");
    WriteFile(root / "private/p.html", "<html><body>secret</body></html>\n");
    WriteFile(auth / "htpasswd", "member:{PLAIN}secret\n");
  }
  std::string ServerDirectives() const {
    return "location /private/ { auth_basic \"Members\"; auth_basic_user_file " + (auth / "htpasswd") + "; }";
  }
};

std::string Config(int port, bool progress) {
  return "LOCALPATH out\nURL http://127.0.0.1:" + std::to_string(port) + "/index.html\nMAXDEEP 5\nPAUSE 0\nIRO\n" +
         (progress ? "PROGRESS\n" : "");
}

// What a terminal shows of `text`: each line end arrives as CR LF.
std::string AsOnTerminal(const std::string& text) { return std::regex_replace(text, std::regex("\n"), "\r\n"); }

struct Progress : ::testing::Test {
  SmallSite site;
  NginxServer nginx{site.root.path(), site.ServerDirectives()};

  // The same grab through a pipe, without PROGRESS: the output to compare with.
  ProcessResult PlainRun(const TempDir& dir) {
    return RunTrawler({.dir = dir.path(), .config = Config(nginx.port(), false)});
  }
};

TEST_F(Progress, OnATerminalOneStatusLineStandsForTheDocumentLines) {
  if (!nginx.ok()) GTEST_SKIP() << nginx.why();
  TempDir plainDir;
  const ProcessResult plain = PlainRun(plainDir);
  ASSERT_EQ(plain.exitStatus, 0) << plain.out << plain.err;
  const size_t firstDocument = plain.out.find("Connect: ");
  const size_t end = plain.out.find("\n\nGrab complete, total ");
  ASSERT_NE(firstDocument, std::string::npos) << plain.out;
  ASSERT_NE(end, std::string::npos) << plain.out;
  ASSERT_NE(plain.err.find("! Not defined realm: \"Members\""), std::string::npos) << plain.err;

  TempDir dir;
  WriteFile(dir / "t.trw", Config(nginx.port(), true));
  PtySession session(TrawlerBinary(), {"t.trw", "-i"}, dir.path(), kColumns);
  ASSERT_TRUE(session.started());
  const int status = session.Wait(60000);
  ASSERT_TRUE(WIFEXITED(status)) << status << session.output();
  EXPECT_EQ(WEXITSTATUS(status), 0);
  const std::string& shown = session.output();

  // The start-up text and the end of the run as always; between them only
  // status lines and, each on a line of its own, what went to the error stream.
  const std::string head = AsOnTerminal(plain.out.substr(0, firstDocument));
  const std::string tail = AsOnTerminal(plain.out.substr(end));
  ASSERT_TRUE(shown.starts_with(head)) << shown;
  ASSERT_TRUE(shown.ends_with(tail)) << shown;
  const std::string middle = shown.substr(head.size(), shown.size() - head.size() - tail.size());
  EXPECT_EQ(middle.find("Connect: "), std::string::npos) << middle;
  EXPECT_EQ(middle.find("File: "), std::string::npos) << middle;
  EXPECT_NE(middle.find("\r\x1b[K! Not defined realm: \"Members\"\r\n"), std::string::npos) << middle;

  static const std::regex draw("\r([^\r\n\x1b]*)\x1b\\[K");
  std::string lastLine;
  for (std::sregex_iterator it(middle.begin(), middle.end(), draw), none; it != none; ++it) {
    EXPECT_LT((*it)[1].length(), kColumns) << (*it)[1];
    if ((*it)[1].length() > 0) lastLine = (*it)[1];
  }
  EXPECT_TRUE(std::regex_search(middle, std::regex("^\r0/1 docs \\| 0 B \\| 0 B/s \\| 0 failed\x1b\\[K"))) << middle;
  EXPECT_TRUE(std::regex_match(lastLine, std::regex("3/5 docs \\| [0-9.]+ kB \\| 2 failed"))) << lastLine;
  EXPECT_EQ(std::regex_replace(middle, draw, ""), AsOnTerminal(plain.err));

  // What the run stores and logs is the same either way.
  EXPECT_EQ(FilesUnder(dir / "out"), FilesUnder(plainDir / "out"));
}

TEST_F(Progress, ThroughAPipeTheRunIsUnchanged) {
  if (!nginx.ok()) GTEST_SKIP() << nginx.why();
  TempDir plainDir, dir;
  const ProcessResult plain = PlainRun(plainDir);
  const ProcessResult piped = RunTrawler({.dir = dir.path(), .config = Config(nginx.port(), true)});
  EXPECT_EQ(piped.exitStatus, plain.exitStatus);
  EXPECT_EQ(piped.out, plain.out);
  EXPECT_EQ(piped.err, plain.err);
  EXPECT_EQ(FilesUnder(dir / "out"), FilesUnder(plainDir / "out"));
}

}  // namespace
}  // namespace trawler::testkit
