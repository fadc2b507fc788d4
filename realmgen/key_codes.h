// Key codes as the line editor receives them: a character key gives its
// character code (0 to 255); an extended key gives 0x100 plus its keyboard
// scan code (0x200 plus the scan code is the same key announced by 0xE0).
#pragma once

namespace trawler {

constexpr int kKeyBackspace = 8;
constexpr int kKeyTab = 9;
constexpr int kKeyLineFeed = 10;
constexpr int kKeyEnter = 13;
constexpr int kKeyEsc = 27;
constexpr int kKeyDelete = 127;  // what terminals send for Backspace
constexpr char kBell = 7;

constexpr int kExtended = 0x100;
constexpr int kExtendedE0 = 0x200;

constexpr int kKeyHome = kExtended + 0x47;
constexpr int kKeyUp = kExtended + 0x48;
constexpr int kKeyLeft = kExtended + 0x4B;
constexpr int kKeyRight = kExtended + 0x4D;
constexpr int kKeyEnd = kExtended + 0x4F;
constexpr int kKeyDown = kExtended + 0x50;
constexpr int kKeyIns = kExtended + 0x52;
constexpr int kKeyDel = kExtended + 0x53;
constexpr int kKeyCtrlLeft = kExtended + 0x73;
constexpr int kKeyCtrlRight = kExtended + 0x74;
constexpr int kKeyCtrlEnd = kExtended + 0x75;
constexpr int kKeyCtrlHome = kExtended + 0x77;
// An extended key that no key of the editor's table uses (scan code 0).
constexpr int kKeyUnknown = kExtended;

}  // namespace trawler
