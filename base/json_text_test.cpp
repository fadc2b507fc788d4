/*
 * Feeds plain text, escapes, valid UTF-8 and broken sequences to the JSON writer and compares the
 * complete literals, quotes included.
 */
#include "base/json_text.h"

#include <gtest/gtest.h>

#include <string>

namespace trawler {
namespace {

std::string Json(std::string_view bytes) {
  std::string out;
  AppendJsonString(out, bytes);
  return out;
}

TEST(JsonString, EscapesWhatJsonForbidsAndKeepsUtf8) {
  struct Case {
    // A std::string, not a char pointer, because one case holds a NUL byte in the middle and gives
    // its length of 13.
    std::string bytes;
    std::string json;
  } cases[] = {
      {"http://h/a b?q=1&r=2#f", "\"http://h/a b?q=1&r=2#f\""},
      {"say \"hi\" \\ there", "\"say \\\"hi\\\" \\\\ there\""},
      {"line\nfeed\rcr\ttab", "\"line\\nfeed\\rcr\\ttab\""},
      {std::string("nul\0bell\x07"
                   "del\x7f",
                   13),
       "\"nul\\u0000bell\\u0007del\\u007f\""},
      {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x8c\x8a", "\"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x8c\x8a\""},
      // Bytes that are no UTF-8, each alone: stray continuation, lone lead,
      // overlong, surrogate, past U+10FFFF, cut at the end.
      {"\x80", "\"\\u0080\""},
      {"\xc3x", "\"\\u00c3x\""},
      {"\xc0\xaf", "\"\\u00c0\\u00af\""},
      {"\xed\xa0\x80", "\"\\u00ed\\u00a0\\u0080\""},
      {"\xf4\x90\x80\x80", "\"\\u00f4\\u0090\\u0080\\u0080\""},
      {"\xe2\x82", "\"\\u00e2\\u0082\""},
      {"\xff\xfe", "\"\\u00ff\\u00fe\""},
      {"", "\"\""},
  };
  // A failure names the case by its expected JSON, which stays readable where the raw input bytes
  // would not.
  for (const Case& c : cases) EXPECT_EQ(Json(c.bytes), c.json) << c.json;
}

}  // namespace
}  // namespace trawler
