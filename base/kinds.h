// Small integer codes shared across subsystems.
#pragma once

#include <cstdint>

namespace trawler {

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
