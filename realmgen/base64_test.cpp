/*
 * Checks the encoder against known texts and RealmGen on how it joins its two parts. The cases
 * with one empty part take EncodeBase64 itself as their reference, so they rely on the vectors.
 */
#include "realmgen/base64.h"

#include <gtest/gtest.h>

#include <string>

namespace trawler {
namespace {

TEST(EncodeBase64Test, StandardVectors) {
  const struct {
    std::string in, out;
  } cases[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
      // Every bit of the alphabet's last characters, and bytes above 127.
      {std::string("\xFB\xEF\xFF", 3), "++//"},
      {std::string("\0\0\0", 3), "AAAA"},
      {"Aladdin:open sesame", "QWxhZGRpbjpvcGVuIHNlc2FtZQ=="},
  };
  for (const auto& c : cases) EXPECT_EQ(EncodeBase64(c.in), c.out) << c.in;
}

TEST(RealmGenTest, JoinsUserAndPasswordWithAColon) {
  const Credentials both = RealmGen("alice", "pw1");
  EXPECT_EQ(both.failedLine, 0);
  EXPECT_EQ(both.text, "YWxpY2U6cHcx");
  EXPECT_EQ(RealmGen("", "").text, "Og==");  // a colon alone
  EXPECT_EQ(RealmGen("u", "").text, EncodeBase64("u:"));
  EXPECT_EQ(RealmGen("", "p").text, EncodeBase64(":p"));
}

// 60 + 1 + 30 = 91 bytes make 30 full groups and one byte over, so 31 * 4 = 124 characters. The
// last group holds only "p" (0x70), hence "cA==" from position 120.
TEST(RealmGenTest, LongestUserAndPasswordGive124Characters) {
  const Credentials longest = RealmGen(std::string(60, 'u'), std::string(30, 'p'));
  ASSERT_EQ(longest.text.size(), 124u);  // 91 bytes encoded
  EXPECT_EQ(longest.text.substr(120), "cA==");
}

}  // namespace
}  // namespace trawler
