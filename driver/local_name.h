// Where the current document is stored and where its request goes.
#pragma once

#include <string>
#include <string_view>

#include "driver/document_turn.h"
#include "driver/run_context.h"

namespace trawler {

// Whether a local file name names an HTML document: the text from its last
// "." begins with ".htm" or ".shtm", ignoring case.
bool IsHtmlByName(std::string_view localName);

// The local file name a document is stored under, before any directory is made.
std::string WantedLocalName(const Settings& s, const Node& node);

// A host named like the META file would turn it into a directory and stop every save.
bool TakesMetaFilePlace(const Settings& s, const std::string& wanted);

// Builds the turn's local name and whether it names HTML; false when the
// name is refused (with a message on the error stream).
bool PrepareLocalName(RunContext& ctx, DocumentTurn& turn);

// Where a document's request goes: to its host, or as an absolute URL to the
// proxy; an https document over TLS, through the proxy's tunnel when one is set.
FetchTarget TargetFor(const Settings& s, const Node& node, bool htmlByName);

// The document's META entry: the one it was queued with, else the first with its URL.
Meta* EntryOf(RunContext& ctx, const Node& node);

}  // namespace trawler
