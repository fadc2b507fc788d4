// The retrieval queue: one Node per document to fetch, in the order queued,
// with an index for the duplicate test, and QueueUrl, its single gate.
#pragma once

#include <cstdint>
#include <deque>
#include <ostream>
#include <string>
#include <string_view>

#include "base/index_set.h"
#include "base/kinds.h"
#include "urls/meta.h"
#include "urls/url.h"

namespace trawler {

struct Node {
  Node* parent = nullptr;  // the document in which the reference was first found
  // Views into the canonical URL text of the document's Meta entry, which
  // lives as long as the queue (AddNode's caller guarantees it).
  std::string_view path;
  std::string_view host;
  int32_t port = 80;
  Scheme scheme = Scheme::kHttp;
  int32_t depth = 0;
  bool done = false;  // answered (not failed, not refused for want of credentials): never fetched again
  int32_t siteChanges = 0;
  int32_t redirectHops = 0;                // redirects followed to reach it; its `parent` redirected to it when above 0
  const std::string* localName = nullptr;  // the Meta entry's short name, shared
  Meta* meta = nullptr;                    // the entry whose URL text the views show (the first with that URL)
  int64_t length = 0;
  int32_t lastModified = 0;
  uint8_t kind = KIND_UNSET;
};

class RetrievalQueue {
 public:
  RetrievalQueue() = default;
  RetrievalQueue(const RetrievalQueue&) = delete;  // the index refers to this queue's nodes
  RetrievalQueue& operator=(const RetrievalQueue&) = delete;

  // Appends a Node; Nodes never move, so references stay valid while the queue
  // grows. `host` and `path` are kept as views: they must outlive the queue.
  Node& AddNode(Scheme scheme, std::string_view host, std::string_view path, int32_t port, int32_t depth,
                int32_t siteChanges, const std::string* localName, Node* parent);

  // True when a Node has exactly this scheme, host and path (the port is not
  // compared). O(1) on average.
  bool Contains(Scheme scheme, std::string_view host, std::string_view path) const {
    return Find(scheme, host, path) != nullptr;
  }
  // That Node, or nullptr.
  Node* Find(Scheme scheme, std::string_view host, std::string_view path);
  const Node* Find(Scheme scheme, std::string_view host, std::string_view path) const;

  size_t size() const { return nodes_.size(); }
  bool empty() const { return nodes_.empty(); }
  Node& operator[](size_t i) { return nodes_[i]; }
  const Node& operator[](size_t i) const { return nodes_[i]; }
  Node& front() { return nodes_.front(); }
  void clear();

 private:
  struct HostPath {
    Scheme scheme;
    std::string_view host, path;
    bool operator==(const HostPath&) const = default;
  };
  struct HostPathAt {
    const std::deque<Node>* nodes;
    HostPath operator()(uint32_t i) const { return {(*nodes)[i].scheme, (*nodes)[i].host, (*nodes)[i].path}; }
  };
  struct HostPathHash {
    size_t operator()(const HostPath& key) const {
      return (std::hash<std::string_view>{}(key.host) * 1000003u ^ std::hash<std::string_view>{}(key.path)) +
             static_cast<size_t>(key.scheme);
    }
  };
  std::deque<Node> nodes_;
  IndexSet<HostPath, HostPathAt, HostPathHash> hostPaths_{HostPathAt{&nodes_}};
};

// The walk's rules for references found in documents.
struct QueueRules {
  int32_t MAXDEEP = 0;
  int32_t CHANGESITE = 0;
  bool siteChangeMode = false;
};

// The queue, the meta registry and the document in hand: what QueueUrl reads
// and writes.
struct UrlRegistry {
  RetrievalQueue queue;
  MetaRegistry meta;
  Node* current = nullptr;      // the document being processed, none outside the grab loop
  Meta* currentMeta = nullptr;  // its Meta entry
  QueueRules rules;
  ShortNamer shortNamer;  // empty: no short names
};

// The canonical URL text of a queued document: its entry's URL, which is
// that text, when it has one.
inline std::string CanonicalUrlOf(const Node& node) {
  return node.meta ? node.meta->url : CanonicalUrl(node.scheme, node.host, node.path, node.port);
}

// How the depth of a document found in the current one is counted.
enum class DepthRule {
  kOneDeeper,  // one more than the current document's; the depth limit applies
  kExempt,     // depth 0: the depth limit never refuses it
  kSame,       // the current document's: where a redirect of it leads
  kRequisite,  // one more than the current document's, never refused by the depth limit
};

// What QueueUrl did with a URL.
enum class QueueVerdict { kQueued, kKnown, kTooDeep, kSiteChanges, kTooLong };

// Queues a document unless a rule refuses it. True when it is queued now or
// was before; then `queued`, when given, gets its Node (queued before, the
// Node has this scheme, host and path but may have another port). Without a current
// document every call queues at depth 0, whatever `depthRule`. Over-long URLs
// are refused with a message on `out`. `verdict`, when given, says which case it was.
bool QueueUrl(UrlRegistry& registry, Scheme scheme, std::string_view host, std::string_view path, int port,
              DepthRule depthRule, std::ostream& out, const Node** queued = nullptr, QueueVerdict* verdict = nullptr);

}  // namespace trawler
