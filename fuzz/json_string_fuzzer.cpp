// JSON string literals for any bytes: the result is always one valid JSON
// string, and reading it back gives the input when the input was UTF-8.
#include <cstdint>
#include <string>
#include <string_view>

#include "base/json_text.h"
#include "base/text.h"
#include "fuzz/fuzz_check.h"

namespace {

int HexAt(std::string_view text, size_t at) {
  int value = 0;
  for (size_t i = at; i < at + 4; ++i) {
    const int digit = trawler::HexDigitValue(text[i]);
    FUZZ_CHECK(digit >= 0);
    value = value * 16 + digit;
  }
  return value;
}

// Reads one JSON string literal as RFC 8259 defines it (the writer never
// writes surrogate pairs); checks that nothing but it is there.
std::string ReadBack(std::string_view json) {
  FUZZ_CHECK(json.size() >= 2 && json.front() == '"' && json.back() == '"');
  std::string text;
  for (size_t i = 1; i + 1 < json.size();) {
    const unsigned char c = static_cast<unsigned char>(json[i]);
    FUZZ_CHECK(c >= 0x20 && c != '"' && c != 0x7F);
    if (c != '\\') {
      const size_t length = trawler::Utf8SequenceLength(json.substr(i, json.size() - 1 - i));
      FUZZ_CHECK(length > 0);
      text.append(json.substr(i, length));
      i += length;
      continue;
    }
    FUZZ_CHECK(i + 2 < json.size());
    const char escape = json[i + 1];
    if (escape == 'u') {
      FUZZ_CHECK(i + 6 < json.size());
      const int value = HexAt(json, i + 2);
      FUZZ_CHECK(value < 0x100);
      trawler::AppendUtf8(text, static_cast<char32_t>(value));
      i += 6;
      continue;
    }
    const std::string_view simple = "\"\\nrt";
    FUZZ_CHECK(simple.find(escape) != std::string_view::npos);
    text += escape == 'n' ? '\n' : escape == 'r' ? '\r' : escape == 't' ? '\t' : escape;
    i += 2;
  }
  return text;
}

bool IsUtf8(std::string_view bytes) {
  for (size_t i = 0; i < bytes.size();) {
    const size_t length = trawler::Utf8SequenceLength(bytes.substr(i));
    if (length == 0) return false;
    i += length;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes = trawler::fuzz::AsText(data, size);
  std::string json;
  trawler::AppendJsonString(json, bytes);
  const std::string text = ReadBack(json);
  FUZZ_CHECK(IsUtf8(text));
  if (IsUtf8(bytes)) FUZZ_CHECK(text == bytes);
  return 0;
}
