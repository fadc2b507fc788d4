/*
 * Turns bytes into base32 text by shifting them through a bit buffer, from which five bits at a
 * time index the alphabet.
 */
#include "archive/base32.h"

#include <cstdint>

namespace trawler {

std::string Base32(std::string_view bytes) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";
  std::string out;
  out.reserve((bytes.size() + 4) / 5 * 8);
  uint32_t bits = 0;  // the bits not yet written, in the low `pending` places
  int pending = 0;
  for (const char c : bytes) {
    bits = (bits << 8) | static_cast<unsigned char>(c);
    pending += 8;
    while (pending >= 5) {
      pending -= 5;
      out += kAlphabet[(bits >> pending) & 31];
    }
  }
  // One byte leaves 3 bits: "f" (0x66) gives M, then 110 widened to 11000 = 24, Y.
  if (pending > 0) out += kAlphabet[(bits << (5 - pending)) & 31];
  while (out.size() % 8 != 0) out += '=';
  return out;
}

}  // namespace trawler
