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

void SplitAnswer(std::string_view answer, std::string& head, std::string& body) {
  size_t from = 0;
  for (;;) {
    const size_t crlf = answer.find("\r\n\r\n", from);
    // A head of bare line feeds ends before any CRLF end: the body is not searched.
    const size_t lfInHead = answer.substr(from, crlf == std::string_view::npos ? crlf : crlf - from).find("\n\n");
    const size_t lf = lfInHead == std::string_view::npos ? lfInHead : from + lfInHead;
    if (crlf == std::string_view::npos && lf == std::string_view::npos) break;
    const size_t end = crlf < lf ? crlf + 4 : lf + 2;
    const StatusLine status = ParseStatusLine(answer.substr(from, end - from));
    if (!status.recognised || status.status >= 200 || status.status < 100) {
      head.assign(answer.substr(0, end));
      body.assign(answer.substr(end));
      return;
    }
    from = end;  // an interim answer: the final one follows
  }
  head.assign(answer);
  body.clear();
}

void RecordExchange(RunContext& ctx, const std::string& url, ExchangeBytes&& exchange, const std::string& date) {
  if (!ctx.warc || exchange.request.empty() || exchange.answer.empty()) return;
  WarcExchange record;
  record.targetUri = url;
  record.ipAddress = std::move(exchange.serverAddress);
  record.requestBytes = std::move(exchange.request);
  SplitAnswer(exchange.answer, record.responseHead, record.responseBody);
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
