/*
 * Keeps idle connections in one list per place, with Keep adding at the back and Take drawing from
 * there, so the one used last goes out first.
 */
#include "http/connection_pool.h"

#include <utility>

namespace trawler {

std::unique_ptr<Connection> ConnectionPool::Take(const std::string& place) {
  auto found = idle_.find(place);
  if (found == idle_.end()) return nullptr;
  std::vector<std::unique_ptr<Connection>>& kept = found->second;
  while (!kept.empty()) {
    std::unique_ptr<Connection> conn = std::move(kept.back());
    kept.pop_back();
    if (conn->IdleAndOpen()) return conn;
  }
  return nullptr;
}

void ConnectionPool::Keep(const std::string& place, std::unique_ptr<Connection> conn) {
  conn->ClearDeadline();
  conn->OnReceiveError(nullptr);
  std::vector<std::unique_ptr<Connection>>& kept = idle_[place];
  // The front holds the longest kept connection; erasing it destroys it through its unique_ptr.
  if (kept.size() >= perPlace_) kept.erase(kept.begin());
  kept.push_back(std::move(conn));
}

size_t ConnectionPool::size() const {
  size_t count = 0;
  for (const auto& [place, kept] : idle_) count += kept.size();
  return count;
}

}  // namespace trawler
