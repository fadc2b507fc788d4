/*
 * Builds an HTML page in memory and writes it out in blocks. Open creates the file and queues the
 * head; after that each MapDocument starts an entry with its own nested list, and the MapReference
 * calls that follow fill that list until the next document closes it. Close adds the foot and lets
 * the file go. The valid descriptor is the only "open" state: without it the mapping calls and
 * Close do nothing, so callers needn't check whether Open succeeded.
 */
#include "sitemap/sitemap.h"

#include <fcntl.h>

#include "base/kinds.h"
#include "base/limits.h"

namespace trawler {
namespace {

constexpr std::string_view kHead =
    "<HTML>\n<TITLE>Trawler/2 generated site(s)-MAP</TITLE>\n<BODY><CENTER><H1>\n"
    "Trawler/2 version 1.5 generated site(s)-MAP</H1></CENTER><HR>\n<UL>";
constexpr std::string_view kFoot =
    "</UL><HR>\n<FONT SIZE=-2>Trawler/2 version 1.5\n Made by Trawler, the command-line grabber."
    "</FONT></BODY></HTML>";

std::string_view KindLabel(int tagKind) {
  switch (tagKind) {
    case TAG_IMAGE: return "  <LI> Image: ";
    case TAG_SOUND: return "  <LI> Sound: ";
    case TAG_APPLET: return "  <LI> Applet: ";
    default: return "  <LI> Link: ";
  }
}

}  // namespace

SiteMap::~SiteMap() { Release(); }

void SiteMap::Open(bool enabled, const std::string& fileName) {
  if (!enabled) return;
  // A map still open is written out first, so its pending text can't end up in the new file.
  Release();
  file_.reset(::open(fileName.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
  if (!open()) return;
  Append(kHead);
}

void SiteMap::MapDocument(const MappedUrl& document, const MappedUrl* parent, bool firstInQueue) {
  if (!open()) return;
  if (!firstInQueue) Append("</OL>");
  Append(" <LI><A Href=\"");
  AppendUrl(document);
  Append("\">&lt;Get it&gt;</A> <A NAME=\"");
  // Made by the same function as the "#" targets below, so a link and its anchor are escaped alike
  // and match.
  AppendHostPath(document.host, document.path);
  Append("\"><B>");
  AppendUrl(document);
  Append("</B></A>\n");
  if (parent != nullptr) {
    Append("  <br> First found by <A href=\"#");
    AppendHostPath(parent->host, parent->path);
    Append("\">");
    AppendUrl(*parent);
    Append("</A>\n");
  }
  Append("<OL>\n");
  // Checked only after a whole entry or reference, so the buffer may pass the limit by the length
  // of one.
  FlushIfFull();
}

void SiteMap::MapReference(int tagKind, const MappedUrl& reference) {
  if (!open()) return;
  Append(KindLabel(tagKind));
  Append("<A href=\"#");
  AppendHostPath(reference.host, reference.path);
  Append("\">");
  AppendUrl(reference);
  Append("</A>\n");
  FlushIfFull();
}

void SiteMap::Close() {
  if (!open()) return;
  Append(kFoot);
  Release();
}

void SiteMap::Append(std::string_view text) {
  for (char c : text) {
    if (c == '\n') buffer_ += '\r';
    buffer_ += c;
  }
}

void SiteMap::AppendEscaped(std::string_view text) {
  for (char c : text) {
    switch (c) {
      case '<': buffer_ += "&lt;"; break;
      case '>': buffer_ += "&gt;"; break;
      case '"': buffer_ += "&quot;"; break;
      case '&': buffer_ += "&amp;"; break;
      // This text bypasses Append, so the line end has to be converted here too.
      case '\n': buffer_ += "\r\n"; break;
      default: buffer_ += c;
    }
  }
}

void SiteMap::AppendHostPath(std::string_view host, std::string_view path) {
  AppendEscaped(host);
  AppendEscaped(path);
}

void SiteMap::AppendUrl(const MappedUrl& url) {
  Append(url.scheme);
  Append("://");
  AppendHostPath(url.host, url.path);
}

void SiteMap::FlushIfFull() {
  if (buffer_.size() >= kSiteMapFlushSize) Flush();
}

void SiteMap::Flush() {
  (void)WriteAll(file_.get(), buffer_);  // write errors are not reported; the rest is dropped
  buffer_.clear();
}

void SiteMap::Release() {
  // After Close the destructor comes through here again and must find nothing left to do.
  if (!open()) return;
  Flush();
  file_.reset();
}

}  // namespace trawler
