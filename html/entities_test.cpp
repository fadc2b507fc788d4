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

}  // namespace
}  // namespace trawler
