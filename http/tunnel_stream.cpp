/*
 * Opens a CONNECT tunnel step by step over a lower stream, without blocking. Connect moves the
 * phase from the lower stream's opening through sending the request to reading the reply, and each
 * step returns either a final result or what to wait for and until when. The caller waits and
 * calls Connect again, or WaitFailed if the wait came to nothing. Take turns the judged reply into
 * an open tunnel or a stored failure; after that, reads give any bytes that followed the reply
 * before passing through.
 */
#include "http/tunnel_stream.h"

#include <poll.h>

#include <algorithm>
#include <cstring>
#include <utility>

#include "base/limits.h"
#include "base/signal_flag.h"

namespace trawler {
namespace {

using Clock = StreamClock;

// The verdict on a reply whose head reader has finished.
TunnelReply Judge(const AnswerHead& head) {
  if (std::optional<std::string> refusal = TunnelRefusal(head))
    return {TunnelReply::State::kRefused, 0, std::move(*refusal)};
  return {TunnelReply::State::kOpen, head.consumed(), ""};
}

// A reply that ended before its head did: whatever came of its last line
// counts, as when the line reader met the end or a time-out.
TunnelReply JudgeEnded(AnswerHead& head) {
  if (!head.finished()) head.End();
  return Judge(head);
}

}  // namespace

std::string TunnelTarget(const std::string& targetHost, int targetPort) {
  // The port is passed separately, so a colon can only belong to an IPv6 literal: "::1" and 443
  // give "[::1]:443".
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
  // Starts a new reader on every call, so `received` must hold the reply from its first byte, not
  // just the latest piece.
  AnswerHead head;
  head.Feed(received);
  if (head.finished()) return Judge(head);
  return ended ? JudgeEnded(head) : TunnelReply{};
}

// A negative time-out becomes 0, with which the first transfer that would block already counts as
// timed out.
TunnelStream::TunnelStream(std::unique_ptr<ByteStream> lower, const std::string& targetHost, int targetPort,
                           const std::optional<std::string>& proxyAuthorization, int readTimeoutSeconds)
    : lower_(std::move(lower)),
      target_(TunnelTarget(targetHost, targetPort)),
      request_(TunnelRequest(targetHost, targetPort, proxyAuthorization)),
      readTimeoutSeconds_(std::max(readTimeoutSeconds, 0)) {}

// Keeps the failure, so later calls to Connect repeat it without touching the lower stream.
StreamStep TunnelStream::Fail(OpenFailure failure) {
  phase_ = Phase::kFailed;
  failure_ = std::move(failure);
  return StreamStep::Failed(failure_);
}

StreamStep TunnelStream::Refuse(std::string reason) {
  // A pending signal takes precedence over the reason, since the interruption may be what cut the
  // exchange short.
  if (SignalPending()) return Fail({OpenFailureKind::kStopped, "", "", false});
  return Fail({OpenFailureKind::kTunnel, target_, std::move(reason), false});
}

StreamStep TunnelStream::Take(const TunnelReply& reply) {
  if (reply.state != TunnelReply::State::kOpen) return Refuse(reply.reason);
  if (SignalPending()) return Fail({OpenFailureKind::kStopped, "", "", false});
  phase_ = Phase::kOpen;
  // This moment is the timeoutOrigin() for the stream above, so a TLS handshake through the tunnel
  // gets its full time however long the proxy took.
  opened_ = Clock::now();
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
      // The wait for the proxy starts here, so the time spent connecting is not charged to it.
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
    // sent_ survives between calls: if 60 of 100 bytes went out, the next call continues at byte
    // 60.
    const Transfer sent = lower_->Send(std::string_view(request_).substr(sent_));
    if (sent.state == Transfer::State::kMoved && sent.count > 0) {
      sent_ += sent.count;
      lastProgress_ = Clock::now();
      continue;
    }
    // The limit runs from the last progress, not from the start, so each transferred piece renews
    // it.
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
  char block[kSocketBufferSize];
  for (;;) {
    const Transfer got = lower_->Receive(block, sizeof block);
    if (got.state == Transfer::State::kMoved && got.count > 0) {
      const std::string_view received(block, got.count);
      // Feed tells how many bytes belonged to the head. If a block of 50 bytes completes it after
      // 39, the other 11 are kept for Receive.
      const size_t taken = head_.Feed(received);
      lastProgress_ = Clock::now();
      if (!head_.finished()) continue;
      // What follows the reply is the target's: it waits for the stream above.
      afterReply_.assign(received.substr(taken));
      return Take(Judge(head_));
    }
    const Clock::time_point until = lastProgress_ + std::chrono::seconds(readTimeoutSeconds_);
    if (got.state != Transfer::State::kWouldBlock || Clock::now() >= until) return Take(JudgeEnded(head_));
    return StreamStep::Want(got.waitFor == POLLOUT ? StreamStep::State::kWantWrite : StreamStep::State::kWantRead,
                            until);
  }
}

Transfer TunnelStream::Receive(char* into, size_t size) {
  if (afterReply_.empty()) return lower_->Receive(into, size);
  const size_t count = std::min(size, afterReply_.size() - afterReplyTaken_);
  std::memcpy(into, afterReply_.data() + afterReplyTaken_, count);
  afterReplyTaken_ += count;
  if (afterReplyTaken_ == afterReply_.size()) {
    // Emptying the string sends later reads straight to the lower stream and lets Quiet ask it
    // again.
    afterReply_ = std::string();
    afterReplyTaken_ = 0;
  }
  return Transfer::Moved(count);
}

StreamStep TunnelStream::WaitFailed() {
  switch (phase_) {
    case Phase::kLower: return lower_->WaitFailed();
    case Phase::kSending: return Refuse("no answer");
    // The wait is over, so the reply is judged on what has arrived.
    case Phase::kReading: return Take(JudgeEnded(head_));
    case Phase::kOpen:
    case Phase::kFailed: break;
  }
  return Connect();
}

}  // namespace trawler
