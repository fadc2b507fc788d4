// Base64 text of basic-authentication credentials.
#pragma once

#include <string>
#include <string_view>

namespace trawler {

// Base64 with the alphabet A-Z a-z 0-9 + /, "=" padding and no line breaks:
// four characters for every started group of three bytes.
std::string EncodeBase64(std::string_view bytes);

// The outcome of RealmGen: the credentials text, or the number that the
// "Memory alocation error RealmGen() line: %d" message names.
struct Credentials {
  std::string text;
  int failedLine = 0;  // 0: text is valid; 60: joining failed; 76: encoding failed
};

// Base64 of user name, ":" and password, as a REALM line carries it.
Credentials RealmGen(std::string_view user, std::string_view password);

}  // namespace trawler
