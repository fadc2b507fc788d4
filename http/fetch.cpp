#include "http/fetch.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>

#include "base/chunked.h"
#include "base/dates.h"
#include "base/kinds.h"
#include "base/limits.h"
#include "base/signal_flag.h"
#include "base/text.h"
#include "http/answer_head.h"
#include "http/body_reader.h"
#include "http/content.h"
#include "http/dates.h"
#include "http/headers.h"
#include "http/socket.h"

namespace trawler {
namespace {

std::optional<std::string> ConditionalDate(const FetchRequest& request, const FetchTarget& t) {
  const FetchOptions& o = request.options;
  if (o.hasMetaFile && t.target != "/robots.txt" && (!t.htmlByName || o.revalidate) && !o.fetchAll &&
      request.knownDate != 0)
    return SecondsToDate(request.knownDate);
  return std::nullopt;
}

// The request FetchDocument sends for the target now, and the date it asks about.
std::string RequestNow(const FetchRequest& request, const FetchTarget& t, std::optional<std::string>& since) {
  since = ConditionalDate(request, t);
  return FormatRequest(request, t, since ? &*since : nullptr);
}

// The connection of this document's request sent ahead, when it is exactly
// the request this fetch would send; a different one is closed.
std::unique_ptr<Connection> TakeSentAhead(const FetchRequest& request, const FetchTarget& t, const std::string& bytes,
                                          bool& reused) {
  if (!request.window) return nullptr;
  std::optional<SentRequest> sent = request.window->Take(request.document);
  if (!sent || sent->place != PlaceOf(t) || sent->request != bytes) return nullptr;
  reused = sent->reused;
  return std::move(sent->conn);
}

// One fetch in progress: what it was asked, what it found so far, who hears of it.
struct Exchange {
  const FetchRequest& request;
  FetchOutcome& outcome;
  FetchListener& listener;

  void Tell(FetchNotice notice, std::string_view text = {}, int64_t number = 0) {
    listener.OnEvent(FetchEvent{notice, text, number});
  }
};

// Where and how a connection to the target is opened: plain, TLS, or TLS
// through the proxy's tunnel.
OpenPlan PlanFor(const FetchRequest& r, const FetchTarget& t) {
  OpenPlan plan{t.host, t.port, t.secure ? r.tls : nullptr, std::nullopt, r.options.connectTimeout,
                r.options.readTimeout};
  if (t.secure && !t.tunnelProxy.empty())
    plan.tunnel = TunnelPlan{t.tunnelProxy, t.tunnelProxyPort, r.options.proxyAuthorization};
  return plan;
}

// A secure target needs the run's TLS client, which may have failed to load.
bool CanOpen(const FetchRequest& r, const FetchTarget& t) { return !t.secure || r.tls; }

std::unique_ptr<Connection> OpenConnection(Exchange& x, const FetchTarget& t) {
  if (!CanOpen(x.request, t)) return nullptr;
  Connection::OpenResult opened = Connection::Open(PlanFor(x.request, t));
  if (opened.failure.certificateRefused) x.outcome.certificateRefused = true;
  if (std::optional<FetchEvent> said = EventOf(opened.failure)) x.listener.OnEvent(*said);
  return std::move(opened.connection);
}

void RecordDate(Exchange& x, std::string dateText) {
  NormalizeDate(dateText);
  x.outcome.dateChange = DateChange::kSet;
  x.outcome.date = DateToSeconds(dateText);
}

// The stored copy was cut: its date (from an earlier complete copy) no longer
// describes it, so the next run asks for the document unconditionally.
void ForgetDate(Exchange& x) {
  x.outcome.dateChange = DateChange::kForgotten;
  x.outcome.date = 0;
}

// What the exchange knows of the answer in hand.
struct Answer {
  HeaderList headers;
  int status = 0;
  bool persistent = false;  // an HTTP/1.1 answer on a kept-alive exchange, the connection not closed
  bool reusable = false;    // set when the answer was read to its end and the connection may carry the next
};

bool HeadRequest(const FetchRequest& r) { return r.checkOnly && r.headMode; }

BodyFraming FramingOfAnswer(const FetchRequest& r, const Answer& a) {
  return FramingOf(r.options.keepAlive, HeadRequest(r), a.status, a.headers);
}

std::string_view ContentEncodingOf(const HeaderList& headers) {
  const HeaderField* h = headers.Find("Content-Encoding");
  return h ? std::string_view(h->value) : std::string_view("identity");
}

// What a decoded body may hold: MAXFSIZE, or what MAXDL leaves of the run's
// bytes (`totalBefore`: counted before this body) when that is less; 0: no limit.
struct DecodedLimit {
  uint64_t bytes = 0;
  const char* name = "MAXFSIZE";
};

DecodedLimit DecodedLimitFor(const FetchOptions& o, int64_t totalBefore) {
  DecodedLimit limit;
  if (o.maxFileSize > 0) limit.bytes = static_cast<uint64_t>(o.maxFileSize);
  const int64_t left = o.maxDownload - totalBefore;
  if (o.maxDownload > 0 && (o.maxFileSize <= 0 || left < o.maxFileSize))
    limit = {static_cast<uint64_t>(std::max<int64_t>(left, 1)), "MAXDL"};  // a run already past it: 1
  return limit;
}

// With COMPRESS every body goes through the decoder, bounded by its limit.
BodyDecoding DecodingFor(const FetchOptions& o, const HeaderList& headers, const DecodedLimit& limit) {
  if (!o.compress) return {};
  const HeaderField* h = headers.Find("Content-Encoding");
  return BodyDecoding{true, h ? CodingOf(h->value) : ContentCoding::kIdentity, limit.bytes};
}

// The body of an answer that stores nothing is read and dropped, so that the
// kept connection can carry the next request, and so that the archive (WARC)
// keeps the answer as it came; one too large is not worth it, and its
// exchange says it was cut.
void DrainBody(Exchange& x, Connection& conn, Answer& a) {
  constexpr int64_t kMaxDrained = 256 * 1024;
  const bool archived = x.request.recordExchange;
  if (!a.persistent && !archived) return;
  int64_t drained = 0;
  const BodyOutcome body = ReadBody(conn, FramingOfAnswer(x.request, a), BodyDecoding{}, kSocketBufferSize,
                                    [&drained](std::string_view bytes) {
                                      drained += static_cast<int64_t>(bytes.size());
                                      return drained <= kMaxDrained;
                                    });
  a.reusable = a.persistent && body.end == BodyEnd::kComplete && body.reusable;
  if (archived && body.end == BodyEnd::kStopped) x.outcome.exchange.cut = true;
}

// The rest of an answer whose body is not stored, read only for the archive:
// without it the kept connection is given up as it always was.
void DrainForArchive(Exchange& x, Connection& conn, Answer& a) {
  if (x.request.recordExchange) DrainBody(x, conn, a);
}

// The first of Expires, Last-Modified and Date that has a value.
std::string DateOfAnswer(const HeaderList& headers) {
  for (const char* name : {"Expires", "Last-Modified", "Date"}) {
    const HeaderField* h = headers.Find(name);
    if (h && !h->value.empty()) return h->value.substr(0, kMaxDateText);
  }
  return "";
}

// The body of an answer to be stored, read into `file` (and into the copy
// kept of an HTML body) with its progress told.
class BodyStore {
 public:
  BodyStore(Exchange& x, OutputFile& file, BodyCopy* copy, int64_t announced)
      : x_(x), file_(file), copy_(copy), holding_(copy && copy->holdWrites), announced_(announced) {}

  bool operator()(std::string_view bytes) {
    received_ += static_cast<int64_t>(bytes.size());
    if (copy_ && copy_->bytes.size() + bytes.size() > kMaxHeldBody) {
      // Too large to keep: what was held is written, the rest as it comes.
      if (holding_ && !file_.WriteAll(copy_->bytes)) return !(writeError_ = true);
      holding_ = false;
      copy_->bytes.clear();
      copy_ = nullptr;
    }
    if (copy_) copy_->bytes.append(bytes);
    if (!holding_ && !file_.WriteAll(bytes)) return !(writeError_ = true);
    x_.listener.OnBodyProgress(received_, announced_);
    return true;
  }

  int64_t received() const { return received_; }
  bool writeError() const { return writeError_; }
  bool holding() const { return holding_; }
  BodyCopy* copy() const { return copy_; }

 private:
  Exchange& x_;
  OutputFile& file_;
  BodyCopy* copy_;
  bool holding_;
  int64_t announced_;
  int64_t received_ = 0;
  bool writeError_ = false;
};

// Counts the announced length against MAXDL: false when it passes the limit.
bool CountAnnounced(Exchange& x, const HeaderList& headers) {
  const HeaderField* h = headers.Find("Content-Length");
  if (!h) return true;
  // A negative length counts as none: it would shrink the run's total and slip past MAXDL.
  const int64_t length = ParseContentLength(h->value).announced;
  const int64_t before = x.request.byteTotal;
  const int64_t total = length > INT64_MAX - before ? INT64_MAX : before + length;
  x.outcome.length = length;
  x.outcome.announcedBytes = total;
  const int64_t limit = x.request.options.maxDownload;
  return limit == 0 || total <= limit;
}

// Reads the body of a stored answer into its local file.
FetchResult StoreBody(Exchange& x, const FetchTarget& t, Connection& conn, Answer& a, const std::string& dateText) {
  const FetchRequest& r = x.request;
  const FetchOptions& o = r.options;
  auto file = std::make_unique<OutputFile>(r.localFile);
  if (!file->ok()) {
    x.Tell(FetchNotice::kCannotCreate, r.localFile);
    return FetchResult::kFailed;
  }
  const uint8_t kind = x.outcome.kind;
  BodyCopy* copy = r.keepHtmlCopy && (t.htmlByName || kind == KIND_HTML) ? &x.outcome.body : nullptr;
  if (copy) copy->holdWrites = r.holdHtmlWrites;
  auto writeFailed = [&x, &r] {
    x.Tell(FetchNotice::kWriteFailed, r.localFile);
    ForgetDate(x);
    return FetchResult::kWriteError;
  };
  const DecodedLimit limit = DecodedLimitFor(o, r.byteTotal);
  const BodyDecoding decoding = DecodingFor(o, a.headers, limit);
  // Decoded bytes have no announced length to count against.
  const bool counted = x.outcome.length != 0 && (!decoding.active || decoding.coding == ContentCoding::kIdentity);
  BodyStore store(x, *file, copy, counted ? x.outcome.length : 0);
  const BodyOutcome body = ReadBody(conn, FramingOfAnswer(r, a), decoding, kBodyBlockSize, std::ref(store));
  copy = store.copy();
  if (store.writeError()) return writeFailed();
  if (body.end == BodyEnd::kUndecodable || body.end == BodyEnd::kTooLarge) {
    // No copy at all rather than a cut or garbled one.
    file->Close();
    ::unlink(r.localFile.c_str());
    ForgetDate(x);
    if (copy) copy->bytes.clear();
    if (body.end == BodyEnd::kTooLarge) {
      if (r.recordExchange) x.outcome.exchange.cut = true;
      x.Tell(FetchNotice::kDecodedOverLimit, limit.name);
      return FetchResult::kLimit;
    }
    const std::string what = Concat({ContentEncodingOf(a.headers), "): ", body.reason});
    x.Tell(FetchNotice::kUndecodable, what);
    return FetchResult::kFailed;
  }
  const bool readFailed = body.end != BodyEnd::kComplete;
  if (readFailed) x.Tell(FetchNotice::kBodyCut);
  // A failed read keeps what came, as the file would have had it.
  if (store.holding() && readFailed && !file->WriteAll(copy->bytes)) return writeFailed();
  if (store.holding() && !readFailed && store.received() != 0)
    copy->heldFile = std::move(file);
  else
    file->Close();
  x.Tell(FetchNotice::kBodyEnded);
  if (store.received() == 0) {
    x.Tell(FetchNotice::kClosedInstead);
    ::unlink(r.localFile.c_str());
    ForgetDate(x);  // the stored copy is gone with it
    return FetchResult::kFailed;
  }
  if (readFailed) {
    ForgetDate(x);
    return FetchResult::kFailed;
  }
  a.reusable = a.persistent && body.reusable;
  if (t.target != "/robots.txt" && !dateText.empty()) RecordDate(x, dateText);
  if (copy) copy->complete = true;
  x.Tell(FetchNotice::kStored);
  return kind == KIND_HTML && !t.htmlByName ? FetchResult::kOkHtmlByType : FetchResult::kOk;
}

// The body stage: date, length and limit, kind and its filters, the body.
FetchResult ReceiveBody(Exchange& x, const FetchTarget& t, Connection& conn, Answer& a) {
  const FetchRequest& r = x.request;
  const HeaderList& headers = a.headers;
  const std::string dateText = DateOfAnswer(headers);
  if (!CountAnnounced(x, headers)) {
    x.Tell(FetchNotice::kAnnouncedOverLimit);
    DrainForArchive(x, conn, a);
    return FetchResult::kLimit;
  }
  const HeaderField* type = headers.Find("Content-Type");
  const uint8_t kind = ClassifyContentType(type ? std::string_view(type->value) : std::string_view(), type != nullptr);
  x.outcome.kind = kind;
  x.outcome.styleSheet = type && StartsWithNoCase(SkipWhite(type->value), "text/css");
  if (KindRefused(r.options.refusedKinds, kind)) {
    DrainForArchive(x, conn, a);
    return FetchResult::kSkipped;
  }
  if (r.checkOnly) {
    if (r.recordExchange) {
      DrainBody(x, conn, a);
    } else {
      a.reusable = a.persistent && FramingOfAnswer(r, a).kind == BodyFraming::Kind::kNone && conn.Buffered().empty();
    }
    return FetchResult::kOk;
  }
  return StoreBody(x, t, conn, a, dateText);
}

// Feeds the head reader what the connection receives until it stops; only
// what it consumed is taken off the connection.
void ReadHead(Connection& conn, AnswerHead& head) {
  while (head.state() == AnswerHead::State::kMore) {
    const std::string_view buffered = conn.Buffered();
    if (!buffered.empty()) {
      conn.Consume(head.Feed(buffered));
      continue;
    }
    const int64_t received = conn.FillBuffer(/*tellErrors=*/true);
    if (received < 0) head.Fail();
    if (received == 0) head.End();
  }
}

// The header block after the status line: true when it was read to its end.
bool ReadHeaderBlock(Connection& conn, AnswerHead& head, Exchange& x, Answer& a) {
  head.ReadHeaders();
  ReadHead(conn, head);
  if (head.state() != AnswerHead::State::kComplete) return false;
  a.headers = head.TakeHeaders();
  a.persistent = x.request.options.keepAlive && StaysOpen(head.statusLine(), a.headers);
  if (x.request.recordExchange) {
    // Where the body begins, and whether its chunks are taken off for the archive's payload.
    x.outcome.exchange.headLength = head.consumed();
    const HeaderField* coding = a.headers.Find("Transfer-Encoding");
    x.outcome.exchange.chunked = coding && LastCodingIsChunked(coding->value);
  }
  return true;
}

bool IsRedirectStatus(int status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

FetchResult SettleStatus(Exchange& x, const FetchTarget& t, Connection& conn, Answer& a, bool conditional) {
  const FetchOptions& o = x.request.options;
  const HeaderList& headers = a.headers;
  const int status = a.status;
  if (status == 304 || (status == 401 && o.unauthorizedIsUnchanged && conditional)) {
    x.Tell(FetchNotice::kNotModified);
    DrainBody(x, conn, a);
    return FetchResult::kNotModified;
  }
  if (status == 401) {
    const HeaderField* challenge = headers.Find("WWW-Authenticate");
    if (challenge) {
      if (std::optional<std::string> realm = BasicRealm(challenge->value)) {
        x.outcome.realm = realm->substr(0, kMaxRealmName);
        x.Tell(FetchNotice::kAuthorizationFailed, *x.outcome.realm);
      }
    }
    DrainBody(x, conn, a);
    return FetchResult::kAuthRequired;
  }
  if (o.followRedirects && IsRedirectStatus(status)) {
    if (const HeaderField* location = headers.Find("Location")) {
      x.outcome.redirect = RedirectAnswer{status, location->value, true};
      DrainBody(x, conn, a);
      return FetchResult::kMoved;
    }
  }
  if (status == 301 || status == 302) {
    if (const HeaderField* location = headers.Find("Location")) {
      x.outcome.redirect = RedirectAnswer{status, location->value};
      x.Tell(FetchNotice::kMoved, location->value, status);
    }
    DrainBody(x, conn, a);
    return FetchResult::kMoved;
  }
  return ReceiveBody(x, t, conn, a);
}

// The answer to a request sent: status line, headers, then what the status
// asks for. On a kept-alive exchange interim (1xx) answers are skipped.
FetchResult ReceiveAnswer(Exchange& x, const FetchTarget& t, Connection& conn, bool conditional, Answer& a) {
  const FetchOptions& o = x.request.options;
  if (!conn.Wait(o.connectTimeout)) {
    x.Tell(FetchNotice::kTimeout);
    return FetchResult::kFailed;
  }
  AnswerHead head(AnswerHead::Options{.skipInterim = o.keepAlive, .stopAfterStatus = true});
  ReadHead(conn, head);
  if (head.state() != AnswerHead::State::kStatusRead) {
    x.Tell(FetchNotice::kNoAnswer);
    return FetchResult::kFailed;
  }
  const AnswerStatus& status = head.status();
  if (status.recognised) {
    if (!status.majorIsOne) {
      x.Tell(FetchNotice::kUnknownHttp);
      return FetchResult::kFailed;
    }
    a.status = status.status;
    x.outcome.statusText = status.rest;
    x.Tell(FetchNotice::kStatus, status.rest);
    if (a.status < 200 || a.status > 401) {
      // Read on when the connection is kept, or the archive keeps the answer.
      if ((o.keepAlive || x.request.recordExchange) && ReadHeaderBlock(conn, head, x, a)) DrainBody(x, conn, a);
      return FetchResult::kFailed;
    }
  }  // any other first line is dropped and the answer read as a 200
  if (!ReadHeaderBlock(conn, head, x, a)) {
    x.Tell(head.state() == AnswerHead::State::kTooLarge ? FetchNotice::kHeadersTooLarge : FetchNotice::kNoHeaders);
    return FetchResult::kFailed;
  }
  return SettleStatus(x, t, conn, a, conditional);
}

// The connection that carries the request: the one it was sent ahead on, a
// kept one, or a new one; nullptr (with its events told) when none does.
std::unique_ptr<Connection> ConnectionFor(Exchange& x, const FetchTarget& t, const std::string& request,
                                          bool& failed) {
  const FetchRequest& r = x.request;
  bool reused = false;
  std::unique_ptr<Connection> conn = TakeSentAhead(r, t, request, reused);
  // A request sent ahead on a connection still opening: what failed there is
  // tried again below, with its events.
  if (conn && conn->opening() && !conn->FinishOpening()) conn.reset();
  if (!conn && r.pool) {
    conn = r.pool->Take(PlaceOf(t));
    reused = conn != nullptr;
    // A kept connection that cannot take the request is given up for a fresh one.
    if (conn && conn->Write(request) != 0) conn.reset();
  }
  // The server may close a kept connection at any time before it answers: the
  // request is then sent once more on a fresh one.
  if (conn && reused) {
    if (!conn->Wait(r.options.connectTimeout)) {
      x.Tell(FetchNotice::kTimeout);
      failed = true;
      return nullptr;
    }
    if (conn->FillBuffer() <= 0) conn.reset();
  }
  if (conn) return conn;
  conn = OpenConnection(x, t);
  if (!conn) {
    x.Tell(FetchNotice::kNoConnection, t.host, t.port);
    failed = true;
    return nullptr;
  }
  // One write for the whole request: separate small writes would wait on
  // delayed acknowledgements.
  if (conn->Write(request) != 0) {
    x.Tell(FetchNotice::kSendFailed);
    failed = true;
    return nullptr;
  }
  return conn;
}

}  // namespace

std::string FormatRequest(const FetchRequest& r, const FetchTarget& t, const std::string* ifModifiedSince) {
  const Node& doc = r.document;
  std::string request = r.checkOnly && r.headMode ? "HEAD " : "GET ";
  request += t.target;
  request += r.options.keepAlive ? " HTTP/1.1\r\nHost: " : " HTTP/1.0\r\nHost: ";
  request += doc.host;
  if (doc.port != DefaultPort(doc.scheme)) {
    request += ':';
    request += std::to_string(doc.port);
  }
  request += "\r\nUser-Agent: ";
  request += UserAgent(r.options.userAgent);
  request +=
      "\r\nAccept: text/*\r\nAccept: image/gif\r\nAccept: image/jpeg\r\nAccept: image/*\r\nAccept: "
      "audio/basic\r\nAccept: audio/*\r\nAccept: www/unknown\r\n";
  if (r.options.compress) request += "Accept-Encoding: gzip, deflate, br\r\n";
  if (ifModifiedSince) request += "If-Modified-Since: " + *ifModifiedSince + "\r\n";
  if (r.options.proxyAuthorization && t.viaProxy)
    request += "Proxy-Authorization: Basic " + *r.options.proxyAuthorization + "\r\n";
  if (r.credentials) request += "Authorization: Basic " + *r.credentials + "\r\n";
  request += "\r\n";
  return request;
}

bool BodyCopy::WriteHeld(std::string_view page) {
  if (!heldFile) return true;
  const bool written = heldFile->WriteAll(page);
  heldFile.reset();
  return written;
}

std::string PlaceOf(const FetchTarget& t) {
  return Concat({t.secure ? "https " : "http ", t.host, " ", std::to_string(t.port), " ", t.tunnelProxy, " ",
                 std::to_string(t.tunnelProxyPort)});
}

void RecordInDocument(const FetchOutcome& outcome, Node& document, Meta* meta) {
  document.kind = outcome.kind;
  document.length = outcome.length;
  if (outcome.dateChange == DateChange::kKept) return;
  document.lastModified = outcome.date;
  if (meta) meta->lastModified = outcome.date;
}

std::optional<SentRequest> SendAhead(const FetchRequest& r, const FetchTarget& t) {
  std::optional<std::string> since;
  SentRequest sent{RequestNow(r, t, since), nullptr, &r.document, false, 0, PlaceOf(t)};
  if (r.pool) sent.conn = r.pool->Take(sent.place);
  sent.reused = sent.conn != nullptr;
  if (sent.conn) {
    if (sent.conn->Write(sent.request) != 0) return std::nullopt;
    return sent;
  }
  // A new connection is opened without waiting; its request goes out once it is open.
  if (!CanOpen(r, t)) return std::nullopt;
  sent.conn = Connection::Start(PlanFor(r, t), sent.request).connection;
  if (!sent.conn || !sent.conn->Advance()) return std::nullopt;
  return sent;
}

FetchOutcome FetchDocument(const FetchRequest& r, const FetchTarget& t) {
  const FetchOptions& o = r.options;
  const auto start = std::chrono::steady_clock::now();
  FetchOutcome outcome;
  Exchange x{r, outcome, r.listener ? *r.listener : QuietListener()};

  std::optional<std::string> since;
  const std::string request = RequestNow(r, t, since);
  bool failed = false;
  std::unique_ptr<Connection> conn = ConnectionFor(x, t, request, failed);
  if (failed) return outcome;
  conn->OnReceiveError([&x](int error) { x.Tell(FetchNotice::kReceiveError, {}, error); });
  if (r.recordExchange) {
    outcome.exchange.request = request;
    outcome.exchange.serverAddress = conn->peerAddress();
    conn->TapInto(&outcome.exchange.answer);
  }
  if (since) x.Tell(FetchNotice::kConditional, *since);
  if (o.deadlineSeconds > 0) conn->SetDeadline(start + std::chrono::seconds(o.deadlineSeconds));
  Answer answer;
  outcome.result = ReceiveAnswer(x, t, *conn, since.has_value(), answer);
  if (IsFailure(outcome.result) && o.deadlineSeconds > 0 && conn->DeadlinePassed())
    x.Tell(FetchNotice::kDeadlinePassed, {}, o.deadlineSeconds);
  conn->TapInto(nullptr);
  conn->OnReceiveError(nullptr);
  if (r.pool && answer.reusable && conn->live() && !SignalPending()) r.pool->Keep(PlaceOf(t), std::move(conn));
  return outcome;
}

}  // namespace trawler
