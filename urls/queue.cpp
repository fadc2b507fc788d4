#include "urls/queue.h"

#include <limits>

#include "urls/url.h"

namespace trawler {

namespace {

int32_t PlusOne(int32_t value) { return value == std::numeric_limits<int32_t>::max() ? value : value + 1; }

}  // namespace

Node& RetrievalQueue::AddNode(Scheme scheme, std::string_view host, std::string_view path, int32_t port, int32_t depth,
                              int32_t siteChanges, const std::string* localName, Node* parent) {
  Node& node = nodes_.emplace_back();
  node.parent = parent;
  node.path = path;
  node.host = host;
  node.port = port;
  node.scheme = scheme;
  node.depth = depth;
  node.siteChanges = siteChanges;
  node.localName = localName;
  hostPaths_.Insert(static_cast<uint32_t>(nodes_.size() - 1));
  return node;
}

Node* RetrievalQueue::Find(Scheme scheme, std::string_view host, std::string_view path) {
  std::optional<uint32_t> found = hostPaths_.Find(HostPath{scheme, host, path});
  return found ? &nodes_[*found] : nullptr;
}

const Node* RetrievalQueue::Find(Scheme scheme, std::string_view host, std::string_view path) const {
  return const_cast<RetrievalQueue*>(this)->Find(scheme, host, path);
}

void RetrievalQueue::clear() {
  nodes_.clear();
  hostPaths_.clear();
}

bool QueueUrl(UrlRegistry& registry, Scheme scheme, std::string_view host, std::string_view path, int port,
              DepthRule depthRule, std::ostream& out, const Node** queued, QueueVerdict* verdict) {
  QueueVerdict ignored;
  QueueVerdict& says = verdict ? *verdict : ignored;
  int32_t depth = 0;
  int32_t siteChanges = 0;
  Node* current = registry.current;
  if (current) {
    siteChanges = current->siteChanges;
    if (depthRule == DepthRule::kOneDeeper || depthRule == DepthRule::kRequisite) depth = PlusOne(current->depth);
    if (depthRule == DepthRule::kSame) depth = current->depth;
    if (const Node* known = registry.queue.Find(scheme, host, path)) {
      if (queued) *queued = known;
      says = QueueVerdict::kKnown;
      return true;
    }
    if (depth > registry.rules.MAXDEEP && depthRule != DepthRule::kRequisite) {
      says = QueueVerdict::kTooDeep;
      return false;
    }
    if (registry.rules.siteChangeMode && host != current->host) {
      siteChanges = PlusOne(siteChanges);
      if (siteChanges > registry.rules.CHANGESITE) {
        says = QueueVerdict::kSiteChanges;
        return false;
      }
    }
  }

  std::string url = CanonicalUrl(scheme, host, path, port);
  if (url.size() > kMaxUrlLength) {
    out << "! URL too long, not queued: " << std::string_view(url).substr(0, kMessageExcerpt) << "...\n";
    says = QueueVerdict::kTooLong;
    return false;
  }

  Meta* meta = registry.meta.Find(url);
  if (!meta) meta = &AddMeta(registry.meta, url, "#", registry.shortNamer);
  // The node's host and path are the parts of its entry's URL text, which is
  // exactly scheme "://" host [":" port] path.
  const std::string_view text = meta->url;
  const size_t hostStart = SchemeName(scheme).size() + 3;
  Node& node =
      registry.queue.AddNode(scheme, text.substr(hostStart, host.size()), text.substr(text.size() - path.size()), port,
                             depth, siteChanges, meta->localName.get(), current);
  node.meta = meta;
  if (queued) *queued = &node;
  says = QueueVerdict::kQueued;
  return true;
}

}  // namespace trawler
