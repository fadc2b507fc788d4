#include "html/entities.h"

#include <gtest/gtest.h>

namespace trawler {
namespace {

TEST(DecodeCharacterReferences, AsciiReferencesOnly) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"git-fsmonitor&#45;&#45;daemon.html", "git-fsmonitor--daemon.html"},
      {"q?a=1&amp;b=2", "q?a=1&b=2"},
      {"&#x2F;x&#X2d;", "/x-"},
      {"&lt;&gt;&quot;&apos;", "<>\"'"},
      {"a&b", "a&b"},
      {"&nbsp;x", "&nbsp;x"},
      {"&#233;", "&#233;"},                                  // not ASCII: kept
      {"a&#13;&#10;b&#9;&#127;", "a&#13;&#10;b&#9;&#127;"},  // control characters: kept
      {"&#0;&#;&#x;&amp", "&#0;&#;&#x;&amp"},
      {"&#99999999999999999999;", "&#99999999999999999999;"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(DecodeCharacterReferences(c.in), c.out) << c.in;
}

TEST(DecodeCharacterReferencesToUtf8, EveryCharacterButControlsAndSurrogates) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"caf&#233;.png", "caf\xC3\xA9.png"},
      {"&#x20AC;&#128512;&#45;", "\xE2\x82\xAC\xF0\x9F\x98\x80-"},
      {"&#x10FFFF;&#x110000;", "\xF4\x8F\xBF\xBF&#x110000;"},
      {"&#xD800;&#13;&#127;&#0;", "&#xD800;&#13;&#127;&#0;"},
      {"a&amp;b&nbsp;", "a&b&nbsp;"},
  };
  for (const Case& c : cases) EXPECT_EQ(DecodeCharacterReferencesToUtf8(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace trawler
