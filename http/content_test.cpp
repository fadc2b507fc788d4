/*
 * Checks the kind given to a Content-Type and the kinds that refusal flags exclude. The first test
 * runs a table of header values; the second runs one list of kinds through several flag sets,
 * deriving each expected result from the kind itself.
 */
#include "http/content.h"

#include <gtest/gtest.h>

namespace trawler {
namespace {

TEST(ClassifyContentType, PrefixesInOrder) {
  struct Case {
    const char* type;
    uint8_t kind;
  } cases[] = {
      {"TEXT/HTML; charset=ISO-8859-1", KIND_HTML},
      {"text/html", KIND_HTML},
      {"text/plain", KIND_TEXT},
      {"text", KIND_TEXT},
      {"application/octet-stream", KIND_BINARY},
      {"Application/Octet-", KIND_BINARY},
      {"application/pdf", KIND_APPLICATION},
      {"image/gif", KIND_IMAGE},
      {"audio/basic", KIND_AUDIO},
      {"video/mpeg", KIND_VIDEO},
      {"www/unknown", KIND_OTHER},
      {" text/html", KIND_OTHER},  // only prefixes count
      {"", KIND_OTHER},
  };
  for (const Case& c : cases) EXPECT_EQ(ClassifyContentType(c.type, true), c.kind) << c.type;
  // An absent header gives KIND_OTHER whatever the text says.
  EXPECT_EQ(ClassifyContentType("text/html", false), KIND_OTHER);
}

TEST(KindRefused, FlagsAndAllFive) {
  // A kind left out of this list goes untested in all the loops below.
  const uint8_t kinds[] = {KIND_OTHER,  KIND_TEXT,  KIND_IMAGE,       KIND_AUDIO,
                           KIND_BINARY, KIND_VIDEO, KIND_APPLICATION, KIND_HTML};

  const RefusedKinds none;
  // The cast makes a failure print the kind as a number, since a stream writes uint8_t as a
  // character.
  for (uint8_t k : kinds) EXPECT_FALSE(KindRefused(none, k)) << int(k);

  RefusedKinds htmlOnly;  // what OHTML sets
  htmlOnly.image = htmlOnly.audio = htmlOnly.binary = htmlOnly.application = htmlOnly.video = true;
  for (uint8_t k : kinds) EXPECT_EQ(KindRefused(htmlOnly, k), k != KIND_TEXT && k != KIND_HTML) << int(k);

  RefusedKinds noVideo;
  noVideo.video = true;
  RefusedKinds noApplet;
  noApplet.binary = true;
  RefusedKinds fourFlags = htmlOnly;  // without NOOTH, KIND_OTHER and applications pass
  fourFlags.application = false;
  for (uint8_t k : kinds) {
    EXPECT_EQ(KindRefused(noVideo, k), k == KIND_VIDEO) << int(k);
    EXPECT_EQ(KindRefused(noApplet, k), k == KIND_BINARY) << int(k);
    EXPECT_EQ(KindRefused(fourFlags, k), k == KIND_IMAGE || k == KIND_AUDIO || k == KIND_BINARY || k == KIND_VIDEO)
        << int(k);
  }
}

}  // namespace
}  // namespace trawler
