#include "http/fetch.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>
#include <memory>
#include <optional>

#include "base/dates.h"
#include "base/kinds.h"
#include "base/limits.h"
#include "base/signal_flag.h"
#include "base/text.h"
#include "http/answer_extent.h"
#include "http/body_reader.h"
#include "http/content.h"
#include "http/dates.h"
#include "http/headers.h"
#include "http/socket.h"

namespace trawler {
namespace {

std::optional<std::string> SinceDate(const Meta* meta) {
  if (!meta || meta->lastModified == 0) return std::nullopt;
  return SecondsToDate(meta->lastModified);
}

std::optional<std::string> ConditionalDate(const FetchEnv& env, const FetchTarget& t) {
  const FetchOptions& o = env.options;
  if (o.hasMetaFile && t.target != "/robots.txt" && (!t.htmlByName || o.revalidate) && !o.fetchAll)
    return SinceDate(env.meta);
  return std::nullopt;
}

// The request FetchDocument sends for the target now, and the date it asks about.
std::string RequestNow(const FetchEnv& env, const FetchTarget& t, std::optional<std::string>& since) {
  since = ConditionalDate(env, t);
  return FormatRequest(env, t, since ? &*since : nullptr);
}

// The connection of this document's request sent ahead, when it is exactly
// the request this fetch would send; a different one is closed.
std::unique_ptr<Connection> TakeSentAhead(FetchEnv& env, const FetchTarget& t, const std::string& request,
                                          bool& reused) {
  if (!env.sentAhead) return nullptr;
  std::deque<SentRequest>& window = *env.sentAhead;
  for (auto it = window.begin(); it != window.end(); ++it) {
    if (it->document != &env.document) continue;
    SentRequest sent = std::move(*it);
    window.erase(it);
    if (sent.place != PlaceOf(t) || sent.request != request) return nullptr;
    reused = sent.reused;
    return std::move(sent.conn);
  }
  return nullptr;
}

// A connection to the target: plain, TLS, or TLS through the proxy's tunnel.
std::unique_ptr<Connection> OpenConnection(const FetchEnv& env, const FetchTarget& t, std::ostream& out) {
  const FetchOptions& o = env.options;
  if (!t.secure) return Connection::Open(t.host, t.port, o.connectTimeout, o.readTimeout, out);
  if (!env.tls) return nullptr;
  if (!t.tunnelProxy.empty())
    return Connection::OpenTunnel(t.tunnelProxy, t.tunnelProxyPort, t.host, t.port, o.proxyAuthorization,
                                  o.connectTimeout, o.readTimeout, out, *env.tls);
  return Connection::Open(t.host, t.port, o.connectTimeout, o.readTimeout, out, env.tls);
}

void RecordDate(FetchEnv& env, std::string dateText) {
  NormalizeDate(dateText);
  int32_t seconds = DateToSeconds(dateText);
  if (env.meta) env.meta->lastModified = seconds;
  env.document.lastModified = seconds;
}

// The stored copy was cut: its date (from an earlier complete copy) no longer
// describes it, so the next run asks for the document unconditionally.
void ForgetDate(FetchEnv& env) {
  if (env.meta) env.meta->lastModified = 0;
  env.document.lastModified = 0;
}

// What the exchange knows of the answer in hand.
struct Answer {
  HeaderList headers;
  int status = 0;
  bool persistent = false;  // an HTTP/1.1 answer on a kept-alive exchange, the connection not closed
  bool reusable = false;    // set when the answer was read to its end and the connection may carry the next
};

bool HeadRequest(const FetchEnv& env) { return env.checkOnly && env.headMode; }

BodyFraming FramingOfAnswer(const FetchEnv& env, const Answer& a) {
  const HeaderField* encoding = a.headers.Find("Transfer-Encoding");
  const HeaderField* length = a.headers.Find("Content-Length");
  return FramingOf(env.options.keepAlive, HeadRequest(env), a.status, encoding ? &encoding->value : nullptr,
                   length ? &length->value : nullptr);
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
void DrainBody(const FetchEnv& env, Connection& conn, Answer& a) {
  constexpr int64_t kMaxDrained = 256 * 1024;
  if (!a.persistent && !env.exchange) return;
  int64_t drained = 0;
  const BodyOutcome body =
      ReadBody(conn, FramingOfAnswer(env, a), BodyDecoding{}, kSocketBufferSize, [&drained](std::string_view bytes) {
        drained += static_cast<int64_t>(bytes.size());
        return drained <= kMaxDrained;
      });
  a.reusable = a.persistent && body.end == BodyEnd::kComplete && body.reusable;
  if (env.exchange && body.end == BodyEnd::kStopped) env.exchange->cut = true;
}

// The rest of an answer whose body is not stored, read only for the archive:
// without it the kept connection is given up as it always was.
void DrainForArchive(const FetchEnv& env, Connection& conn, Answer& a) {
  if (env.exchange) DrainBody(env, conn, a);
}

// The body stage: date, length and limit, kind and its filters, the body.
FetchResult ReceiveBody(FetchEnv& env, const FetchTarget& t, Connection& conn, Answer& a) {
  const FetchOptions& o = env.options;
  const HeaderList& headers = a.headers;
  std::string dateText;
  for (const char* name : {"Expires", "Last-Modified", "Date"}) {
    const HeaderField* h = headers.Find(name);
    if (h && !h->value.empty()) {
      dateText = h->value.substr(0, kMaxDateText);
      break;
    }
  }

  const int64_t totalBefore = env.byteTotal;
  env.document.length = 0;
  if (const HeaderField* h = headers.Find("Content-Length")) {
    // A negative length would shrink the run's total and slip past MAXDL.
    int64_t length = std::max<int64_t>(0, ParseLeadingInt(h->value));
    env.document.length = length;
    env.byteTotal = length > INT64_MAX - env.byteTotal ? INT64_MAX : env.byteTotal + length;
    if (o.maxDownload != 0 && env.byteTotal > o.maxDownload) {
      env.out << "! MAXDL exceeded\n";
      DrainForArchive(env, conn, a);
      return FetchResult::kLimit;
    }
  }

  const HeaderField* type = headers.Find("Content-Type");
  uint8_t kind = ClassifyContentType(type ? std::string_view(type->value) : std::string_view(), type != nullptr);
  env.document.kind = kind;
  if (env.styleSheet) *env.styleSheet = type && StartsWithNoCase(SkipWhite(type->value), "text/css");
  if (KindRefused(o.refusedKinds, kind)) {
    DrainForArchive(env, conn, a);
    return FetchResult::kSkipped;
  }
  const BodyFraming framing = FramingOfAnswer(env, a);
  if (env.checkOnly) {
    if (env.exchange) {
      DrainBody(env, conn, a);
    } else {
      a.reusable = a.persistent && framing.kind == BodyFraming::Kind::kNone && conn.Buffered().empty();
    }
    return FetchResult::kOk;
  }

  auto file = std::make_unique<OutputFile>(env.localFile);
  if (!file->ok()) {
    env.out << "! Couldn't create " << env.localFile << "\n";
    return FetchResult::kFailed;
  }
  BodyCopy* copy = env.bodyCopy && (t.htmlByName || kind == KIND_HTML) ? env.bodyCopy : nullptr;
  bool holding = copy && copy->holdWrites;
  if (copy) {
    copy->bytes.clear();
    copy->complete = false;
    copy->heldFile.reset();
  }
  auto writeFailed = [&env] {
    env.err << "\n! Couldn't write to file '" << env.localFile << "'";
    ForgetDate(env);
    return FetchResult::kWriteError;
  };
  const DecodedLimit limit = DecodedLimitFor(o, totalBefore);
  const BodyDecoding decoding = DecodingFor(o, headers, limit);
  // Decoded bytes have no announced length to count against.
  const bool announced = env.document.length != 0 && (!decoding.active || decoding.coding == ContentCoding::kIdentity);
  int64_t received = 0;
  bool writeError = false;
  auto onBlock = [&](std::string_view bytes) {
    received += static_cast<int64_t>(bytes.size());
    if (copy && copy->bytes.size() + bytes.size() > kMaxHeldBody) {
      // Too large to keep: what was held is written, the rest as it comes.
      if (holding && !file->WriteAll(copy->bytes)) return !(writeError = true);
      holding = false;
      copy->bytes.clear();
      copy = nullptr;
    }
    if (copy) copy->bytes.append(bytes);
    if (!holding && !file->WriteAll(bytes)) return !(writeError = true);
    if (announced)
      env.out << "\rLoaded " << received << " of " << env.document.length << '.';
    else
      env.out << "\rLoaded " << received << " bytes.";
    return true;
  };
  const BodyOutcome body = ReadBody(conn, framing, decoding, kBodyBlockSize, onBlock);
  if (writeError) return writeFailed();
  if (body.end == BodyEnd::kUndecodable || body.end == BodyEnd::kTooLarge) {
    // No copy at all rather than a cut or garbled one.
    file->Close();
    ::unlink(env.localFile.c_str());
    ForgetDate(env);
    if (copy) copy->bytes.clear();
    if (body.end == BodyEnd::kTooLarge) {
      if (env.exchange) env.exchange->cut = true;
      env.out << "\n! " << limit.name << " exceeded\n";
      return FetchResult::kLimit;
    }
    env.out << "\n! Couldn't decode the body (" << ContentEncodingOf(headers) << "): " << body.reason << "\n";
    return FetchResult::kFailed;
  }
  const bool readFailed = body.end != BodyEnd::kComplete;
  if (readFailed) env.out << "\n! Couldn't read body\n\n";
  // A failed read keeps what came, as the file would have had it.
  if (holding && readFailed && !file->WriteAll(copy->bytes)) return writeFailed();
  if (holding && !readFailed && received != 0)
    copy->heldFile = std::move(file);
  else
    file->Close();
  env.out << '\n';
  if (received == 0) {
    env.out << "The server was about to send the document,\nbut it closed the connection instead.\n\n";
    ::unlink(env.localFile.c_str());
    ForgetDate(env);  // the stored copy is gone with it
    return FetchResult::kFailed;
  }
  if (readFailed) {
    ForgetDate(env);
    return FetchResult::kFailed;
  }
  a.reusable = a.persistent && body.reusable;
  if (t.target != "/robots.txt" && !dateText.empty()) RecordDate(env, dateText);
  if (copy) copy->complete = true;
  env.out << "Done.\n\n";
  return kind == KIND_HTML && !t.htmlByName ? FetchResult::kOkHtmlByType : FetchResult::kOk;
}

enum class HeaderBlock { kRead, kLineMissing, kTooLarge };

// Reads the header block into `headers` (none: dropped).
HeaderBlock ReadHeaderBlock(Connection& conn, HeaderList* headers) {
  std::string line, name, value;
  size_t total = 0;
  for (;;) {
    if (conn.Gets(line, kResponseLineSize) != 0) return HeaderBlock::kLineMissing;
    total += line.size() + 1;
    if (total > kMaxHeaderBytes) return HeaderBlock::kTooLarge;
    const HeaderLine kind = ParseHeaderLine(line, name, value);
    if (kind == HeaderLine::kEnd) break;
    if (kind == HeaderLine::kField && headers) headers->Add(std::move(name), std::move(value));
  }
  if (headers) headers->TrimValues();
  return HeaderBlock::kRead;
}

// The header block with its messages; false when it could not be read.
bool ReadHeaders(FetchEnv& env, Connection& conn, HeaderList& headers) {
  switch (ReadHeaderBlock(conn, &headers)) {
    case HeaderBlock::kRead: return true;
    case HeaderBlock::kLineMissing: env.out << "No data?!\n\n"; return false;
    case HeaderBlock::kTooLarge: env.out << "! Header block too large\n"; return false;
  }
  return false;
}

bool IsRedirectStatus(int status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

FetchResult SettleStatus(FetchEnv& env, const FetchTarget& t, Connection& conn, Answer& a, bool conditional) {
  const Node& doc = env.document;
  const HeaderList& headers = a.headers;
  const int status = a.status;
  if (status == 304 || (status == 401 && env.options.unauthorizedIsUnchanged && conditional)) {
    env.out << "Not modified, skip.\n";
    DrainBody(env, conn, a);
    return FetchResult::kNotModified;
  }
  if (status == 401) {
    const HeaderField* challenge = headers.Find("WWW-Authenticate");
    if (challenge) {
      if (std::optional<std::string> realm = BasicRealm(challenge->value)) {
        env.realmName = realm->substr(0, kMaxRealmName);
        if (env.logError)
          env.logError(Concat({"! Authorization failed: ", SchemeName(doc.scheme), "://", doc.host, doc.path,
                               "\nTry insert into your config file: REALM ", doc.host, " \"", env.realmName, "\" "}));
      }
    }
    DrainBody(env, conn, a);
    return FetchResult::kAuthRequired;
  }
  if (env.options.followRedirects && env.redirect && IsRedirectStatus(status)) {
    if (const HeaderField* location = headers.Find("Location")) {
      *env.redirect = RedirectAnswer{status, location->value, true};
      DrainBody(env, conn, a);
      return FetchResult::kMoved;
    }
  }
  if (status == 301 || status == 302) {
    const HeaderField* location = headers.Find("Location");
    if (location && env.redirect) *env.redirect = RedirectAnswer{status, location->value};
    if (location && env.logError)
      env.logError(Concat({SchemeName(doc.scheme), "://", doc.host, doc.path, " is moved ",
                           status == 301 ? "permanently" : "temporarily", " to:\n", location->value, "\n"}));
    DrainBody(env, conn, a);
    return FetchResult::kMoved;
  }
  return ReceiveBody(env, t, conn, a);
}

// The answer to a request sent: status line, headers, then what the status
// asks for. On a kept-alive exchange interim (1xx) answers are skipped.
FetchResult ReceiveAnswer(FetchEnv& env, const FetchTarget& t, Connection& conn, bool conditional, Answer& a) {
  if (!conn.Wait(env.options.connectTimeout)) {
    env.out << "Timeout.\n";
    return FetchResult::kFailed;
  }
  std::string line;
  StatusLine statusLine;
  for (;;) {
    if (conn.Gets(line, kResponseLineSize) != 0) {
      env.out << "No answer.\n";
      return FetchResult::kFailed;
    }
    statusLine = ParseStatusLine(line);
    if (!env.options.keepAlive || !statusLine.recognised || !statusLine.majorIsOne || statusLine.status >= 200 ||
        statusLine.status < 100)
      break;
    if (ReadHeaderBlock(conn, nullptr) != HeaderBlock::kRead) {
      env.out << "No answer.\n";
      return FetchResult::kFailed;
    }
  }
  if (statusLine.recognised) {
    if (!statusLine.majorIsOne) {
      env.out << "! Unknown HTTP\n\n";
      return FetchResult::kFailed;
    }
    a.status = statusLine.status;
    env.out << "Resp: " << statusLine.rest << "\n";
    if (env.statusText) *env.statusText = statusLine.rest;
    if (a.status < 200 || a.status > 401) {
      // Read on when the connection is kept, or the archive keeps the answer.
      if ((env.options.keepAlive || env.exchange) && ReadHeaderBlock(conn, &a.headers) == HeaderBlock::kRead) {
        a.persistent = env.options.keepAlive && StaysOpen(line, a.headers);
        DrainBody(env, conn, a);
      }
      return FetchResult::kFailed;
    }
  }  // any other first line is dropped and the answer read as a 200
  if (!ReadHeaders(env, conn, a.headers)) return FetchResult::kFailed;
  a.persistent = env.options.keepAlive && StaysOpen(line, a.headers);
  return SettleStatus(env, t, conn, a, conditional);
}

}  // namespace

std::string FormatRequest(const FetchEnv& env, const FetchTarget& t, const std::string* ifModifiedSince) {
  const Node& doc = env.document;
  std::string request = env.checkOnly && env.headMode ? "HEAD " : "GET ";
  request += t.target;
  request += env.options.keepAlive ? " HTTP/1.1\r\nHost: " : " HTTP/1.0\r\nHost: ";
  request += doc.host;
  if (doc.port != DefaultPort(doc.scheme)) {
    request += ':';
    request += std::to_string(doc.port);
  }
  request += "\r\nUser-Agent: ";
  request += UserAgent(env.options.userAgent);
  request +=
      "\r\nAccept: text/*\r\nAccept: image/gif\r\nAccept: image/jpeg\r\nAccept: image/*\r\nAccept: "
      "audio/basic\r\nAccept: audio/*\r\nAccept: www/unknown\r\n";
  if (env.options.compress) request += "Accept-Encoding: gzip, deflate, br\r\n";
  if (ifModifiedSince) request += "If-Modified-Since: " + *ifModifiedSince + "\r\n";
  if (env.options.proxyAuthorization && t.viaProxy)
    request += "Proxy-Authorization: Basic " + *env.options.proxyAuthorization + "\r\n";
  if (env.credentials) request += "Authorization: Basic " + *env.credentials + "\r\n";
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

std::optional<SentRequest> SendAhead(const FetchEnv& env, const FetchTarget& t) {
  std::optional<std::string> since;
  SentRequest sent{RequestNow(env, t, since), nullptr, &env.document, false, 0, PlaceOf(t)};
  if (env.pool) sent.conn = env.pool->Take(sent.place);
  sent.reused = sent.conn != nullptr;
  // A new connection is opened without waiting; its request goes out once it is connected.
  if (!sent.conn && t.tunnelProxy.empty() && (!t.secure || env.tls)) {
    sent.conn = Connection::StartOpening(t.host, t.port, env.options.connectTimeout, env.options.readTimeout,
                                         t.secure ? env.tls : nullptr, sent.request);
    if (!sent.conn || !sent.conn->Advance()) return std::nullopt;
    return sent;
  }
  if (!sent.conn) sent.conn = OpenConnection(env, t, DiscardStream());
  if (!sent.conn || sent.conn->Write(sent.request) != 0) return std::nullopt;
  return sent;
}

void TendSentRequests(std::deque<SentRequest>& window, ConnectionPool* pool, size_t bytesBound) {
  // One answer may take a quarter of the bound; a larger one waits in its connection.
  const size_t answerLimit = std::max<size_t>(bytesBound / 4, kSocketBufferSize);
  size_t held = 0;
  for (SentRequest& sent : window) {
    if (!sent.conn) continue;
    if (!pool) {
      (void)sent.conn->Advance();
      continue;
    }
    if (sent.answered) {
      held += sent.conn->Buffered().size();
      continue;
    }
    if (held >= bytesBound) break;
    const size_t buffered = sent.conn->ReceiveAvailable(std::min(answerLimit, bytesBound - held));
    // Nothing new since the last look: the answer is no nearer its end.
    if (buffered == 0 || buffered == sent.measured) continue;
    sent.measured = buffered;
    const AnswerExtent extent = MeasureAnswer(sent.conn->Buffered(), sent.request.starts_with("HEAD "));
    if (extent.state != AnswerExtent::State::kComplete || extent.length != buffered) continue;
    std::unique_ptr<Connection> answer = sent.conn->TakeBuffered(extent.length);
    if (!answer) continue;
    pool->Keep(sent.place, std::move(sent.conn));
    sent.conn = std::move(answer);
    sent.answered = true;
    held += extent.length;
  }
}

FetchResult FetchDocument(FetchEnv& env, const FetchTarget& t) {
  const FetchOptions& o = env.options;
  const auto start = std::chrono::steady_clock::now();
  env.document.kind = KIND_UNSET;
  env.document.length = 0;

  std::optional<std::string> since;
  const std::string request = RequestNow(env, t, since);
  bool reused = false;
  std::unique_ptr<Connection> conn = TakeSentAhead(env, t, request, reused);
  // A request sent ahead on a connection still opening: what failed there is
  // tried again below, with its messages.
  if (conn && conn->opening() && !conn->FinishOpening()) conn.reset();
  if (!conn && env.pool) {
    conn = env.pool->Take(PlaceOf(t));
    reused = conn != nullptr;
    // A kept connection that cannot take the request is given up for a fresh one.
    if (conn && conn->Write(request) != 0) conn.reset();
  }
  // The server may close a kept connection at any time before it answers: the
  // request is then sent once more on a fresh one.
  if (conn && reused) {
    if (!conn->Wait(o.connectTimeout)) {
      env.out << "Timeout.\n";
      return FetchResult::kFailed;
    }
    if (conn->FillBuffer() <= 0) conn.reset();
  }
  if (!conn) {
    conn = OpenConnection(env, t, env.out);
    if (!conn) {
      env.out << "! Couldn't connect to " << t.host << " - port " << t.port << "\n";
      return FetchResult::kFailed;
    }
    // One write for the whole request: separate small writes would wait on
    // delayed acknowledgements.
    if (conn->Write(request) != 0) {
      env.out << "! Couldn't send request\n\n";
      return FetchResult::kFailed;
    }
  }
  conn->ReportReceiveErrorsTo(&env.err);
  if (env.exchange) {
    env.exchange->request = request;
    env.exchange->serverAddress = conn->peerAddress();
    env.exchange->answer.clear();
    conn->TapInto(&env.exchange->answer);
  }
  if (since) env.out << "If-Modified-Since: " << *since << "\r\n";
  if (o.deadlineSeconds > 0) conn->SetDeadline(start + std::chrono::seconds(o.deadlineSeconds));
  Answer answer;
  const FetchResult result = ReceiveAnswer(env, t, *conn, since.has_value(), answer);
  if (IsFailure(result) && o.deadlineSeconds > 0 && conn->DeadlinePassed())
    env.out << "! The document took longer than DEADLINE (" << o.deadlineSeconds << " seconds)\n";
  conn->TapInto(nullptr);
  if (env.pool && answer.reusable && conn->live() && !SignalPending()) env.pool->Keep(PlaceOf(t), std::move(conn));
  return result;
}

}  // namespace trawler
