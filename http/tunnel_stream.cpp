#include "http/tunnel_stream.h"

#include <poll.h>

#include <algorithm>
#include <utility>

#include "base/limits.h"
#include "base/signal_flag.h"
#include "http/headers.h"

namespace trawler {
namespace {

using Clock = StreamClock;

// The longest piece of a line, as the line reader gives it.
constexpr size_t kPieceLimit = kResponseLineSize - 1;

enum class Piece { kLine, kMore, kNone };

// The next line from `at` as Connection::Gets gives it: without its CR LF or
// LF when whole, cut after kPieceLimit bytes, and a partial last line once
// the bytes have ended.
Piece NextLine(std::string_view bytes, size_t& at, bool ended, std::string_view& line) {
  const std::string_view rest = bytes.substr(at);
  const size_t lineFeed = rest.substr(0, kPieceLimit).find('\n');
  if (lineFeed != std::string_view::npos) {
    line = rest.substr(0, lineFeed);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    at += lineFeed + 1;
    return Piece::kLine;
  }
  if (rest.size() >= kPieceLimit || (ended && !rest.empty())) {
    line = rest.substr(0, kPieceLimit);
    at += line.size();
    return Piece::kLine;
  }
  return ended ? Piece::kNone : Piece::kMore;
}

}  // namespace

std::string TunnelTarget(const std::string& targetHost, int targetPort) {
  const bool ipv6 = targetHost.find(':') != std::string::npos;
  return (ipv6 ? "[" + targetHost + "]" : targetHost) + ":" + std::to_string(targetPort);
}

std::string TunnelRequest(const std::string& targetHost, int targetPort,
                          const std::optional<std::string>& proxyAuthorization) {
  const std::string target = TunnelTarget(targetHost, targetPort);
  std::string request = "CONNECT " + target + " HTTP/1.1\r\nHost: " + target + "\r\n";
  if (proxyAuthorization) request += "Proxy-Authorization: Basic " + *proxyAuthorization + "\r\n";
  request += "\r\n";
  return request;
}

TunnelReply CheckTunnelReply(std::string_view received, bool ended) {
  size_t at = 0;
  std::string_view statusLine;
  const Piece status = NextLine(received, at, ended, statusLine);
  if (status == Piece::kMore) return {};
  bool answered = status == Piece::kLine;
  size_t headerBytes = statusLine.size();
  while (answered) {
    if (headerBytes > kMaxHeaderBytes) {
      answered = false;
      break;
    }
    std::string_view line;
    const Piece next = NextLine(received, at, ended, line);
    if (next == Piece::kMore) return {};
    if (next == Piece::kNone) answered = false;
    if (!answered || line.empty()) break;
    headerBytes += line.size() + 2;
  }
  const StatusLine parsed = ParseStatusLine(statusLine);
  const bool success = parsed.recognised && parsed.status >= 200 && parsed.status < 300;
  if (answered && success) return {TunnelReply::State::kOpen, at, ""};
  std::string reason(statusLine);
  if (statusLine.empty()) {
    reason = "no answer";
  } else if (success) {
    reason = "answer cut";
  }
  return {TunnelReply::State::kRefused, 0, std::move(reason)};
}

TunnelStream::TunnelStream(std::unique_ptr<ByteStream> lower, const std::string& targetHost, int targetPort,
                           const std::optional<std::string>& proxyAuthorization, int readTimeoutSeconds)
    : lower_(std::move(lower)),
      target_(TunnelTarget(targetHost, targetPort)),
      request_(TunnelRequest(targetHost, targetPort, proxyAuthorization)),
      judgeAtSize_(kResponseLineSize),
      readTimeoutSeconds_(std::max(readTimeoutSeconds, 0)) {}

StreamStep TunnelStream::Fail(OpenFailure failure) {
  phase_ = Phase::kFailed;
  failure_ = std::move(failure);
  reply_ = std::string();
  return StreamStep::Failed(failure_);
}

StreamStep TunnelStream::Refuse(std::string reason) {
  if (SignalPending()) return Fail({OpenFailureKind::kStopped, "", "", false});
  return Fail({OpenFailureKind::kTunnel, target_, std::move(reason), false});
}

StreamStep TunnelStream::Take(const TunnelReply& reply) {
  if (reply.state != TunnelReply::State::kOpen) return Refuse(reply.reason);
  if (SignalPending()) return Fail({OpenFailureKind::kStopped, "", "", false});
  phase_ = Phase::kOpen;
  opened_ = Clock::now();
  reply_ = std::string();
  return StreamStep::Done();
}

StreamStep TunnelStream::Connect() {
  switch (phase_) {
    case Phase::kOpen: return StreamStep::Done();
    case Phase::kFailed: return StreamStep::Failed(failure_);
    case Phase::kLower: {
      StreamStep lower = lower_->Connect();
      if (lower.state != StreamStep::State::kDone) return lower;
      phase_ = Phase::kSending;
      lastProgress_ = Clock::now();
      return Send();
    }
    case Phase::kSending: return Send();
    case Phase::kReading: return Read();
  }
  return StreamStep::Failed(failure_);
}

StreamStep TunnelStream::Send() {
  while (sent_ < request_.size()) {
    const Transfer sent = lower_->Send(std::string_view(request_).substr(sent_));
    if (sent.state == Transfer::State::kMoved && sent.count > 0) {
      sent_ += sent.count;
      lastProgress_ = Clock::now();
      continue;
    }
    const Clock::time_point until = lastProgress_ + std::chrono::seconds(readTimeoutSeconds_);
    if (sent.state != Transfer::State::kWouldBlock || Clock::now() >= until) return Refuse("no answer");
    return StreamStep::Want(sent.waitFor == POLLIN ? StreamStep::State::kWantRead : StreamStep::State::kWantWrite,
                            until);
  }
  phase_ = Phase::kReading;
  lastProgress_ = Clock::now();
  return Read();
}

StreamStep TunnelStream::Read() {
  for (;;) {
    char byte;
    const Transfer got = lower_->Receive(&byte, 1);
    if (got.state == Transfer::State::kMoved && got.count == 1) {
      reply_.push_back(byte);
      lastProgress_ = Clock::now();
      if (!WorthJudging()) continue;
      const TunnelReply reply = CheckTunnelReply(reply_, false);
      if (reply.state != TunnelReply::State::kIncomplete) return Take(reply);
      continue;
    }
    const Clock::time_point until = lastProgress_ + std::chrono::seconds(readTimeoutSeconds_);
    if (got.state != Transfer::State::kWouldBlock || Clock::now() >= until) {
      return Take(CheckTunnelReply(reply_, true));
    }
    return StreamStep::Want(got.waitFor == POLLOUT ? StreamStep::State::kWantWrite : StreamStep::State::kWantRead,
                            until);
  }
}

bool TunnelStream::WorthJudging() {
  bool endsEmptyLine = false;
  if (reply_.back() == '\n') {
    // The line reader cuts a long line into pieces: the line feed ends an
    // empty one when it comes alone, or after a CR, at the start of a piece.
    const size_t inPiece = lineBytes_ % kPieceLimit;
    endsEmptyLine = inPiece == 0 || (inPiece == 1 && reply_[reply_.size() - 2] == '\r');
    lineBytes_ = 0;
  } else {
    ++lineBytes_;
  }
  // Past a size looked at, doubling, the head bound is noticed without
  // judging the whole reply again for every line. Two pieces past the bound
  // the lines before are over it whatever follows.
  if (reply_.size() >= judgeAtSize_) {
    judgeAtSize_ = std::min(judgeAtSize_ * 2, kMaxHeaderBytes + 2 * kResponseLineSize);
    return true;
  }
  return endsEmptyLine;
}

StreamStep TunnelStream::WaitFailed() {
  switch (phase_) {
    case Phase::kLower: return lower_->WaitFailed();
    case Phase::kSending: return Refuse("no answer");
    case Phase::kReading: return Take(CheckTunnelReply(reply_, true));
    case Phase::kOpen:
    case Phase::kFailed: break;
  }
  return Connect();
}

}  // namespace trawler
