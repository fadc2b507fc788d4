/*
 * Checks Base32 on every padding length and on the extremes of a five-byte group, then Sha1Digest
 * against fixed digests, empty input included.
 */
#include "archive/warc_digest.h"

#include <gtest/gtest.h>

#include "archive/base32.h"

namespace trawler {
namespace {

TEST(Base32Test, EncodesTheRfc4648Examples) {
  const std::pair<const char*, const char*> cases[] = {
      {"", ""},
      {"f", "MY======"},
      {"fo", "MZXQ===="},
      {"foo", "MZXW6==="},
      {"foob", "MZXW6YQ="},
      {"fooba", "MZXW6YTB"},
      {"foobar", "MZXW6YTBOI======"},
  };
  for (const auto& [bytes, text] : cases) EXPECT_EQ(Base32(bytes), text) << bytes;
  // High bits must not leak as sign bits into the next character.
  EXPECT_EQ(Base32(std::string("\xff\xff\xff\xff\xff", 5)), "77777777");
  // Five bytes are 40 bits, more than the 32-bit buffer holds: bits already written may fall off
  // its top. The last bit alone gives the B.
  EXPECT_EQ(Base32(std::string("\x00\x00\x00\x00\x01", 5)), "AAAAAAAB");
}

TEST(Sha1DigestTest, IsTheBase32OfTheSha1) {
  EXPECT_EQ(Sha1Digest(""), "sha1:3I42H3S6NNFQ2MSVX7XZKYAYSCX5QBYJ");
  EXPECT_EQ(Sha1Digest("abc"), "sha1:VGMT4NSHA2AWVOR6EVYXQUGCNSONBWE5");
  EXPECT_EQ(Sha1Digest("HTTP/1.1 200 OK\r\n\r\nhello"), "sha1:IORUMWLIBUO53GZZJS7FEOU3IDD3AFBH");
}

}  // namespace
}  // namespace trawler
