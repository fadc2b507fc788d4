// realmgen: asks for host, realm, user name and password, and appends the
// REALM lines that a Trawler configuration can INCLUDE.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <string_view>

#include "base/file_io.h"
#include "base/limits.h"
#include "realmgen/base64.h"
#include "realmgen/editor.h"
#include "realmgen/terminal.h"

namespace trawler {
namespace {

void Say(FILE* stream, std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stream);
  std::fflush(stream);
}

// Reads one field with the line editor, drawing on standard error. False
// when the input ended before Enter.
bool EditLine(KeyReader& keys, int max, EchoMode echo, MaskGenerator& mask, std::string& text) {
  LineEditor editor(max, echo, [&mask] { return mask(); });
  Say(stderr, editor.Start());
  for (;;) {
    const int key = keys.ReadKey();
    if (key < 0) return false;
    const KeyOutcome outcome = editor.Press(key);
    Say(stderr, outcome.draw);
    if (outcome.done) break;
  }
  text = editor.text();
  return true;
}

struct AnswerSet {
  std::string host;
  std::string realm;
  std::string user;
  std::string password;
};

bool AskAnswerSet(KeyReader& keys, MaskGenerator& mask, AnswerSet& set) {
  set = AnswerSet{};
  Say(stderr, "Hostname: ");
  if (!EditLine(keys, kRealmGenFieldWidth, EchoMode::kPlain, mask, set.host)) return false;
  Say(stderr, "\nRealm:    ");
  if (!EditLine(keys, kRealmGenFieldWidth, EchoMode::kPlain, mask, set.realm)) return false;
  Say(stderr, "\nUsername: ");
  if (!EditLine(keys, kRealmGenFieldWidth, EchoMode::kPlain, mask, set.user)) return false;
  Say(stderr, "\nPassword: ");
  return EditLine(keys, kRealmGenPasswordWidth, EchoMode::kMasked, mask, set.password);
}

int CouldNotWrite(const char* fileName) {
  std::fprintf(stderr, "\nCouldn't write realm file \"%s\".\n", fileName);
  return 1;
}

int Run(int argc, char** argv) {
  Say(stdout, "\nTrawler/2 Make Realm Authorization v1.0/text\n");
  if (argc != 2) {
    Say(stderr, "\nYou must specify a filename.\n");
    return 1;
  }
  const char* fileName = argv[1];
  // Credentials are private: a new realm file is readable by its owner only.
  UniqueFd file(open(fileName, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600));
  if (!file.valid()) return CouldNotWrite(fileName);

  RawMode rawMode(STDIN_FILENO);
  KeyReader keys(STDIN_FILENO, rawMode.active() || isatty(STDIN_FILENO));
  MaskGenerator mask;
  for (;;) {
    AnswerSet set;
    if (!AskAnswerSet(keys, mask, set)) {
      // The input ended inside an answer set: that set is not written.
      Say(stderr, "\n");
      return 1;
    }
    const Credentials credentials = RealmGen(set.user, set.password);
    if (credentials.failedLine != 0) {
      std::fprintf(stderr, "Memory alocation error RealmGen() line: %d\n", credentials.failedLine);
      return 1;
    }
    const std::string line = "REALM " + set.host + " \"" + set.realm + "\" " + credentials.text + "\r\n";
    if (!WriteAll(file.get(), line)) return CouldNotWrite(fileName);
    Say(stdout, "\nDo you want to enter next realm? [y/N]\n");
    const int answer = keys.ReadKey();  // the end of input counts as "no"
    if (answer != 'y' && answer != 'Y') break;
    Say(stdout, "\n");
  }
  if (!file.Close()) return CouldNotWrite(fileName);
  std::printf("\n\nComplete. You may use \"INCLUDE %s\" in your configuration file(s).\n", fileName);
  std::fflush(stdout);
  return 0;
}

}  // namespace
}  // namespace trawler

int main(int argc, char** argv) { return trawler::Run(argc, argv); }
