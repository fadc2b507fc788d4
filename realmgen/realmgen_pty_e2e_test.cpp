// realmgen at a terminal: keys arrive as a terminal sends them, typed text is
// not echoed by the terminal, and the terminal's settings come back however
// the program ends.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>

#include <sstream>
#include <string>

#include "config/realms.h"
#include "tests/process.h"
#include "tests/pty_session.h"

namespace trawler::testkit {
namespace {

constexpr tcflag_t kLineModes = ICANON | ECHO;

class RealmgenTerminalTest : public ::testing::Test {
 protected:
  void SetUp() override {
    session_ = std::make_unique<PtySession>(REALMGEN_BINARY, std::vector<std::string>{"realms.inc"}, dir_.path());
    ASSERT_TRUE(session_->started());
    // As they were before the program could switch them.
    before_ = session_->initialSettings();
    ASSERT_EQ(before_.c_lflag & kLineModes, kLineModes);
  }

  // Waits for `text` to appear after what was seen before, then types `keys`.
  void Answer(const std::string& prompt, const std::string& keys) {
    ASSERT_TRUE(session_->WaitFor(prompt, seen_)) << "no " << prompt << " in: " << session_->output();
    seen_ = session_->output().find(prompt, seen_) + prompt.size();
    session_->Send(keys);
  }

  void ExpectSettingsRestored() {
    termios after{};
    ASSERT_TRUE(session_->Settings(after));
    EXPECT_EQ(after.c_lflag, before_.c_lflag);
    EXPECT_EQ(after.c_cc[VMIN], before_.c_cc[VMIN]);
    EXPECT_EQ(after.c_cc[VTIME], before_.c_cc[VTIME]);
  }

  TempDir dir_;
  std::unique_ptr<PtySession> session_;
  termios before_{};
  size_t seen_ = 0;
};

TEST_F(RealmgenTerminalTest, EditedAnswersAreWrittenAndTheTerminalRestored) {
  const std::string password = "Pa$$W0rd!";
  // Home, Ctrl+Right (onto the blank), Del, ".", End.
  Answer("Hostname: ", "www example\x1b[H\x1b[1;5C\x1b[3~.\x1b[F.com\r");
  // A lone ESC: nothing follows within the wait, so it is the Esc key.
  Answer("Realm:    ", "junk\x1b");
  ASSERT_TRUE(session_->WaitFor("junk\b_\b\b_\b\b_\b\b_\b", seen_)) << session_->output();
  session_->Send("Members rea\x1b[1;5D\x1b[CA\r");  // Ctrl+Left onto the blank, Right, insert "A"
  Answer("Username: ", "bobx\x7f\r");
  Answer("Password: ", password.substr(0, 4) + "\x1b[D" + password.substr(4) + "\r");
  Answer("Do you want to enter next realm? [y/N]", "n");
  const int status = session_->Wait();
  ASSERT_TRUE(WIFEXITED(status)) << status << session_->output();
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_NE(session_->output().find("Complete. You may use \"INCLUDE realms.inc\""), std::string::npos);
  ExpectSettingsRestored();

  const std::string content = ReadFile(dir_ / "realms.inc");
  const std::string credentials = "Ym9iOlBhJCRXMHJkIQ==";  // bob:Pa$$W0rd!
  EXPECT_EQ(content, "REALM www.example.com \"Members Area\" " + credentials + "\r\n");
  RealmTable table;
  std::ostringstream err;
  ASSERT_TRUE(AddRealm(table, content.substr(5, content.size() - 7), err));
  EXPECT_EQ(table[0].host, "www.example.com");
  EXPECT_EQ(table[0].realm, "Members Area");
  EXPECT_EQ(table[0].credentials, credentials);

  // The terminal echoed nothing itself (no "^[" for the escape keys); the
  // password showed only masked, and its one refused key rang the bell.
  const std::string& shown = session_->output();
  EXPECT_EQ(shown.find("^["), std::string::npos);
  EXPECT_EQ(shown.find("$$"), std::string::npos);
  EXPECT_EQ(shown.find("W0rd"), std::string::npos);
  EXPECT_EQ(shown.find(credentials), std::string::npos);
  EXPECT_NE(shown.find('\a'), std::string::npos);
}

// Ctrl-C typed in the middle of an answer set, or a signal sent from outside:
// the program dies of it, with the terminal's settings back and nothing written.
TEST_F(RealmgenTerminalTest, InterruptKeyRestoresTheTerminal) {
  Answer("Hostname: ", "host\r");
  Answer("Realm:    ", "half");
  ASSERT_TRUE(session_->WaitFor("half", seen_));
  termios raw{};
  ASSERT_TRUE(session_->Settings(raw));
  EXPECT_EQ(raw.c_lflag & kLineModes, 0u);  // raw while the program runs
  EXPECT_NE(raw.c_lflag & ISIG, 0u);
  session_->Send(std::string(1, static_cast<char>(before_.c_cc[VINTR])));
  const int status = session_->Wait();
  ASSERT_TRUE(WIFSIGNALED(status)) << status << session_->output();
  EXPECT_EQ(WTERMSIG(status), SIGINT);
  ExpectSettingsRestored();
  EXPECT_EQ(ReadFile(dir_ / "realms.inc"), "");
}

TEST_F(RealmgenTerminalTest, TerminationSignalsRestoreTheTerminal) {
  Answer("Hostname: ", "host\r");
  Answer("Realm:    ", "r\r");
  Answer("Username: ", "u\r");
  Answer("Password: ", "pw");
  termios raw{};
  ASSERT_TRUE(session_->Settings(raw));
  EXPECT_EQ(raw.c_lflag & kLineModes, 0u);
  kill(session_->pid(), SIGTERM);
  const int status = session_->Wait();
  ASSERT_TRUE(WIFSIGNALED(status)) << status;
  EXPECT_EQ(WTERMSIG(status), SIGTERM);
  ExpectSettingsRestored();
  EXPECT_EQ(ReadFile(dir_ / "realms.inc"), "");
}

}  // namespace
}  // namespace trawler::testkit
