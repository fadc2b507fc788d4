// Connections kept open between answers (KEEPALIVE), by where they lead.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "http/socket.h"

namespace trawler {

class ConnectionPool {
 public:
  // At most `perPlace` idle connections are kept to one place; more are closed.
  explicit ConnectionPool(size_t perPlace = 1) : perPlace_(perPlace) {}

  void SetPerPlace(size_t perPlace) { perPlace_ = perPlace == 0 ? 1 : perPlace; }

  // The connection kept last for `place` that the peer has not closed in the
  // meantime; nullptr when there is none. Closed ones are dropped.
  std::unique_ptr<Connection> Take(const std::string& place);
  void Keep(const std::string& place, std::unique_ptr<Connection> conn);
  void Clear() { idle_.clear(); }
  size_t size() const;

 private:
  size_t perPlace_;
  std::unordered_map<std::string, std::vector<std::unique_ptr<Connection>>> idle_;
};

}  // namespace trawler
