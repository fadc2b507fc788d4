/*
 * Drives LineEditor with lists of key codes and compares the exact bytes it asks to draw and the
 * state it is left in. The plain-echo cases sit in one table run by a parameterized test. Masked
 * echo has tests of its own, with a source that deals out kMaskingTable in order so that the
 * expected drawing can be worked out. MaskGenerator is tested apart from the editor, with fixed
 * seeds.
 */
#include "realmgen/editor.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <set>
#include <string>
#include <vector>

#include "realmgen/key_codes.h"

namespace trawler {
namespace {

using Keys = std::vector<int>;

// The cast keeps bytes above 127 positive, as key codes 128 to 255; a negative code would count as
// a control character and ring the bell.
Keys T(std::string_view typed) {
  Keys keys;
  for (char c : typed) keys.push_back(static_cast<unsigned char>(c));
  return keys;
}

Keys Cat(std::initializer_list<Keys> parts) {
  Keys all;
  for (const Keys& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

std::string Bs(int count) { return std::string(count, '\b'); }

// Plain echo must never consult the masking source.
MaskSource NoMask() {
  // The failure is non-fatal, so the lambda still has to return some character.
  return [] {
    ADD_FAILURE() << "masking character asked for in plain mode";
    return '?';
  };
}

// Hands out the masking table in order, so masked echo is predictable.
MaskSource TableInOrder() {
  // Each call gives a source with its own counter, so two editors in one test do not take
  // characters from each other. The lambda is mutable because it advances that counter.
  return [next = size_t{0}]() mutable { return kMaskingTable[next++ % kMaskingTable.size()]; };
}

// Feeds the keys one by one and joins their drawing. *done is overwritten for each key, so it ends
// with the outcome of the last one and stays untouched for an empty list.
std::string PressAll(LineEditor& editor, const Keys& keys, bool* done = nullptr) {
  std::string draw;
  for (int key : keys) {
    const KeyOutcome outcome = editor.Press(key);
    draw += outcome.draw;
    if (done) *done = outcome.done;
  }
  return draw;
}

TEST(LineEditorTest, StartDrawsTheEmptyFieldAndReturnsToItsStart) {
  LineEditor editor(60, EchoMode::kPlain, NoMask());
  EXPECT_EQ(editor.Start(), std::string(60, '_') + Bs(60));
  EXPECT_EQ(editor.text(), "");
  EXPECT_EQ(editor.cursor(), 0);
  EXPECT_TRUE(editor.insertMode());
}

// Either code finishes the field without drawing and leaves the text in place, while the
// characters before it must not report done.
TEST(LineEditorTest, EnterEndsEditingWithEitherCode) {
  for (int enter : {kKeyEnter, kKeyLineFeed}) {
    LineEditor editor(60, EchoMode::kPlain, NoMask());
    bool done = false;
    EXPECT_EQ(PressAll(editor, T("ab"), &done), "ab");
    EXPECT_FALSE(done);
    const KeyOutcome outcome = editor.Press(enter);
    EXPECT_TRUE(outcome.done);
    EXPECT_EQ(outcome.draw, "");
    EXPECT_EQ(editor.text(), "ab");
  }
}

// Each case: a field, keys whose drawing is not checked, then the keys under
// test with their exact drawing and the state they leave.
struct EditCase {
  // Also becomes the name of the generated test, so it has to be unique and made of letters,
  // digits or underscores.
  const char* name;
  int width;
  Keys setup;
  Keys keys;
  std::string draw;
  std::string text;
  int cursor;
  // The mode expected afterwards; cases that end in overwrite mode set it to false.
  bool insert = true;
};

// GoogleTest finds this overload by argument-dependent lookup and prints the case name instead of
// the raw bytes of the struct.
void PrintTo(const EditCase& c, std::ostream* os) { *os << c.name; }

class PlainEditTest : public ::testing::TestWithParam<EditCase> {};

TEST_P(PlainEditTest, DrawsAndLeavesState) {
  const EditCase& c = GetParam();
  LineEditor editor(c.width, EchoMode::kPlain, NoMask());
  // The drawing of the setup keys is dropped here, so c.draw covers the keys under test alone.
  PressAll(editor, c.setup);
  EXPECT_EQ(PressAll(editor, c.keys), c.draw);
  EXPECT_EQ(editor.text(), c.text);
  EXPECT_EQ(editor.length(), static_cast<int>(c.text.size()));
  EXPECT_EQ(editor.cursor(), c.cursor);
  EXPECT_EQ(editor.insertMode(), c.insert);
}

// In InsertInsideShiftsTheRest two Lefts put the cursor at 1; "X" is drawn, "bc" is redrawn after
// it, and two backspaces return to cursor 2. In CtrlHomeCutsToTheStart the cursor starts at 3, in
// front of "d", so three rounds of Backspace each move left, redraw "d", blank the place after it
// and step back two.
const EditCase kPlainCases[] = {
    {"TypingEchoes", 60, {}, T("abc"), "abc", "abc", 3},
    {"InsertInsideShiftsTheRest", 60, Cat({T("abc"), {kKeyLeft, kKeyLeft}}), T("X"), "Xbc" + Bs(2), "aXbc", 2},
    {"InsThenOverwrite", 60, Cat({T("abc"), {kKeyLeft, kKeyLeft}, T("X")}), {kKeyIns, 'Y'}, "Y", "aXYc", 3, false},
    {"InsTwiceIsInsertAgain", 60, {}, {kKeyIns, kKeyIns}, "", "", 0},
    {"CharactersAbove127AreOrdinary", 60, {}, {0xC8, 0xE0}, "\xC8\xE0", "\xC8\xE0", 2},
    {"ControlCharacterRingsTheBell", 60, T("a"), {1, 0, 127, 31}, "\a\a\a\a", "a", 1},
    {"UnknownExtendedKeyRingsTheBell", 60, T("a"), {kKeyUnknown, kKeyUp, 0x2FF}, "\a\a\a", "a", 1},
    // A full field with the cursor at its end ignores every other key silently.
    {"FullFieldAtEndIgnoresCharacter", 3, T("abc"), {'d', 1, kKeyUnknown}, "", "abc", 3},
    {"FullFieldInsertInsideIgnored", 3, Cat({T("abc"), {kKeyLeft}}), T("d"), "", "abc", 2},
    {"FullFieldOverwriteReplaces", 3, Cat({T("abc"), {kKeyLeft, kKeyIns}}), T("d"), "d", "abd", 3, false},
    {"OverwriteAtEndExtends", 5, Cat({T("ab"), {kKeyIns}}), T("cd"), "cd", "abcd", 4, false},
    // Tab stops every 8 columns.
    {"TabFromThreeToEight", 60, T("abc"), {kKeyTab}, "     ", "abc     ", 8},
    {"TabFromEightToSixteen",
     60,
     Cat({T("abc"), {kKeyTab}}),
     {kKeyTab},
     std::string(8, ' '),
     "abc" + std::string(13, ' '),
     16},
    {"TabInsertCutToRoomLeft", 10, Cat({T("abcdefgh"), {kKeyHome}}), {kKeyTab}, "  abcdefgh" + Bs(8), "  abcdefgh", 2},
    // No room: no blank is added, and the text is only redrawn in place.
    {"TabInsertInFullFieldAddsNothing",
     10,
     Cat({T("abcdefghij"), {kKeyHome}}),
     {kKeyTab},
     "abcdefghij" + Bs(10),
     "abcdefghij",
     0},
    {"TabOverwriteReplaces",
     60,
     Cat({T("abcdefghij"), {kKeyHome, kKeyIns}}),
     {kKeyTab},
     std::string(8, ' ') + "ij" + Bs(2),
     "        ij",
     8,
     false},
    {"TabOverwriteCutAtWidth", 10, Cat({T("abcdefgh"), {kKeyIns}}), {kKeyTab}, "  ", "abcdefgh  ", 10, false},
    {"TabAtWidthDoesNothing", 10, T("abcdefghij"), {kKeyTab}, "", "abcdefghij", 10},
    // Cursor movement.
    {"HomeBackspacesToStart", 60, T("abc"), {kKeyHome}, Bs(3), "abc", 0},
    {"EndRewritesThePassedCharacters", 60, Cat({T("abcd"), {kKeyHome, kKeyRight}}), {kKeyEnd}, "bcd", "abcd", 4},
    {"LeftAtStartDoesNothing", 60, Cat({T("a"), {kKeyHome}}), {kKeyLeft}, "", "a", 0},
    {"RightAtEndDoesNothing", 60, T("a"), {kKeyRight}, "", "a", 1},
    {"RightRewritesCharacter", 60, Cat({T("ab"), {kKeyHome}}), {kKeyRight}, "a", "ab", 1},
    {"WordRightStopsOnBlank", 60, Cat({T("ab cd"), {kKeyHome}}), {kKeyCtrlRight}, "ab", "ab cd", 2},
    {"WordRightAgainStopsAtEnd", 60, Cat({T("ab cd"), {kKeyHome, kKeyCtrlRight}}), {kKeyCtrlRight}, " cd", "ab cd", 5},
    {"WordLeftFromEndStopsOnBlank", 60, T("ab cd"), {kKeyCtrlLeft}, Bs(3), "ab cd", 2},
    {"WordLeftAgainStopsAtStart", 60, Cat({T("ab cd"), {kKeyCtrlLeft}}), {kKeyCtrlLeft}, Bs(2), "ab cd", 0},
    {"WordRightCrossesBlanksToTheNextWordEnd",
     60,
     Cat({T("a  bc d"), {kKeyHome}}),
     {kKeyCtrlRight},
     "a  bc",
     "a  bc d",
     5},
    {"WordLeftCrossesBlanksToTheWordStart", 60, Cat({T("a bc  d"), {kKeyLeft}}), {kKeyCtrlLeft}, Bs(5), "a bc  d", 1},
    {"WordKeysOnEmptyFieldDoNothing", 60, {}, {kKeyCtrlLeft, kKeyCtrlRight}, "", "", 0},
    // Deleting.
    {"BackspaceAtEnd", 60, T("abc"), {kKeyBackspace}, "\b_\b", "ab", 2},
    {"BackspaceInside", 60, Cat({T("abcd"), {kKeyLeft, kKeyLeft}}), {kKeyBackspace}, "\bcd_" + Bs(3), "acd", 1},
    {"BackspaceAtStartDoesNothing", 60, Cat({T("ab"), {kKeyHome}}), {kKeyBackspace}, "", "ab", 0},
    {"DelUnderCursor", 60, Cat({T("abcd"), {kKeyHome, kKeyRight}}), {kKeyDel}, "cd_" + Bs(3), "acd", 1},
    {"DelLastCharacter", 60, Cat({T("abcd"), {kKeyLeft}}), {kKeyDel}, "_\b", "abc", 3},
    {"DelAtEndDoesNothing", 60, T("ab"), {kKeyDel}, "", "ab", 2},
    {"CtrlEndCutsToTheEnd",
     60,
     Cat({T("abcde"), {kKeyLeft, kKeyLeft, kKeyLeft}}),
     {kKeyCtrlEnd},
     "___" + Bs(3),
     "ab",
     2},
    {"CtrlHomeCutsToTheStart",
     60,
     Cat({T("abcd"), {kKeyLeft}}),
     {kKeyCtrlHome},
     "\bd_" + Bs(2) + "\bd_" + Bs(2) + "\bd_" + Bs(2),
     "d",
     0},
    {"EscClearsTheField",
     60,
     Cat({T("abcde"), {kKeyLeft, kKeyLeft, kKeyLeft}}),
     {kKeyEsc},
     "___\b_\b\b_\b\b_\b\b_\b\b_\b",
     "",
     0},
    {"EscOnEmptyFieldDoesNothing", 60, {}, {kKeyEsc}, "", "", 0},
    {"EscKeepsOverwriteMode", 60, Cat({T("a"), {kKeyIns}}), {kKeyEsc}, "\b_\b", "", 0, false},
};

INSTANTIATE_TEST_SUITE_P(Keys, PlainEditTest, ::testing::ValuesIn(kPlainCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Sends each scan code in its 0x100 and its 0x200 form to two editors prepared alike, in both echo
// modes, and compares the results with each other rather than with fixed values. The list also
// holds codes that the editor has no action for, such as Up, Down and 0x01.
TEST(LineEditorTest, BothAnnouncementsOfAnExtendedKeyActAlike) {
  const int scanCodes[] = {0x47, 0x48, 0x4B, 0x4D, 0x4F, 0x50, 0x52, 0x53, 0x73, 0x74, 0x75, 0x77, 0x01};
  for (EchoMode echo : {EchoMode::kPlain, EchoMode::kMasked}) {
    for (int scan : scanCodes) {
      LineEditor zero(60, echo, TableInOrder());
      LineEditor e0(60, echo, TableInOrder());
      // In plain mode the three Lefts put the cursor at 5, so that movement and deletion have text
      // on both sides. In masked mode they only ring the bell and the cursor stays at 8.
      const Keys setup = Cat({T("ab cd ef"), {kKeyLeft, kKeyLeft, kKeyLeft}});
      PressAll(zero, setup);
      PressAll(e0, setup);
      const std::string zeroDraw = PressAll(zero, {kExtended + scan, kExtended + scan});
      const std::string e0Draw = PressAll(e0, {kExtendedE0 + scan, kExtendedE0 + scan});
      EXPECT_EQ(zeroDraw, e0Draw) << std::hex << scan;
      EXPECT_EQ(zero.text(), e0.text()) << std::hex << scan;
      EXPECT_EQ(zero.cursor(), e0.cursor()) << std::hex << scan;
      EXPECT_EQ(zero.insertMode(), e0.insertMode()) << std::hex << scan;
    }
  }
}

// Six typed characters take the first six table entries, "aaabbc", while text() still gives what
// was typed.
TEST(LineEditorTest, MaskedEchoComesFromTheTableAndStoresTheTypedText) {
  LineEditor editor(30, EchoMode::kMasked, TableInOrder());
  EXPECT_EQ(editor.Start(), std::string(30, '_') + Bs(30));
  EXPECT_EQ(PressAll(editor, T("S3cr#t")), std::string(kMaskingTable.substr(0, 6)));
  EXPECT_EQ(editor.text(), "S3cr#t");
}

// Right and End ring the bell even though the cursor is already at the end, where plain mode would
// draw nothing. The 0x200 form of Left is in the list because codes are normalized before the
// refusal.
TEST(LineEditorTest, MaskedModeRefusesKeysThatMoveAwayFromTheEnd) {
  LineEditor editor(30, EchoMode::kMasked, TableInOrder());
  PressAll(editor, T("pw"));
  for (int key : {kKeyLeft, kKeyHome, kKeyDel, kKeyIns, kKeyTab, kKeyCtrlLeft, kKeyCtrlRight, kKeyEnd, kKeyRight,
                  kKeyCtrlEnd, kExtendedE0 + 0x4B}) {
    EXPECT_EQ(editor.Press(key).draw, "\a") << std::hex << key;
  }
  EXPECT_EQ(editor.text(), "pw");
  EXPECT_EQ(editor.cursor(), 2);
  EXPECT_TRUE(editor.insertMode());
}

TEST(LineEditorTest, MaskedModeAllowsBackspaceEscAndCtrlHome) {
  LineEditor editor(30, EchoMode::kMasked, TableInOrder());
  PressAll(editor, T("abc"));
  EXPECT_EQ(editor.Press(kKeyBackspace).draw, "\b_\b");
  EXPECT_EQ(editor.text(), "ab");
  EXPECT_EQ(editor.Press(kKeyEsc).draw, "\b_\b\b_\b");
  EXPECT_EQ(editor.text(), "");
  PressAll(editor, T("xyz"));
  // kKeyCtrlHome + 0x100 is the 0x200 form of the key.
  EXPECT_EQ(editor.Press(kKeyCtrlHome + 0x100).draw, "\b_\b\b_\b\b_\b");
  EXPECT_EQ(editor.text(), "");
  // "abc" and "xyz" used table entries 0 to 5, so "q" gets entry 6: erasing takes no masking
  // character.
  EXPECT_EQ(PressAll(editor, T("q")), std::string(1, kMaskingTable[6]));
  EXPECT_TRUE(editor.Press(kKeyEnter).done);
  EXPECT_EQ(editor.text(), "q");
}

TEST(LineEditorTest, FullMaskedFieldIgnoresFurtherKeysSilently) {
  LineEditor editor(2, EchoMode::kMasked, TableInOrder());
  PressAll(editor, T("ab"));
  // Code 1 would ring the bell in a field with room left; here it is dropped like the letter.
  EXPECT_EQ(PressAll(editor, {'c', 1}), "");
  EXPECT_EQ(editor.text(), "ab");
}

TEST(MaskGeneratorTest, SeedsOnceAndPicksFromTheTable) {
  EXPECT_EQ(kMaskingTable.size(), 130u);
  EXPECT_EQ(kMaskingTable.substr(57, 16), "1234567890-|,@._");
  EXPECT_EQ(kMaskingTable.substr(73), kMaskingTable.substr(0, 57));

  int seeds = 0;
  // Counts through a reference, because the generator holds its own copy of the function.
  MaskGenerator first([&seeds] {
    ++seeds;
    return 12345u;
  });
  MaskGenerator second([] { return 12345u; });
  std::string a, b;
  for (int i = 0; i < 500; ++i) {
    a += first();
    b += second();
  }
  EXPECT_EQ(seeds, 1);
  // Equal seeds must give equal sequences, and the fixed seed makes the spread check below
  // repeatable. The table has 42 different characters, so asking for 30 of them leaves some slack.
  EXPECT_EQ(a, b);
  for (char c : a) EXPECT_NE(kMaskingTable.find(c), std::string_view::npos) << c;
  // Spread over the table, not stuck on a few characters.
  EXPECT_GE(std::set<char>(a.begin(), a.end()).size(), 30u);
  EXPECT_EQ(MaskGenerator::TimeSeed() & 1u, 1u);
}

}  // namespace
}  // namespace trawler
