// The HTML scanner: a stored document copied through the tag collector and
// replaced by the copy with its references handled.
#pragma once

#include <functional>
#include <ostream>
#include <string>
#include <string_view>

#include "base/legacy_texts.h"
#include "html/filters.h"
#include "html/scan_options.h"
#include "html/tags.h"
#include "urls/queue.h"

namespace trawler {

class LocalLinkIndex;

struct ScanEnv {
  const ScanOptions& options;
  UrlRegistry& urls;  // the queue, the registry and the current document
  ScanState& state;
  std::ostream& out;
  std::ostream& err;
  ReferenceMapper mapDocument;   // may be empty
  ReferenceMapper mapReference;  // may be empty
  // When given, links in one of this program's local forms that name a known
  // document are read back as that document's URL (a page kept from an
  // earlier run holds rewritten links).
  LocalLinkIndex* readBack = nullptr;
};

struct [[nodiscard]] ScanResult {
  bool ok = false;
  InternalCheck failedCheck = InternalCheck::kNone;  // a program error to report as an assertion
  // The rewritten page could not be stored: it was reported on `err` and the
  // stored document put back; its date is no longer to be trusted.
  bool writeFailed = false;
};

// Scans the current document's stored file `localFile` and replaces the file
// with the rewritten page, unless it is the same. On a write error the stored
// file is renamed back into place.
ScanResult ScanHtml(ScanEnv& env, const std::string& localFile);

// Scans a document just stored in `localFile` whose bytes are still in memory:
// the rewritten copy replaces the file in one write. On a write error the
// stored bytes are written back over it.
ScanResult ScanStoredCopy(ScanEnv& env, const std::string& localFile, std::string_view storedBytes);

// Scans a document whose body is in memory and not yet stored: `output` gets
// the page to store (the site map sees the document as ScanHtml shows it).
ScanResult ScanHeldBody(ScanEnv& env, std::string_view body, std::string& output);

// Scans a document held in memory: the copy loop alone, for tests and fuzzing.
ScanResult ScanText(ScanEnv& env, std::string_view input, std::string& output);

}  // namespace trawler
