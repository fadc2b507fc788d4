// The TCP connection of one HTTP exchange: open, write, wait, read lines and
// blocks through one receive buffer. Every wait ends early when a signal is
// pending.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>

namespace trawler {

class Connection {
 public:
  // Resolves `host` (IPv4 and IPv6 addresses, tried in order) and connects,
  // waiting at most `connectTimeoutSeconds` per address. Returns nullptr on
  // failure; a refused or failed connect prints "[Socket] Connect error!\n"
  // on `out`. `readTimeoutSeconds` bounds every later read wait.
  static std::unique_ptr<Connection> Open(const std::string& host, int port, int connectTimeoutSeconds,
                                          int readTimeoutSeconds, std::ostream& out);

  ~Connection();  // closes the socket
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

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

 private:
  Connection(int fd, int readTimeoutSeconds);
  // Allocates the receive buffer at the first read; false when out of memory.
  bool EnsureBuffer();
  // Receives into the buffer; the count, 0 at the end, -1 on time-out or error
  // (a receive error is reported when `reportErrors`).
  int64_t Refill(bool reportErrors);
  // Waits for readability within the read time-out.
  bool WaitReadable(int seconds);

  int fd_;
  int readTimeoutSeconds_;
  std::unique_ptr<char[]> buffer_;
  size_t position_ = 0;
  size_t count_ = 0;
  int pendingError_ = 0;  // a receive error met by Wait, for the next read to report
  std::ostream* errors_ = nullptr;
};

}  // namespace trawler
