// The configuration reader with its preprocessor, fed from memory. The input
// holds up to four files separated by 0xFF bytes: "main.trw", then "a", "b"
// and "c", which INCLUDE lines and "@" names may refer to; other names are
// missing files. Also cuts the input into logical lines on its own.
#include <map>
#include <sstream>
#include <string>

#include "config/line_reader.h"
#include "config/reader.h"
#include "fuzz/fuzz_check.h"

namespace {

// A file with k lines that INCLUDE itself is read about k^3 times (three
// include levels), so the input is bounded.
constexpr size_t kMaxInput = 4096;

void CheckLines(std::string_view text) {
  trawler::LineCursor in{text};
  std::string line;
  size_t lines = 0;
  for (bool atEnd = false; !atEnd;) {
    const size_t before = in.pos;
    atEnd = trawler::ReadConfigLine(in, trawler::kConfigLineBuffer, line);
    FUZZ_CHECK(line.size() < trawler::kConfigLineBuffer);
    FUZZ_CHECK(line.find('\n') == std::string::npos);
    FUZZ_CHECK(line.find('\r') == std::string::npos);
    FUZZ_CHECK(line.find('\t') == std::string::npos);
    FUZZ_CHECK(line.find("  ") == std::string::npos);
    // Trailing blanks go before a NUL cuts the text, so only the front is sure.
    FUZZ_CHECK(line.empty() || line.front() != ' ');
    FUZZ_CHECK(in.pos <= text.size());
    FUZZ_CHECK(atEnd || in.pos > before);  // every line takes at least one byte
    FUZZ_CHECK(++lines <= text.size() + 1);
  }
}

// A fatal end comes with its message, the last thing the reading wrote.
void CheckFatalMessage(trawler::ConfigStatus status, std::string_view written) {
  if (status == trawler::ConfigStatus::kOk) return;
  if (written.ends_with('\n')) written.remove_suffix(1);
  const size_t lastLine = written.rfind('\n') + 1;  // 0 when there is one line
  FUZZ_CHECK(written.substr(lastLine, 1) == "!");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > kMaxInput) return 0;
  const std::string_view input = trawler::fuzz::AsText(data, size);
  CheckLines(input);

  const char* names[] = {"main.trw", "a", "b", "c"};
  std::map<std::string, std::string> files;
  const auto parts = trawler::fuzz::SplitInput(input, '\xff', 4);
  for (size_t i = 0; i < parts.size(); ++i) files[names[i]] = std::string(parts[i]);
  trawler::FileLoader loader = [&files](const std::string& name) -> std::optional<std::string> {
    auto it = files.find(name);
    if (it == files.end()) return std::nullopt;
    return it->second;
  };

  trawler::Settings settings;
  std::ostringstream out, err;
  trawler::ConfigReader reader(settings, trawler::ConfigStreams{out, err}, loader, "myhost");
  // The default file (level -1) and then the named one (level 0), as at start-up,
  // but the second is read even after a fatal first one.
  reader.SetIncludeLevel(-1);
  const trawler::ConfigStatus defaultStatus = reader.ReadConfig("main.trw");
  const std::string defaultErr = err.str();
  CheckFatalMessage(defaultStatus, defaultErr);
  reader.SetIncludeLevel(0);
  const trawler::ConfigStatus namedStatus = reader.ReadConfig("a");
  CheckFatalMessage(namedStatus, std::string_view(err.str()).substr(defaultErr.size()));
  return 0;
}
