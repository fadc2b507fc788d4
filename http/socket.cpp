#include "http/socket.h"

#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <new>
#include <ostream>
#include <utility>

#include "base/limits.h"
#include "base/signal_flag.h"

namespace trawler {
namespace {

// Longest single sleep of any wait, so that a pending signal is noticed soon.
constexpr int64_t kSliceMilliseconds = 200;

enum class WaitResult { kReady, kTimedOut, kStopped, kFailed };

// Waits until `events` (or an error or hang-up) is reported on `fd`, at most
// `seconds` (0: one look without waiting). Sleeps in short slices and gives
// up as soon as a signal is pending.
WaitResult PollSliced(int fd, short events, int seconds) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point deadline = Clock::now() + std::chrono::seconds(std::max(seconds, 0));
  for (;;) {
    if (SignalPending()) return WaitResult::kStopped;
    const int64_t left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    const int slice = static_cast<int>(std::clamp<int64_t>(left, 0, kSliceMilliseconds));
    pollfd entry{fd, events, 0};
    const int ready = poll(&entry, 1, slice);
    if (ready > 0) return (entry.revents & POLLNVAL) ? WaitResult::kFailed : WaitResult::kReady;
    if (ready < 0 && errno != EINTR) return WaitResult::kFailed;
    if (ready == 0 && Clock::now() >= deadline) return WaitResult::kTimedOut;
  }
}

// The addresses of `host`: a numeric address is taken as it is, anything
// else goes through the resolver. nullptr when nothing resolves.
addrinfo* Resolve(const std::string& host, int port) {
  if (host.empty() || port < 0 || port > 65535) return nullptr;
  const std::string service = std::to_string(port);
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV;
  addrinfo* found = nullptr;
  if (getaddrinfo(host.c_str(), service.c_str(), &hints, &found) == 0) return found;
  hints.ai_flags = AI_NUMERICSERV;
  found = nullptr;
  if (getaddrinfo(host.c_str(), service.c_str(), &hints, &found) == 0) return found;
  return nullptr;
}

enum class ConnectResult { kConnected, kNoSocket, kFailed, kStopped };

// Connects the non-blocking socket `fd` to `address` within `seconds`.
ConnectResult ConnectWithin(int fd, const addrinfo& address, int seconds) {
  if (connect(fd, address.ai_addr, address.ai_addrlen) == 0) return ConnectResult::kConnected;
  if (errno != EINPROGRESS && errno != EINTR) return ConnectResult::kFailed;
  switch (PollSliced(fd, POLLOUT, seconds)) {
    case WaitResult::kReady: break;
    case WaitResult::kStopped: return ConnectResult::kStopped;
    default: return ConnectResult::kFailed;
  }
  int error = 0;
  socklen_t length = sizeof error;
  if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0 || error != 0) return ConnectResult::kFailed;
  return ConnectResult::kConnected;
}

}  // namespace

std::unique_ptr<Connection> Connection::Open(const std::string& host, int port, int connectTimeoutSeconds,
                                             int readTimeoutSeconds, std::ostream& out) {
  addrinfo* addresses = Resolve(host, port);
  if (addresses == nullptr) return nullptr;

  int connected = -1;
  bool connectFailed = false;
  for (const addrinfo* address = addresses; address != nullptr && connected < 0; address = address->ai_next) {
    const int fd =
        socket(address->ai_family, address->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, address->ai_protocol);
    if (fd < 0) continue;
    const ConnectResult result = ConnectWithin(fd, *address, connectTimeoutSeconds);
    if (result == ConnectResult::kConnected) {
      connected = fd;
      break;
    }
    close(fd);
    if (result == ConnectResult::kStopped) {
      // The program is about to stop; trying further addresses would only delay it.
      connectFailed = false;
      break;
    }
    connectFailed = true;
  }
  freeaddrinfo(addresses);

  if (connected < 0) {
    if (connectFailed) out << "[Socket] Connect error!\n";
    return nullptr;
  }
  Connection* conn = new (std::nothrow) Connection(connected, readTimeoutSeconds);
  if (conn == nullptr) {
    close(connected);
    return nullptr;
  }
  return std::unique_ptr<Connection>(conn);
}

Connection::Connection(int fd, int readTimeoutSeconds) : fd_(fd), readTimeoutSeconds_(readTimeoutSeconds) {}

// The socket is never shared (close-on-exec), so closing it ends the connection.
Connection::~Connection() { close(fd_); }

int Connection::Write(std::string_view bytes) {
  const char* next = bytes.data();
  size_t left = bytes.size();
  while (left > 0) {
    const ssize_t sent = send(fd_, next, left, MSG_NOSIGNAL);
    if (sent > 0) {
      next += sent;
      left -= static_cast<size_t>(sent);
      continue;
    }
    if (sent < 0 && errno == EINTR) continue;
    if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      if (PollSliced(fd_, POLLOUT, readTimeoutSeconds_) != WaitResult::kReady) return -1;
      continue;
    }
    return -1;
  }
  return 0;
}

int Connection::Puts(std::string_view text) {
  const int result = Write(text);
  if (result != 0) return result;
  return Write("\r\n");
}

bool Connection::Wait(int seconds) {
  if (count_ > 0 || pendingError_ != 0) return true;
  if (!EnsureBuffer() || SignalPending()) return WaitReadable(seconds);
  // Receive first: the answer is usually there already, and a wait costs a
  // system call of its own.
  const ssize_t received = recv(fd_, buffer_.get(), kSocketBufferSize, 0);
  if (received >= 0) {  // the end shows again at the next read
    position_ = 0;
    count_ = static_cast<size_t>(received);
    return true;
  }
  if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return WaitReadable(seconds);
  pendingError_ = errno;
  return true;
}

bool Connection::WaitReadable(int seconds) { return PollSliced(fd_, POLLIN, seconds) == WaitResult::kReady; }

bool Connection::EnsureBuffer() {
  if (buffer_) return true;
  buffer_.reset(new (std::nothrow) char[kSocketBufferSize]);
  position_ = 0;
  count_ = 0;
  return buffer_ != nullptr;
}

int64_t Connection::Refill(bool reportErrors) {
  position_ = 0;
  count_ = 0;
  // Receive first: usually the bytes are there already, and a wait costs a
  // system call of its own.
  for (;;) {
    if (SignalPending()) return -1;
    if (pendingError_ != 0) {
      errno = std::exchange(pendingError_, 0);
      if (reportErrors && errors_) *errors_ << "[Socket] Error on socket recv: " << std::strerror(errno) << "\n";
      return -1;
    }
    const ssize_t received = recv(fd_, buffer_.get(), kSocketBufferSize, 0);
    if (received >= 0) {
      count_ = static_cast<size_t>(received);
      return received;
    }
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
      if (!WaitReadable(readTimeoutSeconds_)) return -1;
      continue;
    }
    if (reportErrors && errors_) *errors_ << "[Socket] Error on socket recv: " << std::strerror(errno) << "\n";
    return -1;
  }
}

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
    return Read(block, size);
  }
  if (pendingError_ != 0) {
    pendingError_ = 0;
    return -1;
  }
  while (placed < size) {
    if (SignalPending()) return -1;
    const ssize_t received = recv(fd_, block + placed, size - placed, 0);
    if (received < 0) {
      if (errno == EINTR) continue;
      if ((errno == EAGAIN || errno == EWOULDBLOCK) && WaitReadable(readTimeoutSeconds_)) continue;
      return -1;
    }
    if (received == 0) break;
    placed += static_cast<size_t>(received);
  }
  return static_cast<int64_t>(placed);
}

}  // namespace trawler
