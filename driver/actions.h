// Per-file actions for a stored document: a line appended to a log file (LOG,
// and the change list of check-only mode) and a shell command (DO). Both are
// templates whose %-escapes stand for properties of the current document.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>

#include "base/limits.h"

namespace trawler {

// The current document, as the escapes see it.
struct ActionDocument {
  std::string url;           // %u canonical URL
  std::string localFile;     // %l
  int32_t lastModified = 0;  // %t; 0: "Unknown" in a command, nothing in a log line
  std::string host;          // %h
  int32_t depth = 0;         // %d
  std::string parentUrl;     // %p canonical URL of the parent, "Top" when none (empty also gives "Top")
  std::string path;          // %r
};

// The log line as written: %-escapes and backslash escapes (\n line end, \t tab,
// \\ backslash, \x gives x; a backslash at the end ends the line there; a "%"
// at the end ends the expansion; %% gives %, %x gives x). Every line end is CR LF.
std::string ExpandLogLine(std::string_view lineTemplate, const ActionDocument& doc);

// Appends the expanded line to the file with one open/write/close (O_APPEND).
// An empty template writes nothing; a file that cannot be opened loses the
// line silently.
void AppendLogLine(const std::string& fileName, std::string_view lineTemplate, const ActionDocument& doc);

// The expanded command: %-escapes only, backslashes copied as they are. Each
// substituted value is quoted for the shell by where it stands in the template,
// so that no value can change the command:
//   outside quotes: bare when it holds only letters, digits and "/._-:,=@%+",
//                   else '...' with an embedded ' written as '\'' ("''" when empty);
//   inside '...':   an embedded ' written as '\'';
//   inside "...":   each $ ` " and backslash preceded by a backslash.
// The template's quoting is followed the way sh reads it. A "%" right after an
// unpaired backslash is the shell's escaped character, not an escape (so "\%u"
// reaches the shell as written); a "$" of the template right before a value is
// written as "\$" so that it cannot join the value into an expansion.
std::string BuildCommand(std::string_view commandTemplate, const ActionDocument& doc);

// Expands the command and runs it as {shell, "-c", command}, the shell being
// OS2_SHELL (looked up through PATH when it holds no "/") or "/bin/sh", and
// waits for it; its exit status is not looked at. The child starts with an
// empty signal mask and SIGPIPE at its default.
// Messages on `out`: "! Command too long, not run: %.60s...\n" (the expanded
// command) when it exceeds kMaxCommandLength; "Can't execute %s\n" (the template)
// when the shell cannot be started.
void RunCommand(std::string_view commandTemplate, const ActionDocument& doc, std::ostream& out);

}  // namespace trawler
