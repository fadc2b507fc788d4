/*
 * Carries a connection over a ByteStream: opens it, writes to it and hands out received bytes by
 * line, by block or as a view of the buffer. Opening is a state machine that goes from kConnecting
 * over kSending to kDone, or ends in kFailed; Start only sets it up, Advance takes steps until one
 * would block, and FinishOpening waits between them. The reading methods share one buffer, whose
 * unread part is the count_ bytes from position_ on. An error met while only looking for data is
 * kept in pendingError_ for a later read.
 */
#include "http/socket.h"

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <utility>

#include "base/limits.h"
#include "base/signal_flag.h"
#include "http/stream_wait.h"

namespace trawler {
namespace {

using Clock = std::chrono::steady_clock;

OpenFailure FailureOfKind(OpenFailureKind kind) { return {kind, "", "", false}; }

}  // namespace

// The stream may be null: TakeBuffered makes such a connection, which has only the bytes already
// in its buffer.
Connection::Connection(std::unique_ptr<ByteStream> stream, int readTimeoutSeconds)
    : stream_(std::move(stream)), readTimeoutSeconds_(readTimeoutSeconds) {}

// The socket is never shared (close-on-exec), so closing it ends the connection.
Connection::~Connection() = default;

// Takes over the stream but does not touch it yet; the caller goes on with Advance or
// FinishOpening. Without a stream or memory the result has no connection and the failure
// kNotTried.
Connection::OpenResult Connection::Start(std::unique_ptr<ByteStream> stream, int readTimeoutSeconds,
                                         std::string request) {
  OpenResult result;
  if (!stream) {
    result.failure = FailureOfKind(OpenFailureKind::kNotTried);
    return result;
  }
  std::unique_ptr<Connection> conn(new (std::nothrow) Connection(std::move(stream), readTimeoutSeconds));
  if (!conn) {
    result.failure = FailureOfKind(OpenFailureKind::kNotTried);
    return result;
  }
  conn->opening_ = Opening::kConnecting;
  conn->unsent_ = std::move(request);
  result.connection = std::move(conn);
  return result;
}

Connection::OpenResult Connection::Start(const OpenPlan& plan, std::string request) {
  return Start(BuildStreamStack(plan), plan.readTimeoutSeconds, std::move(request));
}

// The waiting form of Start: it returns a connection that is fully open, or none and the reason.
Connection::OpenResult Connection::Open(const OpenPlan& plan) {
  OpenResult result = Start(plan);
  if (result.connection && !result.connection->FinishOpening()) {
    // Copied out first, because the failure is stored in the connection that the next line
    // destroys.
    result.failure = result.connection->openFailure();
    result.connection.reset();
  }
  return result;
}

// kFailed is final: Advance returns false at once from here on, and the rest of the request is
// dropped.
void Connection::Fail(OpenFailure failure) {
  opening_ = Opening::kFailed;
  failure_ = std::move(failure);
  unsent_ = std::string();
}

// Returns true only when the stream is connected. False means either that a wait is needed or that
// opening failed; the caller tells them apart by opening_.
bool Connection::TakeStep(StreamStep step) {
  switch (step.state) {
    case StreamStep::State::kDone:
      opening_ = Opening::kSending;
      // The time allowed for the first send counts from here, not from the start of connecting.
      lastSent_ = Clock::now();
      return true;
    case StreamStep::State::kWantRead:
    case StreamStep::State::kWantWrite:
      openingWaitsFor_ = step.state == StreamStep::State::kWantRead ? POLLIN : POLLOUT;
      openingUntil_ = step.until;
      return false;
    case StreamStep::State::kFailed: Fail(std::move(step.failure)); return false;
  }
  return false;
}

// Returns true when bytes went out and another try is worthwhile at once. False means done, failed
// or blocked, and opening_ says which.
bool Connection::SendRequest() {
  if (unsent_.empty()) {
    opening_ = Opening::kDone;
    unsent_ = std::string();
    return false;
  }
  const Transfer sent = stream_->Send(unsent_);
  if (sent.state == Transfer::State::kMoved && sent.count > 0) {
    // A send may take only part: of 100 bytes with 40 accepted, 60 stay for the next step.
    unsent_.erase(0, sent.count);
    lastSent_ = Clock::now();
    return true;
  }
  // Each wait of the request lasts at most the read time-out, as one of Write.
  const Clock::time_point until = lastSent_ + std::chrono::seconds(std::max(readTimeoutSeconds_, 0));
  // The limit runs from the last progress. With a time-out of 30 seconds, bytes accepted at second
  // 20 move the limit to second 50. A send that reports kMoved with no bytes also ends here as a
  // failure.
  if (sent.state != Transfer::State::kWouldBlock || Clock::now() >= until) {
    Fail(FailureOfKind(OpenFailureKind::kRequestUnsent));
    return false;
  }
  openingWaitsFor_ = sent.waitFor;
  openingUntil_ = until;
  return false;
}

// Returns false only for a failed opening. True means either done or waiting for openingWaitsFor_
// until openingUntil_, so a caller must look at opening_ before it uses the connection.
bool Connection::Advance() {
  for (;;) {
    switch (opening_) {
      case Opening::kDone: return true;
      case Opening::kFailed: return false;
      case Opening::kConnecting:
        if (!TakeStep(stream_->Connect())) return opening_ != Opening::kFailed;
        break;
      case Opening::kSending:
        if (!SendRequest()) return opening_ != Opening::kFailed;
        break;
    }
  }
}

// Alternates between Advance and a wait, until the opening is done or has failed. The wait ends at
// the step's own limit or at deadline_, whichever comes first.
bool Connection::FinishOpening() {
  while (Advance()) {
    if (opening_ == Opening::kDone) return true;
    // A step whose own time-out passed tells what that means when taken again.
    switch (WaitForEvents(stream_->fd(), openingWaitsFor_, std::min(openingUntil_, deadline_))) {
      case WaitResult::kReady: break;
      case WaitResult::kTimedOut:
        // Only the overall deadline is judged here. If just the step's limit passed, the loop runs
        // Advance again, and a blocked request then fails in SendRequest as kRequestUnsent.
        if (Clock::now() >= deadline_) Fail(FailureOfKind(OpenFailureKind::kDeadlinePassed));
        break;
      case WaitResult::kStopped: Fail(FailureOfKind(OpenFailureKind::kStopped)); break;
      case WaitResult::kFailed:
        // While connecting, the stream decides what a failed wait means, and its step is handled
        // like any other. During sending there is nothing to ask, so the request counts as unsent.
        if (opening_ == Opening::kConnecting) {
          (void)TakeStep(stream_->WaitFailed());
        } else {
          Fail(FailureOfKind(OpenFailureKind::kRequestUnsent));
        }
        break;
    }
  }
  return false;
}

void Connection::ReportReceiveError(int errorNumber, bool reportErrors) const {
  if (reportErrors && onReceiveError_) onReceiveError_(errorNumber);
}

// Returns 0 once the stream has taken all bytes. On -1 a part may already be sent. The time-out
// applies to each wait, not to the whole text.
int Connection::Write(std::string_view bytes) {
  if (!stream_) return -1;
  while (!bytes.empty()) {
    const Transfer sent = stream_->Send(bytes);
    if (sent.state == Transfer::State::kMoved && sent.count > 0) {
      bytes.remove_prefix(sent.count);
      continue;
    }
    if (sent.state != Transfer::State::kWouldBlock || !PollFor(sent.waitFor, readTimeoutSeconds_)) return -1;
  }
  return 0;
}

int Connection::Puts(std::string_view text) {
  const int result = Write(text);
  if (result != 0) return result;
  return Write("\r\n");
}

// True means that the next read has something to deliver at once: bytes, an error or the end.
// False covers a time-out, a signal and a failed wait.
bool Connection::Wait(int seconds) {
  if (count_ > 0 || pendingError_ != 0 || !stream_) return true;
  // Without a buffer nothing can be received ahead, so readiness of the socket has to do.
  if (!EnsureBuffer()) return WaitReadable(seconds);
  const Clock::time_point until = DeadlineIn(seconds, deadline_);
  // Receive first: the answer is usually there already, and a wait costs a
  // system call of its own. Readable bytes may hold no data (a TLS session
  // ticket): the wait is for data itself.
  for (;;) {
    if (SignalPending()) return false;
    const Transfer got = stream_->Receive(buffer_.get(), kSocketBufferSize);
    switch (got.state) {
      case Transfer::State::kMoved:
      case Transfer::State::kEnd:  // the end shows again at the next read
        // Overwriting the buffer loses nothing, since count_ was 0 on entry.
        position_ = 0;
        count_ = got.count;
        return true;
      case Transfer::State::kError: pendingError_ = got.error; return true;
      case Transfer::State::kWouldBlock:
        // The limit was fixed before the loop, so wake-ups that bring no data do not extend it.
        if (WaitForEvents(stream_->fd(), got.waitFor, until) != WaitResult::kReady) return false;
        break;
    }
  }
}

bool Connection::WaitReadable(int seconds) { return PollFor(POLLIN, seconds); }

bool Connection::PollFor(short events, int seconds) const {
  return stream_ && WaitForEvents(stream_->fd(), events, DeadlineIn(seconds, deadline_)) == WaitResult::kReady;
}

bool Connection::DeadlinePassed() const { return Clock::now() >= deadline_; }

// Creates the buffer on first need; an existing one keeps its unread bytes. Methods that call
// Refill must have called this before.
bool Connection::EnsureBuffer() {
  if (buffer_) return true;
  buffer_.reset(new (std::nothrow) char[kSocketBufferSize]);
  capacity_ = buffer_ ? kSocketBufferSize : 0;
  position_ = 0;
  count_ = 0;
  return buffer_ != nullptr;
}

// Hands the stored error over once and clears it, so the read after that goes to the stream again.
bool Connection::TakePendingError(bool reportErrors) {
  if (pendingError_ == 0) return false;
  errno = std::exchange(pendingError_, 0);
  ReportReceiveError(errno, reportErrors);
  return true;
}

// Replaces the buffer's content, so it may be called only when no unread bytes are left. Returns
// the number received, 0 at the end and -1 on an error, time-out or signal.
int64_t Connection::Refill(bool reportErrors) {
  position_ = 0;
  count_ = 0;
  if (!stream_) return 0;  // bytes taken off a connection end where they end
  // Receive first: usually the bytes are there already, and a wait costs a
  // system call of its own.
  for (;;) {
    if (SignalPending()) return -1;
    if (TakePendingError(reportErrors)) return -1;
    // A grown buffer is larger than this size, never smaller, so the fixed length fits.
    const Transfer got = stream_->Receive(buffer_.get(), kSocketBufferSize);
    switch (got.state) {
      case Transfer::State::kMoved: count_ = got.count; return static_cast<int64_t>(got.count);
      case Transfer::State::kEnd: return 0;
      case Transfer::State::kError: ReportReceiveError(got.error, reportErrors); return -1;
      case Transfer::State::kWouldBlock:
        if (!PollFor(got.waitFor, readTimeoutSeconds_)) return -1;
        break;
    }
  }
}

// Reads one line without its line end, at most size - 1 bytes with the line feed counted. With
// size 6, "abcdef" and a line feed come as "abcde" and then "f". Returns 0 for a line and -1 when
// there is none.
int Connection::Gets(std::string& line, size_t size) {
  line.clear();
  // No room for a single byte: every call would give an empty line.
  if (size < 2) return -1;
  if (!EnsureBuffer()) return -1;
  const size_t limit = size - 1;
  for (;;) {
    const char* start = buffer_.get() + position_;
    const char* lineFeed = static_cast<const char*>(std::memchr(start, '\n', count_));
    size_t taken = lineFeed != nullptr ? static_cast<size_t>(lineFeed - start) + 1 : count_;
    bool complete = lineFeed != nullptr;
    bool cut = false;
    if (line.size() + taken > limit) {
      taken = limit - line.size();
      complete = true;
      cut = true;
    }
    line.append(start, taken);
    // The tap gets the bytes as received, line end included, before it is cut off the line.
    if (tap_) tap_->append(start, taken);
    position_ += taken;
    count_ -= taken;
    if (complete) {
      if (!cut) {
        line.pop_back();  // the line feed
        if (!line.empty() && line.back() == '\r') line.pop_back();
      }
      return 0;
    }
    const int64_t received = Refill(true);
    if (received < 0) return -1;
    // The peer closed: a partial last line still counts, the next call ends.
    if (received == 0) return line.empty() ? -1 : 0;
  }
}

int64_t Connection::Read(char* block, size_t size) {
  const int64_t count = ReadUntapped(block, size);
  if (tap_ && count > 0) tap_->append(block, static_cast<size_t>(count));
  return count;
}

// Gives fewer bytes than asked only when the data ends. With 30 bytes buffered and 100 wanted, it
// copies the 30 and receives the other 70 straight into the block.
int64_t Connection::ReadUntapped(char* block, size_t size) {
  if (!EnsureBuffer()) return -1;
  size_t placed = 0;
  if (count_ > 0) {
    if (size <= count_) {
      std::memcpy(block, buffer_.get() + position_, size);
      position_ += size;
      count_ -= size;
      return static_cast<int64_t>(size);
    }
    std::memcpy(block, buffer_.get() + position_, count_);
    placed = count_;
    position_ = 0;
    count_ = 0;
  }
  // A small block is taken through the buffer: one receive serves many blocks.
  if (placed == 0 && size < kSocketBufferSize) {
    const int64_t received = Refill(false);
    if (received <= 0) return received;
    // Recurses only once: the buffer now holds bytes, so the call takes the branch above and does
    // not refill again.
    return ReadUntapped(block, size);
  }
  if (pendingError_ != 0) {
    pendingError_ = 0;
    return -1;
  }
  if (!stream_) return static_cast<int64_t>(placed);
  while (placed < size) {
    if (SignalPending()) return -1;
    const Transfer got = stream_->Receive(block + placed, size - placed);
    if (got.state == Transfer::State::kEnd) break;
    if (got.state == Transfer::State::kError) return -1;
    if (got.state == Transfer::State::kWouldBlock) {
      if (!PollFor(got.waitFor, readTimeoutSeconds_)) return -1;
      continue;
    }
    placed += got.count;
  }
  return static_cast<int64_t>(placed);
}

// The view is valid only until the buffer is next refilled, moved or enlarged. Looking does not
// use the bytes up; Consume does.
std::string_view Connection::Buffered() const {
  return buffer_ ? std::string_view(buffer_.get() + position_, count_) : std::string_view();
}

// Bytes seen through Buffered reach the tap here, when they are used up. A count beyond the unread
// bytes is cut down to them.
void Connection::Consume(size_t count) {
  count = std::min(count, count_);
  if (tap_) tap_->append(buffer_.get() + position_, count);
  position_ += count;
  count_ -= count;
}

// Receives only when nothing is unread; otherwise it returns the number of bytes already there.
int64_t Connection::FillBuffer(bool tellErrors) {
  if (count_ > 0) return static_cast<int64_t>(count_);
  if (!EnsureBuffer()) return -1;
  return Refill(tellErrors);
}

// Polls with no waiting time, and only a result of 0, no event, counts as idle. A resting
// connection that turns readable has been closed by the peer or holds bytes nobody asked for.
bool Connection::IdleAndOpen() const {
  if (!stream_ || opening_ != Opening::kDone || count_ > 0 || pendingError_ != 0 || !stream_->Quiet()) return false;
  pollfd entry{stream_->fd(), POLLIN, 0};
  return poll(&entry, 1, 0) == 0;
}

// Collects what has arrived without waiting for more, finishing the opening first if it can. The
// result is the number of unread bytes, old ones included; an error is kept for the next read.
size_t Connection::ReceiveAvailable(size_t limit) {
  if (opening_ != Opening::kDone && (!Advance() || opening_ != Opening::kDone)) return count_;
  if (!stream_ || pendingError_ != 0 || !EnsureBuffer()) return count_;
  // Moves the unread bytes to the front, because the code below appends at count_ and takes
  // position_ as 0. The ranges may overlap, hence memmove.
  if (position_ > 0) {
    std::memmove(buffer_.get(), buffer_.get() + position_, count_);
    position_ = 0;
  }
  for (;;) {
    if (count_ == capacity_) {
      if (capacity_ >= limit) break;
      // Doubles up to the limit: from 8 with a limit of 20 it goes to 16 and then 20. If memory
      // runs out, the old buffer and its bytes stay in use.
      const size_t grown = std::min(limit, capacity_ * 2);
      std::unique_ptr<char[]> larger(new (std::nothrow) char[grown]);
      if (!larger) break;
      std::memcpy(larger.get(), buffer_.get(), count_);
      buffer_ = std::move(larger);
      capacity_ = grown;
    }
    const Transfer got = stream_->Receive(buffer_.get() + count_, capacity_ - count_);
    if (got.state == Transfer::State::kError) pendingError_ = got.error;
    if (got.state != Transfer::State::kMoved) break;
    count_ += got.count;
  }
  return count_;
}

// Splits off up to count unread bytes as a connection of their own, with no stream, so reading
// there ends after them.
std::unique_ptr<Connection> Connection::TakeBuffered(size_t count) {
  count = std::min(count, count_);
  std::unique_ptr<Connection> held(new (std::nothrow) Connection(nullptr, readTimeoutSeconds_));
  if (!held) return nullptr;
  held->buffer_.reset(new (std::nothrow) char[std::max(count, kSocketBufferSize)]);
  if (!held->buffer_) return nullptr;
  held->capacity_ = std::max(count, kSocketBufferSize);
  std::memcpy(held->buffer_.get(), buffer_.get() + position_, count);
  held->count_ = count;
  held->peerAddress_ = peerAddress();
  // Comes last, so that a lack of memory above returns null with this connection's bytes
  // untouched.
  Consume(count);
  return held;
}

}  // namespace trawler
