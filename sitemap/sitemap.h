// The HTML site map: every scanned document with its live link, where it was
// first found, and the http references found in it.
#pragma once

#include <string>
#include <string_view>

#include "base/file_io.h"
#include "base/legacy_texts.h"

namespace trawler {

// A URL as the map shows it.
struct MappedUrl {
  std::string_view scheme = "http";
  std::string_view host;
  std::string_view path;
};

class SiteMap {
 public:
  SiteMap() = default;
  SiteMap(const SiteMap&) = delete;
  SiteMap& operator=(const SiteMap&) = delete;
  // Releases the file (pending output written, no foot): the caller is
  // expected to have called Close.
  ~SiteMap();

  // When `enabled`, creates `fileName` anew and writes the head. A file that
  // cannot be created leaves the map closed, silently. When not enabled,
  // nothing happens and no file is touched.
  void Open(bool enabled, const std::string& fileName = kSiteMapName);

  // Begins the entry of a scanned document. `parent` is null for a document
  // without a parent; `firstInQueue` omits the "</OL>" that
  // closes the previous entry's list.
  void MapDocument(const MappedUrl& document, const MappedUrl* parent, bool firstInQueue);

  // One reference line of the current entry, labelled by `tagKind`
  // (TAG_IMAGE, TAG_SOUND, TAG_APPLET; any other kind is a link).
  void MapReference(int tagKind, const MappedUrl& reference);

  // Writes the foot and closes the file. Write errors are ignored.
  void Close();

  bool open() const { return file_.valid(); }

 private:
  // Text-mode output: each "\n" becomes CR LF.
  void Append(std::string_view text);
  // Host and path texts come from the network: markup characters are escaped.
  void AppendEscaped(std::string_view text);
  // "<host><path>" escaped: the anchor name and the "#" target of an entry.
  void AppendHostPath(std::string_view host, std::string_view path);
  // "scheme://" and the host and path, escaped.
  void AppendUrl(const MappedUrl& url);
  void FlushIfFull();
  void Flush();
  void Release();

  UniqueFd file_;
  std::string buffer_;
};

}  // namespace trawler
