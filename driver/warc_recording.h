// WARC: every exchange of the run, documents and robots.txt alike, kept as it
// went over the wire.
#pragma once

#include <string>
#include <string_view>

#include "driver/run_context.h"
#include "http/fetch.h"

namespace trawler {

// Opens the archive named by WARC; false (with the message on ctx.out) when
// its first file cannot be made.
bool OpenWarc(RunContext& ctx);


// Adds one exchange of `url` to the archive, when one is open and a request
// was sent. A write that fails is reported once and ends the archive.
void RecordExchange(RunContext& ctx, const std::string& url, ExchangeBytes&& exchange, const std::string& date);

// Writes what the archive still holds and closes it; a failure is reported.
void CloseWarc(RunContext& ctx);

}  // namespace trawler
