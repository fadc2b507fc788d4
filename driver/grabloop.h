// The grab loop: passes over the queue, one fetch per pending document.
#pragma once

#include <string_view>

#include "driver/run_context.h"

namespace trawler {

// Whether a local file name names an HTML document: the text from its last
// "." begins with ".htm" or ".shtm", ignoring case.
bool IsHtmlByName(std::string_view localName);

// The error-log text of a document that failed.
std::string FailureText(const Node& node);

// The fetch of the current document over the network.
int FetchCurrentDocument(RunContext& ctx, std::string_view host, std::string_view target, int port, bool htmlByName);

// Stores the current document's held body as `page`, when it is held: the
// write that the fetch left to the scan. A failed write is reported and the
// document's date forgotten, as when the fetch itself fails to write.
void StoreHeldBody(RunContext& ctx, std::string_view page);

// Walks the queue for MAXTRIES passes and ends the run with the byte total.
void RunGrabLoop(RunContext& ctx);

}  // namespace trawler
