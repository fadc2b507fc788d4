// The connection of one HTTP exchange, plain or over TLS, direct or through a
// proxy's tunnel: opened without waiting or at once, then written, waited on,
// and read in lines and blocks through one receive buffer. Every wait ends
// early when a signal is pending.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

#include "http/byte_stream.h"
#include "http/stream_failure.h"
#include "http/stream_stack.h"

namespace trawler {

class TlsClient;

class Connection {
 public:
  struct OpenResult {
    std::unique_ptr<Connection> connection;  // nullptr on failure
    OpenFailure failure;
  };

  // A connection to be opened by Advance and FinishOpening, with `request`
  // to be sent as soon as it is open. The host is resolved here; when nothing
  // resolves, kNotTried.
  static OpenResult Start(const OpenPlan& plan, std::string request = {});
  // The same over a stack of streams made by the caller (nullptr: kNotTried).
  static OpenResult Start(std::unique_ptr<ByteStream> stream, int readTimeoutSeconds, std::string request = {});
  // Start, then FinishOpening: an open connection or why there is none.
  static OpenResult Open(const OpenPlan& plan);

  // Takes an opening connection on as far as it goes without waiting: false
  // once it failed. A connection that is open returns true at once.
  bool Advance();
  // Waits until the connection is open and its request sent, each step within
  // its own time-out (the plan's), never past the deadline: false on failure.
  bool FinishOpening();
  bool opening() const { return opening_ != Opening::kDone; }
  // Why the opening failed, once Advance or FinishOpening said so.
  const OpenFailure& openFailure() const { return failure_; }

  ~Connection();  // ends the TLS session, closes the socket
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // From now on no wait lasts past `deadline` (DEADLINE: a whole-document
  // limit); a wait cut by it fails as a time-out does.
  void SetDeadline(std::chrono::steady_clock::time_point deadline) { deadline_ = deadline; }
  bool DeadlinePassed() const;
  void ClearDeadline() { deadline_ = std::chrono::steady_clock::time_point::max(); }

  // Called with the errno value of a receive error met by a line read; none: not told.
  using ReceiveErrorHandler = std::function<void(int errorNumber)>;
  void OnReceiveError(ReceiveErrorHandler handler) { onReceiveError_ = std::move(handler); }

  // 0 when every byte was sent, -1 otherwise. Never raises SIGPIPE.
  int Write(std::string_view bytes);
  // The text and CR LF.
  int Puts(std::string_view text);

  // True when the socket became readable (data, end or error) within `seconds`.
  bool Wait(int seconds);

  // One line of at most size-1 bytes without its CR LF or LF: 0, or -1 when
  // nothing more arrives within the read time-out, on an error, or when the
  // peer closed before any byte of the line. A partial last line is returned
  // first. A longer line comes back in pieces.
  int Gets(std::string& line, size_t size);

  // Fills `block` with up to `size` bytes, buffered ones first: the count, 0
  // at the end of the stream, -1 on a time-out or error.
  int64_t Read(char* block, size_t size);

  // The bytes received and not yet taken, and taking some of them: for
  // readers that must not take a byte past the end of an answer.
  std::string_view Buffered() const;
  void Consume(size_t count);
  // Receives when nothing is buffered, waiting at most the read time-out:
  // the count buffered, 0 at the end of the stream, -1 on a time-out or an
  // error, which is told as a line read tells it when `tellErrors`.
  int64_t FillBuffer(bool tellErrors = false);

  // For a connection kept between answers, checked without waiting: the peer
  // has neither closed it nor sent anything unasked.
  bool IdleAndOpen() const;

  // Receives what has arrived, without waiting, after the buffered bytes,
  // the buffer growing up to `limit` bytes: the count buffered. The end of
  // the stream or an error shows at the next read.
  size_t ReceiveAvailable(size_t limit);
  // A connection that holds the first `count` buffered bytes and then ends,
  // with no socket; the bytes are taken from this one.
  std::unique_ptr<Connection> TakeBuffered(size_t count);
  // False for a connection made by TakeBuffered.
  bool live() const { return stream_ != nullptr; }
  // The numeric address connected to (a proxy's, through one); a connection
  // made by TakeBuffered keeps the one of the connection it came from.
  const std::string& peerAddress() const { return stream_ ? stream_->peerAddress() : peerAddress_; }

  // From now on every byte taken off the connection (by Gets, Read and
  // Consume, line ends included) is also appended to `tap`; nullptr: none.
  void TapInto(std::string* tap) { tap_ = tap; }

 private:
  Connection(std::unique_ptr<ByteStream> stream, int readTimeoutSeconds);
  int64_t ReadUntapped(char* block, size_t size);
  // Allocates the receive buffer at the first read; false when out of memory.
  bool EnsureBuffer();
  // Receives into the buffer; the count, 0 at the end, -1 on time-out or error
  // (a receive error is reported when `reportErrors`).
  int64_t Refill(bool reportErrors);
  // A receive error met by Wait: reported (when `reportErrors`) and cleared;
  // false when there is none.
  bool TakePendingError(bool reportErrors);
  void ReportReceiveError(int errorNumber, bool reportErrors) const;
  // Waits for readability within the read time-out.
  bool WaitReadable(int seconds);
  // Waits for `events` at most `seconds`, and never past the deadline; true when they came.
  bool PollFor(short events, int seconds) const;

  enum class Opening { kDone, kConnecting, kSending, kFailed };
  // Takes one step of the stream's opening: true when the next may follow at once.
  bool TakeStep(StreamStep step);
  // One step of sending the request: true when the next may follow at once.
  bool SendRequest();
  void Fail(OpenFailure failure);

  std::unique_ptr<ByteStream> stream_;  // none for a connection made by TakeBuffered
  int readTimeoutSeconds_;
  std::string peerAddress_;  // of a connection made by TakeBuffered
  Opening opening_ = Opening::kDone;
  OpenFailure failure_;
  std::string unsent_;  // the request of an opening connection, or what is left of it
  short openingWaitsFor_ = 0;
  std::chrono::steady_clock::time_point openingUntil_{};
  std::chrono::steady_clock::time_point lastSent_{};
  std::chrono::steady_clock::time_point deadline_ = std::chrono::steady_clock::time_point::max();
  std::unique_ptr<char[]> buffer_;
  size_t capacity_ = 0;  // at least kSocketBufferSize once allocated
  size_t position_ = 0;
  size_t count_ = 0;
  int pendingError_ = 0;  // a receive error met by Wait, for the next read to report
  ReceiveErrorHandler onReceiveError_;
  std::string* tap_ = nullptr;
};

}  // namespace trawler
