/*
 * Packs bytes three at a time into 24-bit groups, writes each group as four characters, and builds
 * the credentials text on top of that. RealmGen first joins its arguments around a colon and then
 * encodes the result. A std::bad_alloc in either step is turned into a failedLine number, with
 * text left empty.
 */
#include "realmgen/base64.h"

#include <new>

namespace trawler {

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// The numbers that the allocation-failure message has always named.
constexpr int kJoinFailureLine = 60;
constexpr int kEncodeFailureLine = 76;

}  // namespace

std::string EncodeBase64(std::string_view bytes) {
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    // The casts to unsigned char stop a byte above 127 from being sign-extended into the higher
    // bits of the group.
    const unsigned group = static_cast<unsigned char>(bytes[i]) << 16 | static_cast<unsigned char>(bytes[i + 1]) << 8 |
                           static_cast<unsigned char>(bytes[i + 2]);
    out += kAlphabet[group >> 18 & 63];
    out += kAlphabet[group >> 12 & 63];
    out += kAlphabet[group >> 6 & 63];
    out += kAlphabet[group & 63];
  }
  const size_t rest = bytes.size() - i;
  if (rest > 0) {
    // Missing bytes count as zero bits: "f" (0x66) gives group 0x660000 and indexes 25 and 32, so
    // "Zg", then "==".
    unsigned group = static_cast<unsigned char>(bytes[i]) << 16;
    if (rest == 2) group |= static_cast<unsigned char>(bytes[i + 1]) << 8;
    out += kAlphabet[group >> 18 & 63];
    out += kAlphabet[group >> 12 & 63];
    out += rest == 2 ? kAlphabet[group >> 6 & 63] : '=';
    out += '=';
  }
  return out;
}

Credentials RealmGen(std::string_view user, std::string_view password) {
  Credentials result;
  std::string joined;
  try {
    joined.reserve(user.size() + 1 + password.size());
    joined.append(user).append(1, ':').append(password);
  } catch (const std::bad_alloc&) {
    result.failedLine = kJoinFailureLine;
    return result;
  }
  try {
    result.text = EncodeBase64(joined);
  } catch (const std::bad_alloc&) {
    result.failedLine = kEncodeFailureLine;
  }
  return result;
}

}  // namespace trawler
