// What a stored document sets off: the change list in check-only mode,
// otherwise the LOG line and the DO command of its kind.
#pragma once

#include <optional>
#include <string>

#include "driver/document_turn.h"
#include "driver/run_context.h"

namespace trawler {

// The DO command for a document of `kind`: its own kind's, else DEF; nullptr
// for none (also when its own is "NOTHING").
const std::optional<std::string>* CommandFor(const DoCommands& commands, uint8_t kind);

void RunDocumentActions(RunContext& ctx, const DocumentTurn& turn);

}  // namespace trawler
