#include "driver/warc_recording.h"

#include <utility>

#include "driver/startup.h"
#include "http/headers.h"

namespace trawler {

bool OpenWarc(RunContext& ctx) {
  ctx.warc = std::make_unique<WarcWriterThread>();
  const uint64_t limit = static_cast<uint64_t>(ctx.settings.WARCMEGABYTES) * 1024 * 1024;
  std::string error;
  if (!ctx.warc->Open(*ctx.settings.WARC, limit, std::string("Trawler/") + kVersion, error)) {
    ctx.out << "! WARC: " << error << "\n";
    ctx.warc.reset();
    return false;
  }
  return true;
}

void RecordExchange(RunContext& ctx, const std::string& url, ExchangeBytes&& exchange, const std::string& date) {
  if (!ctx.warc || exchange.request.empty() || exchange.answer.empty()) return;
  WarcExchange record;
  record.targetUri = url;
  record.ipAddress = std::move(exchange.serverAddress);
  record.requestBytes = std::move(exchange.request);
  // A head that did not end is kept whole, with no body.
  const size_t headLength = exchange.headLength != 0 ? exchange.headLength : exchange.answer.size();
  record.responseHead = exchange.answer.substr(0, headLength);
  record.responseBody = exchange.answer.substr(headLength);
  record.chunked = exchange.chunked;
  record.notModified = ParseStatusLine(record.responseHead.substr(0, record.responseHead.find('\n'))).status == 304;
  record.truncated = exchange.cut;
  record.dateUtc = date;
  std::string error;
  if (!ctx.warc->Add(std::move(record), error)) {
    ctx.err << "! WARC: " << error << "\n";
    ctx.warc.reset();
  }
}

void CloseWarc(RunContext& ctx) {
  if (!ctx.warc) return;
  std::string error;
  if (!ctx.warc->Close(error)) ctx.err << "! WARC: " << error << "\n";
  ctx.warc.reset();
}

}  // namespace trawler
