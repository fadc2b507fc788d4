/*
 * Hashes bytes with SHA-1 and writes the 20-byte sum as base32, which comes to 32 characters
 * without padding.
 */
#include "archive/warc_digest.h"

#include <openssl/sha.h>

#include "archive/base32.h"

namespace trawler {

std::string Sha1Digest(std::string_view bytes) {
  unsigned char sum[SHA_DIGEST_LENGTH];
  SHA1(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), sum);
  return "sha1:" + Base32(std::string_view(reinterpret_cast<const char*>(sum), sizeof sum));
}

}  // namespace trawler
