// The requests in flight: sent before their documents' turns, so that the
// servers prepare the answers while the grabber still works on the documents
// before them. They wait in queue order; each answer is taken in its turn.
#pragma once

#include <cstddef>
#include <deque>
#include <memory>
#include <optional>
#include <string>

#include "http/connection_pool.h"
#include "http/socket.h"
#include "urls/queue.h"

namespace trawler {

struct SentRequest {
  std::string request;  // the bytes sent
  std::unique_ptr<Connection> conn;
  const Node* document = nullptr;  // whose request it is
  bool reused = false;             // sent over a kept connection, which the server may have closed meanwhile
  size_t position = 0;             // the document's place in its queue
  std::string place = "";          // where `conn` leads (PlaceOf)
  bool answered = false;           // the whole answer has arrived: `conn` holds it, with no socket
  size_t measured = 0;             // how many of its bytes were measured last, without a whole answer
};

class RequestWindow {
 public:
  // Adds a request sent for the document at queue `position`, after every
  // one already in the window.
  void Add(SentRequest sent, size_t position);

  // Takes out the request sent for `document`, if any.
  std::optional<SentRequest> Take(const Node& document);

  // Takes the requests on as far as they go without waiting: a connection
  // still opening sends its request once connected. With a `pool` (kept
  // connections) what has arrived is read: an answer that is all there (and
  // leaves its connection usable) is taken off its connection, which goes
  // back to the pool for the next request; the request then holds its answer
  // in memory. At most `bytesBound` bytes in all wait so; a larger answer
  // waits in its connection for its turn.
  void Tend(ConnectionPool* pool, size_t bytesBound);

  // Drops the requests of documents before queue `position`: their turn is over.
  void DropBefore(size_t position);
  void Clear() { sent_.clear(); }

  bool empty() const { return sent_.empty(); }
  size_t size() const { return sent_.size(); }
  // The requests whose answers have not arrived whole yet.
  size_t Unanswered() const;
  // The first request in the window, and the queue position of the last one
  // added; the window must not be empty.
  const SentRequest& First() const { return sent_.front(); }
  size_t LastPosition() const { return sent_.back().position; }

 private:
  std::deque<SentRequest> sent_;
};

}  // namespace trawler
