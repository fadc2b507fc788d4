/*
 * Stores and looks up basic-auth credentials. AddRealm appends entries in the order of the REALM
 * lines; after a server has named a realm, FindRealm picks the first entry that fits, and
 * CredentialsFor yields credentials only if the current entry belongs to the requested host.
 */
#include "config/realms.h"

#include "base/text.h"

namespace trawler {

bool AddRealm(RealmTable& table, std::string_view argument, std::ostream& err) {
  auto refuse = [&err] {
    err << "! REALM - Host name, realm name and auth are required\n";
    return false;
  };
  const std::string_view text = SkipWhite(argument);
  const std::string_view host = FirstWord(text);
  if (host.empty()) return refuse();
  // The opening quote is looked for after the blank that ended the host.
  if (host.size() >= text.size()) return refuse();
  // For h "r" cred the host has 1 character, the quotes stand at 2 and 4, and the realm is r. Text
  // between the host and the quote is ignored.
  const size_t open = text.find('"', host.size() + 1);
  if (open == std::string_view::npos) return refuse();
  const size_t close = text.find('"', open + 1);
  if (close == std::string_view::npos) return refuse();  // the realm ran to the end: no credentials
  const std::string_view realm = text.substr(open + 1, close - open - 1);
  const std::string_view credentials = FirstWord(text.substr(close + 1));
  if (credentials.empty()) return refuse();
  table.push_back(RealmEntry{std::string(host), realm.empty() ? std::nullopt : std::optional<std::string>(realm),
                             std::string(credentials)});
  return true;
}

int FindRealm(const RealmTable& table, std::string_view host, std::string_view realmName) {
  // Without this test an entry that has no realm would match an empty name.
  if (realmName.empty()) return -1;
  for (size_t i = 0; i < table.size(); ++i) {
    const RealmEntry& entry = table[i];
    if (EqualsNoCase(entry.host, host) && (!entry.realm || *entry.realm == realmName)) return static_cast<int>(i);
  }
  return -1;
}

const std::string* CredentialsFor(const RealmTable& table, const RealmState& state, std::string_view host) {
  if (state.current < 0 || static_cast<size_t>(state.current) >= table.size()) return nullptr;
  const RealmEntry& entry = table[state.current];
  // The pointer leads into the table, so adding an entry may invalidate it.
  return EqualsNoCase(entry.host, host) ? &entry.credentials : nullptr;
}

}  // namespace trawler
