// The TCP connection of one HTTP exchange, plain or over TLS: open, write,
// wait, read lines and blocks through one receive buffer. Every wait ends
// early when a signal is pending.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

struct ssl_st;

namespace trawler {

class TlsClient;

class Connection {
 public:
  // Resolves `host` (IPv4 and IPv6 addresses, tried in order) and connects,
  // waiting at most `connectTimeoutSeconds` per address. Returns nullptr on
  // failure; a refused or failed connect prints "[Socket] Connect error!\n"
  // on `out`. `readTimeoutSeconds` bounds every later read wait.
  // With `tls`, a TLS handshake follows, verified for `host` by the client's
  // settings, and the connect time-out bounds connect and handshake together.
  // A failed handshake prints "! TLS connection to HOST failed: REASON\n";
  // a pending signal ends it without a message.
  static std::unique_ptr<Connection> Open(const std::string& host, int port, int connectTimeoutSeconds,
                                          int readTimeoutSeconds, std::ostream& out, TlsClient* tls = nullptr);

  // A TLS connection to `targetHost` through an HTTP proxy's CONNECT tunnel.
  // `proxyAuthorization` is the Base64 text of Basic credentials, never
  // printed. A refusal prints "! Proxy refused CONNECT to HOST:PORT: STATUS\n".
  static std::unique_ptr<Connection> OpenTunnel(const std::string& proxyHost, int proxyPort,
                                                const std::string& targetHost, int targetPort,
                                                const std::optional<std::string>& proxyAuthorization,
                                                int connectTimeoutSeconds, int readTimeoutSeconds, std::ostream& out,
                                                TlsClient& tls);

  // Starts a connection to `host` without waiting (the first of its
  // addresses that takes a connect attempt), with `request` to be sent as
  // soon as it is connected and, with `tls`, its handshake made. nullptr when
  // no attempt could start. Advance and FinishOpening take it on; nothing is
  // printed on the way: a failure is only reported as such.
  static std::unique_ptr<Connection> StartOpening(const std::string& host, int port, int connectTimeoutSeconds,
                                                  int readTimeoutSeconds, TlsClient* tls, std::string request);
  // Takes an opening connection on as far as it goes without waiting: false
  // once it failed. A connection that is open returns true at once.
  bool Advance();
  // Waits until the connection is open and its request sent, at most until
  // the connect time-out given to StartOpening has passed: false on failure.
  bool FinishOpening();
  bool opening() const { return opening_ != Opening::kDone; }

  ~Connection();  // ends the TLS session, closes the socket
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // From now on no wait lasts past `deadline` (DEADLINE: a whole-document
  // limit); a wait cut by it fails as a time-out does.
  void SetDeadline(std::chrono::steady_clock::time_point deadline) { deadline_ = deadline; }
  bool DeadlinePassed() const;
  void ClearDeadline() { deadline_ = std::chrono::steady_clock::time_point::max(); }

  // Where a receive error of a line read is reported; none: nowhere.
  void ReportReceiveErrorsTo(std::ostream* err) { errors_ = err; }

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
  // error (not reported).
  int64_t FillBuffer();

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
  bool live() const { return fd_ >= 0; }
  // The numeric address connected to (a proxy's, through one); a connection
  // made by TakeBuffered keeps the one of the connection it came from.
  const std::string& peerAddress() const { return peerAddress_; }

  // From now on every byte taken off the connection (by Gets, Read and
  // Consume, line ends included) is also appended to `tap`; nullptr: none.
  void TapInto(std::string* tap) { tap_ = tap; }

 private:
  Connection(int fd, int readTimeoutSeconds);
  int64_t ReadUntapped(char* block, size_t size);
  // Allocates the receive buffer at the first read; false when out of memory.
  bool EnsureBuffer();
  // Receives into the buffer; the count, 0 at the end, -1 on time-out or error
  // (a receive error is reported when `reportErrors`).
  int64_t Refill(bool reportErrors);
  // A receive error met by Wait: reported (when `reportErrors`) and cleared;
  // false when there is none.
  bool TakePendingError(bool reportErrors);
  // Waits for readability within the read time-out.
  bool WaitReadable(int seconds);
  // Waits for `events` at most `seconds`, and never past the deadline; true when they came.
  bool PollFor(short events, int seconds) const;

  // The handshake, bounded by `deadline`; false (with its message) on failure.
  bool StartTls(TlsClient& tls, const std::string& host, int port, std::chrono::steady_clock::time_point deadline,
                std::ostream& out);
  // One TLS read without sleeping: the count, 0 at the end, -1 when it must
  // wait for `waitFor`, -2 on an error (errno set).
  int64_t TlsReadOnce(char* into, size_t size, short& waitFor);
  bool TlsWait(int seconds);
  int64_t TlsRefill(bool reportErrors);
  // Reads straight into `block` after `placed` bytes up to `size`.
  int64_t TlsReadInto(char* block, size_t placed, size_t size);
  int TlsWrite(std::string_view bytes);

  enum class Opening { kDone, kConnecting, kHandshaking, kSending, kFailed };
  // One step of Advance: true when the next step may follow at once.
  bool AdvanceOnce(bool& alive);

  int fd_;
  int readTimeoutSeconds_;
  std::string peerAddress_;
  Opening opening_ = Opening::kDone;
  TlsClient* openingTls_ = nullptr;  // with an opening TLS connection: the client that makes the handshake
  std::string openingHost_;
  std::string unsent_;  // the request of an opening connection, or what is left of it
  short openingWaitsFor_ = 0;
  std::chrono::steady_clock::time_point openingDeadline_{};
  std::chrono::steady_clock::time_point deadline_ = std::chrono::steady_clock::time_point::max();
  std::unique_ptr<char[]> buffer_;
  size_t capacity_ = 0;  // at least kSocketBufferSize once allocated
  size_t position_ = 0;
  size_t count_ = 0;
  int pendingError_ = 0;  // a receive error met by Wait, for the next read to report
  std::ostream* errors_ = nullptr;
  std::string* tap_ = nullptr;
  ssl_st* ssl_ = nullptr;   // set when the connection runs over TLS
  std::string sessionKey_;  // "host:port", under which the TLS session is kept
  bool tlsEnded_ = false;   // the peer ended the TLS stream
};

}  // namespace trawler
