#include "driver/status_line.h"

#include <array>
#include <limits>
#include <string_view>

namespace trawler {

std::string FormatByteCount(int64_t bytes) {
  if (bytes < 1000) return std::to_string(bytes < 0 ? 0 : bytes) + " B";
  static constexpr std::array<std::string_view, 6> kUnits{"kB", "MB", "GB", "TB", "PB", "EB"};
  // Tenths of a unit, rounded half up; unsigned, so the rounding cannot overflow.
  const uint64_t value = static_cast<uint64_t>(bytes);
  uint64_t unit = 1000;
  size_t index = 0;
  uint64_t tenths = (value + unit / 20) / (unit / 10);
  while (tenths >= 10000 && index + 1 < kUnits.size()) {
    unit *= 1000;
    ++index;
    tenths = (value + unit / 20) / (unit / 10);
  }
  std::string text = std::to_string(tenths / 10) + "." + std::to_string(tenths % 10) + " ";
  text += kUnits[index];
  return text;
}

int64_t BytesPerSecond(int64_t bytes, std::chrono::steady_clock::duration elapsed) {
  const double seconds = std::chrono::duration<double>(elapsed).count();
  if (seconds <= 0 || bytes <= 0) return 0;
  const double rate = static_cast<double>(bytes) / seconds;
  // 2^63 is exactly representable; anything from there on does not fit.
  if (rate >= 9223372036854775808.0) return std::numeric_limits<int64_t>::max();
  return static_cast<int64_t>(rate);
}

std::string FormatStatusLine(const StatusCounts& counts, int columns) {
  const size_t room = columns > 1 ? static_cast<size_t>(columns - 1) : 0;
  const std::string docs = std::to_string(counts.done) + "/" + std::to_string(counts.queued) + " docs";
  const std::string bytes = FormatByteCount(counts.bytes);
  const std::string rate = FormatByteCount(counts.bytesPerSecond) + "/s";
  const std::string failed = std::to_string(counts.failed) + " failed";
  // From the fullest line to the barest; the first that fits is shown.
  for (const std::string& line : {docs + " | " + bytes + " | " + rate + " | " + failed,
                                  docs + " | " + bytes + " | " + failed, docs + " | " + failed})
    if (line.size() <= room) return line;
  return docs.substr(0, room);
}

}  // namespace trawler
