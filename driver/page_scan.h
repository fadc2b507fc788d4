// The scan of the current HTML document and the one write of a held page.
#pragma once

#include <string_view>

#include "driver/document_turn.h"
#include "driver/run_context.h"
#include "driver/termination.h"

namespace trawler {

// Which copy of the page the scan reads.
enum class PageCopy {
  kJustStored,          // the body this run fetched (held in memory, or in its file)
  kKeptFromEarlierRun,  // the stored file, whose links this program rewrote before
};

// Scans the current document, queues what its references lead to and stores
// the rewritten page. kStop after a failed internal check.
Flow ScanCurrentDocument(RunContext& ctx, DocumentTurn& turn, PageCopy copy);

// MODERN: rewrites the current document's stored stylesheet and queues its
// references as requisites. kStop after a failed internal check.
Flow ScanCurrentStyleSheet(RunContext& ctx, DocumentTurn& turn);

// Whether the current document is a stylesheet: by its Content-Type, or by a
// ".css" name.
bool IsStyleSheet(const DocumentTurn& turn);

// Stores the current document's held body as `page`, when it is held: the
// write that the fetch left to the scan. A failed write is reported and the
// document's date forgotten, as when the fetch itself fails to write.
void StoreHeldBody(RunContext& ctx, DocumentTurn& turn, std::string_view page);

// The stored copy is not what the date describes: the next run asks for the
// document unconditionally.
void ForgetCurrentDate(DocumentTurn& turn);

}  // namespace trawler
