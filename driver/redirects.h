// Redirects followed (REDIRECTS above 0): the target of a redirect answer
// passes the rules of a followed link and is queued at the document's depth;
// a stub at the document's local name leads to the target's copy.
#pragma once

#include "driver/document_turn.h"
#include "driver/run_context.h"

namespace trawler {

enum class RedirectOutcome {
  kFollowed,     // the target is queued (now or before); the document is done
  kNotFollowed,  // refused, a loop or too many hops: logged, the document is done as moved
};

// Handles the redirect answer the turn's fetch found.
RedirectOutcome FollowRedirect(RunContext& ctx, DocumentTurn& turn);

}  // namespace trawler
