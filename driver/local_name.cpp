#include "driver/local_name.h"

#include "base/text.h"
#include "storage/localpath.h"
#include "urls/url.h"

namespace trawler {

bool IsHtmlByName(std::string_view localName) {
  size_t dot = localName.rfind('.');
  if (dot == std::string_view::npos) return false;
  std::string_view ext = localName.substr(dot);
  return StartsWithNoCase(ext, ".htm") || StartsWithNoCase(ext, ".shtm");
}

std::string WantedLocalName(const Settings& s, const Node& node) {
  const std::string_view host = s.FAT ? std::string_view() : node.host;
  const std::string_view path =
      s.FAT ? (node.localName ? std::string_view(*node.localName) : std::string_view()) : node.path;
  return LocalPathFor(*s.LOCALPATH, host, path, *s.DEFAULTNAME);
}

bool TakesMetaFilePlace(const Settings& s, const std::string& wanted) {
  const std::string& metaFile = *s.METAFILE;
  return wanted.starts_with(metaFile) && (wanted.size() == metaFile.size() || wanted[metaFile.size()] == '/');
}

bool PrepareLocalName(RunContext& ctx, DocumentTurn& turn) {
  const Node& node = turn.node;
  turn.htmlByName = false;
  turn.localName.clear();
  if (ctx.modes.checkOnly) return true;
  const Settings& s = ctx.settings;
  std::string wanted = WantedLocalName(s, node);
  if (TakesMetaFilePlace(s, wanted)) {
    ctx.err << "! " << wanted << " would take the place of the META file, skipped\n";
    return false;
  }
  std::optional<std::string> name = MakeLocalPath(std::move(wanted), ctx.err, &ctx.knownDirectories);
  if (!name) return false;
  turn.localName = std::move(*name);
  turn.htmlByName = IsHtmlByName(turn.localName);
  return true;
}

FetchTarget TargetFor(const Settings& s, const Node& node, bool htmlByName) {
  if (node.scheme == Scheme::kHttps) {
    // Through a proxy: a tunnel to the host, and the request as to the host itself.
    FetchTarget target{std::string(node.host), std::string(node.path), node.port, htmlByName, false, true};
    if (s.PROXY) {
      target.tunnelProxy = *s.PROXY;
      target.tunnelProxyPort = s.PPORT;
    }
    return target;
  }
  if (s.PROXY) return {*s.PROXY, CanonicalUrlOf(node), s.PPORT, htmlByName, true};
  return {std::string(node.host), std::string(node.path), node.port, htmlByName, false};
}

Meta* EntryOf(RunContext& ctx, const Node& node) {
  return node.meta ? node.meta : ctx.urls.meta.Find(CanonicalUrlOf(node));
}

}  // namespace trawler
