// Small integer codes that several subsystems share.
#pragma once

#include <cstdint>

namespace trawler {

// The kind of a recognised tag: the scanner sets it, the site map labels
// references by it.
enum TagKind : int {
  TAG_NONE = 0,
  TAG_LINK = 1,
  TAG_IMAGE = 2,
  TAG_SOUND = 3,
  TAG_APPLET = 4,
  TAG_APPLET_END = 5,
  TAG_ANCHOR_END = 6,
  TAG_COMMENT = 7,
  TAG_COMMENT_END = 8,
  TAG_BACKGROUND = 9,
};

// A document's kind by its Content-Type: the fetch sets it, the queue keeps it,
// the kind switches and the DO commands choose by it.
enum ContentKind : uint8_t {
  KIND_OTHER = 0,
  KIND_TEXT = 1,
  KIND_IMAGE = 2,
  KIND_AUDIO = 3,
  KIND_BINARY = 4,
  KIND_VIDEO = 5,
  KIND_HTML = 6,
  KIND_APPLICATION = 99,
  KIND_UNSET = 255,
};

}  // namespace trawler
