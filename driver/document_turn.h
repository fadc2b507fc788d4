// The document in hand: made where its turn in the queue starts, passed down
// to what handles it, gone when the turn ends.
#pragma once

#include <cstddef>
#include <string>

#include "http/fetch.h"
#include "urls/queue.h"

namespace trawler {

struct DocumentTurn {
  DocumentTurn(size_t queueIndex, Node& document) : index(queueIndex), node(document) {}

  size_t index;             // its place in the queue
  Node& node;
  Meta* meta = nullptr;     // its registry entry
  std::string localName;    // its local file name; empty in check-only mode
  bool htmlByName = false;  // the local name says HTML, or its Content-Type did
  FetchOutcome fetched;     // what its last fetch found, its held HTML body included
};

}  // namespace trawler
