// The realm table: basic-auth credentials per host and realm.
#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace trawler {

struct RealmEntry {
  std::string host;                  // matched ignoring case
  std::optional<std::string> realm;  // none: any realm of the host
  std::string credentials;           // Base64 of "user:password", sent as is
};

using RealmTable = std::vector<RealmEntry>;

// Parses the argument text of a REALM line and appends an entry. A malformed
// line is reported on `err` and appends nothing. Returns whether it appended.
bool AddRealm(RealmTable& table, std::string_view argument, std::ostream& err);

// Which entry serves a document of `host` after the server named `realmName`;
// -1 when none (also for an empty table or an empty realm name).
int FindRealm(const RealmTable& table, std::string_view host, std::string_view realmName);

// The selection that requests use: the current entry and the realm a server
// named last.
struct RealmState {
  int current = -1;       // index into the table, -1: none
  std::string realmName;  // at most 79 characters
};

// The credentials that a request to `host` carries, or nullptr.
const std::string* CredentialsFor(const RealmTable& table, const RealmState& state, std::string_view host);

}  // namespace trawler
