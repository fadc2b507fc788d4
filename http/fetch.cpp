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
#include "base/text.h"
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

// The connection of a request sent ahead when it is exactly this one.
std::unique_ptr<Connection> TakeSentAhead(FetchEnv& env, const FetchTarget& t, const std::string& request) {
  if (!env.sentAhead || !*env.sentAhead) return nullptr;
  SentRequest sent = std::move(**env.sentAhead);
  env.sentAhead->reset();
  if (sent.host != t.host || sent.port != t.port || sent.secure != t.secure || sent.request != request) return nullptr;
  return std::move(sent.conn);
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

// The body stage: date, length and limit, kind and its filters, the body.
FetchResult ReceiveBody(FetchEnv& env, const FetchTarget& t, Connection& conn, const HeaderList& headers) {
  const FetchOptions& o = env.options;
  std::string dateText;
  for (const char* name : {"Expires", "Last-Modified", "Date"}) {
    const HeaderField* h = headers.Find(name);
    if (h && !h->value.empty()) {
      dateText = h->value.substr(0, kMaxDateText);
      break;
    }
  }

  env.document.length = 0;
  if (const HeaderField* h = headers.Find("Content-Length")) {
    // A negative length would shrink the run's total and slip past MAXDL.
    int64_t length = std::max<int64_t>(0, ParseLeadingInt(h->value));
    env.document.length = length;
    env.byteTotal = length > INT64_MAX - env.byteTotal ? INT64_MAX : env.byteTotal + length;
    if (o.maxDownload != 0 && env.byteTotal > o.maxDownload) {
      env.out << "! MAXDL exceeded\n";
      return FetchResult::kLimit;
    }
  }

  const HeaderField* type = headers.Find("Content-Type");
  uint8_t kind = ClassifyContentType(type ? std::string_view(type->value) : std::string_view(), type != nullptr);
  env.document.kind = kind;
  if (env.styleSheet) *env.styleSheet = type && StartsWithNoCase(SkipWhite(type->value), "text/css");
  if (KindRefused(o.refusedKinds, kind)) return FetchResult::kSkipped;
  if (env.checkOnly) return FetchResult::kOk;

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
  char block[kBodyBlockSize];
  int64_t received = 0;
  bool readFailed = false;
  for (;;) {
    int64_t r = conn.Read(block, sizeof block);
    if (r == 0) break;
    if (r < 0) {
      env.out << "\n! Couldn't read body\n\n";
      readFailed = true;
      break;
    }
    const std::string_view bytes(block, static_cast<size_t>(r));
    received += r;
    if (copy && copy->bytes.size() + bytes.size() > kMaxHeldBody) {
      // Too large to keep: what was held is written, the rest as it comes.
      if (holding && !file->WriteAll(copy->bytes)) return writeFailed();
      holding = false;
      copy->bytes.clear();
      copy = nullptr;
    }
    if (copy) copy->bytes.append(bytes);
    if (!holding && !file->WriteAll(bytes)) return writeFailed();
    if (env.document.length != 0)
      env.out << "\rLoaded " << received << " of " << env.document.length << '.';
    else
      env.out << "\rLoaded " << received << " bytes.";
    if (static_cast<size_t>(r) < sizeof block) break;
  }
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
  if (t.target != "/robots.txt" && !dateText.empty()) RecordDate(env, dateText);
  if (copy) copy->complete = true;
  env.out << "Done.\n\n";
  return kind == KIND_HTML && !t.htmlByName ? FetchResult::kOkHtmlByType : FetchResult::kOk;
}

// Reads the header block into `headers`; false when a line could not be read.
bool ReadHeaders(FetchEnv& env, Connection& conn, HeaderList& headers) {
  std::string line, name, value;
  size_t total = 0;
  for (;;) {
    if (conn.Gets(line, kResponseLineSize) != 0) {
      env.out << "No data?!\n\n";
      return false;
    }
    total += line.size() + 1;
    if (total > kMaxHeaderBytes) {
      env.out << "! Header block too large\n";
      return false;
    }
    switch (ParseHeaderLine(line, name, value)) {
      case HeaderLine::kEnd: headers.TrimValues(); return true;
      case HeaderLine::kField: headers.Add(std::move(name), std::move(value)); break;
      case HeaderLine::kContinuation:
      case HeaderLine::kNoColon: break;
    }
  }
}

bool IsRedirectStatus(int status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

FetchResult SettleStatus(FetchEnv& env, const FetchTarget& t, Connection& conn, const HeaderList& headers, int status,
                         bool conditional) {
  const Node& doc = env.document;
  if (status == 304 || (status == 401 && env.options.unauthorizedIsUnchanged && conditional)) {
    env.out << "Not modified, skip.\n";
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
    return FetchResult::kAuthRequired;
  }
  if (env.options.followRedirects && env.redirect && IsRedirectStatus(status)) {
    if (const HeaderField* location = headers.Find("Location")) {
      *env.redirect = RedirectAnswer{status, location->value};
      return FetchResult::kMoved;
    }
  }
  if (status == 301 || status == 302) {
    const HeaderField* location = headers.Find("Location");
    if (location && env.logError)
      env.logError(Concat({SchemeName(doc.scheme), "://", doc.host, doc.path, " is moved ",
                           status == 301 ? "permanently" : "temporarily", " to:\n", location->value, "\n"}));
    return FetchResult::kMoved;
  }
  return ReceiveBody(env, t, conn, headers);
}

// The answer to a request sent: status line, headers, then what the status asks for.
FetchResult ReceiveAnswer(FetchEnv& env, const FetchTarget& t, Connection& conn, bool conditional) {
  if (!conn.Wait(env.options.connectTimeout)) {
    env.out << "Timeout.\n";
    return FetchResult::kFailed;
  }
  std::string line;
  if (conn.Gets(line, kResponseLineSize) != 0) {
    env.out << "No answer.\n";
    return FetchResult::kFailed;
  }
  int status = 0;
  HeaderList headers;
  StatusLine statusLine = ParseStatusLine(line);
  if (statusLine.recognised) {
    if (!statusLine.majorIsOne) {
      env.out << "! Unknown HTTP\n\n";
      return FetchResult::kFailed;
    }
    status = statusLine.status;
    env.out << "Resp: " << statusLine.rest << "\n";
    if (env.statusText) *env.statusText = statusLine.rest;
    if (status < 200 || status > 401) return FetchResult::kFailed;
  }  // any other first line is dropped and the answer read as a 200
  if (!ReadHeaders(env, conn, headers)) return FetchResult::kFailed;
  return SettleStatus(env, t, conn, headers, status, conditional);
}

}  // namespace

std::string FormatRequest(const FetchEnv& env, const FetchTarget& t, const std::string* ifModifiedSince) {
  const Node& doc = env.document;
  std::string request = env.checkOnly && env.headMode ? "HEAD " : "GET ";
  request += t.target;
  request += " HTTP/1.0\r\nHost: ";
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

std::optional<SentRequest> SendAhead(const FetchEnv& env, const FetchTarget& t) {
  std::optional<std::string> since;
  SentRequest sent{t.host, t.port, t.secure, RequestNow(env, t, since), nullptr};
  std::ostream quiet(nullptr);
  sent.conn = OpenConnection(env, t, quiet);
  if (!sent.conn || sent.conn->Write(sent.request) != 0) return std::nullopt;
  return sent;
}

FetchResult FetchDocument(FetchEnv& env, const FetchTarget& t) {
  const FetchOptions& o = env.options;
  const auto start = std::chrono::steady_clock::now();
  env.document.kind = KIND_UNSET;
  env.document.length = 0;

  std::optional<std::string> since;
  const std::string request = RequestNow(env, t, since);
  std::unique_ptr<Connection> conn = TakeSentAhead(env, t, request);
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
  if (since) env.out << "If-Modified-Since: " << *since << "\r\n";
  if (o.deadlineSeconds > 0) conn->SetDeadline(start + std::chrono::seconds(o.deadlineSeconds));
  const FetchResult result = ReceiveAnswer(env, t, *conn, since.has_value());
  if (IsFailure(result) && o.deadlineSeconds > 0 && conn->DeadlinePassed())
    env.out << "! The document took longer than DEADLINE (" << o.deadlineSeconds << " seconds)\n";
  return result;
}

}  // namespace trawler
