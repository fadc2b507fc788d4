/*
 * Checks the decoder in two ways. A table of complete inputs goes through DecodeKeys, which
 * flushes at the end, and separate tests feed KeyDecoder byte by byte to see what it holds back in
 * between. Each table entry lists all the keys expected, so a stray extra key fails the case too.
 */
#include "realmgen/keys.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "realmgen/key_codes.h"

namespace trawler {
namespace {

struct DecodeCase {
  const char* name;
  std::string bytes;
  std::vector<int> keys;
};

void PrintTo(const DecodeCase& c, std::ostream* os) { *os << c.name; }

class DecodeKeysTest : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(DecodeKeysTest, GivesKeyCodes) {
  const DecodeCase& c = GetParam();
  EXPECT_EQ(DecodeKeys(c.bytes), c.keys);
}

// The input with a zero byte needs an explicit length, or the string would end there. In
// LoneEscThenEnter the CR ends the wait for a sequence, which gives Esc, and is then decoded
// itself as an Enter that also absorbs the LF. In SequenceBrokenByControlByte the cut sequence
// becomes one unknown key, the CR an Enter, and "x" is typed text.
const DecodeCase kCases[] = {
    {"PlainCharacters", "aZ9 \t\x01\xE0\xC8", {'a', 'Z', '9', ' ', 9, 1, 0xE0, 0xC8}},
    {"NulIsACharacterCode", std::string("a\0b", 3), {'a', 0, 'b'}},
    {"DeleteByteIsBackspace", "a\x7F\b", {'a', kKeyBackspace, kKeyBackspace}},
    {"CrAndLfAreEnter", "a\rb\nc", {'a', kKeyEnter, 'b', kKeyEnter, 'c'}},
    {"CrLfIsOneEnter", "a\r\nb\r\n", {'a', kKeyEnter, 'b', kKeyEnter}},
    {"LfCrIsTwoEnters", "\n\r", {kKeyEnter, kKeyEnter}},
    {"CrCrLfIsTwoEnters", "\r\r\n", {kKeyEnter, kKeyEnter}},
    {"LfLfIsTwoEnters", "\n\n", {kKeyEnter, kKeyEnter}},
    {"Arrows", "\x1b[A\x1b[B\x1b[C\x1b[D", {kKeyUp, kKeyDown, kKeyRight, kKeyLeft}},
    {"HomeForms", "\x1b[H\x1b[1~\x1b[7~\x1bOH", {kKeyHome, kKeyHome, kKeyHome, kKeyHome}},
    {"EndForms", "\x1b[F\x1b[4~\x1b[8~\x1bOF", {kKeyEnd, kKeyEnd, kKeyEnd, kKeyEnd}},
    {"InsAndDel", "\x1b[2~\x1b[3~", {kKeyIns, kKeyDel}},
    {"CtrlKeys", "\x1b[1;5D\x1b[1;5C\x1b[1;5H\x1b[1;5F", {kKeyCtrlLeft, kKeyCtrlRight, kKeyCtrlHome, kKeyCtrlEnd}},
    {"SequencesBetweenCharacters", "a\x1b[Db", {'a', kKeyLeft, 'b'}},
    {"UnknownSequences",
     "\x1b[5~\x1b[1;2D\x1b[Z\x1bOA\x1b[15;5~",
     {kKeyUnknown, kKeyUnknown, kKeyUnknown, kKeyUnknown, kKeyUnknown}},
    {"OverlongSequenceIsOneUnknownKey", "\x1b[" + std::string(100, '1') + "~x", {kKeyUnknown, 'x'}},
    {"LoneEscThenALetter", "\x1bx", {kKeyEsc, 'x'}},
    {"LoneEscThenEnter", "\x1b\r\n", {kKeyEsc, kKeyEnter}},
    {"EscEsc", "\x1b\x1b[D", {kKeyEsc, kKeyLeft}},
    {"EscAtEndOfInput", "ab\x1b", {'a', 'b', kKeyEsc}},
    {"SequenceCutByEndOfInput", "\x1b[1;", {kKeyUnknown}},
    {"SequenceBrokenByControlByte", "\x1b[1\rx", {kKeyUnknown, kKeyEnter, 'x'}},
    {"Ss3BrokenByControlByte", "\x1bO\x7F", {kKeyUnknown, kKeyBackspace}},
    {"Empty", "", {}},
};

INSTANTIATE_TEST_SUITE_P(Streams, DecodeKeysTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(KeyDecoderTest, LoneEscWaitsForTheNextByteOrAFlush) {
  KeyDecoder decoder;
  decoder.Feed(27);
  EXPECT_TRUE(decoder.waiting());
  EXPECT_FALSE(decoder.HasKey());
  decoder.Flush();  // on a terminal: nothing came within the wait
  EXPECT_FALSE(decoder.waiting());
  ASSERT_TRUE(decoder.HasKey());
  EXPECT_EQ(decoder.TakeKey(), kKeyEsc);

  // Using the same decoder again shows that Flush returned it to plain text: ESC [ C now waits
  // until its final byte and leaves just one key.
  decoder.Feed(27);
  decoder.Feed('[');
  EXPECT_TRUE(decoder.waiting());
  decoder.Feed('C');
  EXPECT_FALSE(decoder.waiting());
  ASSERT_TRUE(decoder.HasKey());
  EXPECT_EQ(decoder.TakeKey(), kKeyRight);
  EXPECT_FALSE(decoder.HasKey());
}

TEST(KeyDecoderTest, CrLfPairSpansSeparateReads) {
  KeyDecoder decoder;
  decoder.Feed('\r');
  ASSERT_TRUE(decoder.HasKey());
  EXPECT_EQ(decoder.TakeKey(), kKeyEnter);  // Enter does not wait for the LF
  decoder.Feed('\n');
  EXPECT_FALSE(decoder.HasKey());
  // The LF before this one used up the memory of the CR, so this one is an Enter of its own.
  decoder.Feed('\n');
  EXPECT_TRUE(decoder.HasKey());
}

}  // namespace
}  // namespace trawler
