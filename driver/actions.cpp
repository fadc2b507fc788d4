#include "driver/actions.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <optional>

#include "base/dates.h"
#include "base/file_io.h"
#include "base/text.h"

extern char** environ;

namespace trawler {
namespace {

// Templates and values were C strings on every path that fills them; a NUL
// byte ends them here too, so that a command can never be cut short by one.
std::string_view UpToNul(std::string_view text) {
  size_t nul = text.find('\0');
  return nul == std::string_view::npos ? text : text.substr(0, nul);
}

enum class Place { kLogLine, kCommand };

// The text of the escape letter, or nothing when the letter names no value.
std::optional<std::string> EscapeValue(char letter, const ActionDocument& doc, Place place) {
  switch (letter) {
    case 'u': return std::string(UpToNul(doc.url));
    case 'l': return std::string(UpToNul(doc.localFile));
    case 't':
      if (doc.lastModified == 0) return std::string(place == Place::kCommand ? "Unknown" : "");
      return SecondsToDate(doc.lastModified);
    case 'h': return std::string(UpToNul(doc.host));
    case 'd': return std::to_string(doc.depth);
    case 'p': return doc.parentUrl.empty() ? std::string("Top") : std::string(UpToNul(doc.parentUrl));
    case 'r': return std::string(UpToNul(doc.path));
    default: return std::nullopt;
  }
}

// Log files are text: every line end is written as CR LF.
void PutLogChar(std::string& line, char c) {
  if (c == '\n') line += '\r';
  line += c;
}

enum class Quoting { kNone, kSingle, kDouble };

bool IsBareSafe(char c) {
  switch (c) {
    case '/':
    case '.':
    case '_':
    case '-':
    case ':':
    case ',':
    case '=':
    case '@':
    case '%':
    case '+': return true;
    default: return IsAsciiAlnum(c);
  }
}

bool IsBareSafe(std::string_view value) {
  if (value.empty()) return false;  // '' keeps an empty value as one word
  for (char c : value) {
    if (!IsBareSafe(c)) return false;
  }
  return true;
}

// Appends `value` so that the shell, reading it at the template's quoting
// state, takes it as literal text.
void AppendQuoted(std::string& command, std::string_view value, Quoting quoting) {
  switch (quoting) {
    case Quoting::kNone:
      if (IsBareSafe(value)) {
        command += value;
        return;
      }
      command += '\'';
      for (char c : value) {
        if (c == '\'')
          command += "'\\''";
        else
          command += c;
      }
      command += '\'';
      return;
    case Quoting::kSingle:
      for (char c : value) {
        if (c == '\'')
          command += "'\\''";
        else
          command += c;
      }
      return;
    case Quoting::kDouble:
      for (char c : value) {
        if (c == '$' || c == '`' || c == '"' || c == '\\') command += '\\';
        command += c;
      }
      return;
  }
}

}  // namespace

std::string ExpandLogLine(std::string_view lineTemplate, const ActionDocument& doc) {
  std::string_view text = UpToNul(lineTemplate);
  std::string line;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '%') {
      if (i + 1 == text.size()) break;
      char letter = text[++i];
      if (std::optional<std::string> value = EscapeValue(letter, doc, Place::kLogLine)) {
        for (char v : *value) PutLogChar(line, v);
      } else {
        PutLogChar(line, letter);
      }
    } else if (c == '\\') {
      if (i + 1 == text.size()) break;
      char next = text[++i];
      PutLogChar(line, next == 'n' ? '\n' : next == 't' ? '\t' : next);
    } else {
      PutLogChar(line, c);
    }
  }
  return line;
}

void AppendLogLine(const std::string& fileName, std::string_view lineTemplate, const ActionDocument& doc) {
  if (lineTemplate.empty()) return;
  std::string line = ExpandLogLine(lineTemplate, doc);
  const UniqueFd log(open(fileName.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666));
  if (!log.valid()) return;
  (void)WriteAll(log.get(), line);  // a line that cannot be written is lost silently
}

std::string BuildCommand(std::string_view commandTemplate, const ActionDocument& doc) {
  std::string_view text = UpToNul(commandTemplate);
  std::string command;
  Quoting quoting = Quoting::kNone;
  bool escaped = false;      // the last template character was an unpaired backslash
  bool afterDollar = false;  // the last template character was a "$" that sh would expand
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '%' && !escaped) {
      if (i + 1 == text.size()) break;
      char letter = text[++i];
      if (std::optional<std::string> value = EscapeValue(letter, doc, Place::kCommand)) {
        if (afterDollar) command.insert(command.size() - 1, 1, '\\');
        AppendQuoted(command, *value, quoting);
        afterDollar = false;
        continue;
      }
      c = letter;  // "%x" gives x, read as template text
    }
    command += c;
    afterDollar = false;
    if (escaped) {
      escaped = false;
      continue;
    }
    switch (quoting) {
      case Quoting::kNone:
        if (c == '\\')
          escaped = true;
        else if (c == '\'')
          quoting = Quoting::kSingle;
        else if (c == '"')
          quoting = Quoting::kDouble;
        else if (c == '$')
          afterDollar = true;
        break;
      case Quoting::kSingle:
        if (c == '\'') quoting = Quoting::kNone;
        break;
      case Quoting::kDouble:
        if (c == '\\')
          escaped = true;
        else if (c == '"')
          quoting = Quoting::kNone;
        else if (c == '$')
          afterDollar = true;
        break;
    }
  }
  return command;
}

void RunCommand(std::string_view commandTemplate, const ActionDocument& doc, std::ostream& out) {
  std::string command = BuildCommand(commandTemplate, doc);
  if (command.size() > kMaxCommandLength) {
    out << "! Command too long, not run: " << std::string_view(command).substr(0, kMessageExcerpt) << "...\n";
    return;
  }
  const char* configured = std::getenv("OS2_SHELL");
  std::string shell = configured && *configured ? configured : "/bin/sh";

  // Whatever the caller wrote must come before what the command writes.
  out.flush();
  std::fflush(stdout);

  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t signals;
  sigemptyset(&signals);
  posix_spawnattr_setsigmask(&attributes, &signals);
  sigaddset(&signals, SIGPIPE);  // the grabber ignores it; the command's pipelines need it
  posix_spawnattr_setsigdefault(&attributes, &signals);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  std::string dashC = "-c";
  char* argv[] = {shell.data(), dashC.data(), command.data(), nullptr};
  pid_t child = 0;
  int failure = posix_spawnp(&child, shell.c_str(), nullptr, &attributes, argv, environ);
  posix_spawnattr_destroy(&attributes);
  if (failure != 0) {
    out << "Can't execute " << UpToNul(commandTemplate) << "\n";
    return;
  }
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
}

}  // namespace trawler
