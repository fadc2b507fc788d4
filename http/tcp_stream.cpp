/*
 * Turns a host and port into socket addresses and connects to them one after the other without
 * ever blocking. Connect is called again and again: each call looks at the attempt under way,
 * moves on to the next address when it failed or ran out of time, and returns a wait request while
 * the outcome is open. Once connected, Send and Receive pass bytes through the same non-blocking
 * socket and report a full or empty buffer as WouldBlock.
 */
#include "http/tcp_stream.h"

#include <netdb.h>
#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

namespace trawler {
namespace {

using Clock = StreamClock;

struct FreeAddresses {
  void operator()(addrinfo* addresses) const { freeaddrinfo(addresses); }
};

// The address as text, "127.0.0.1" or "::1"; empty when it cannot be told.
std::string NumericAddress(const SocketAddress& address) {
  char text[NI_MAXHOST];
  if (getnameinfo(reinterpret_cast<const sockaddr*>(&address.storage), address.length, text, sizeof text, nullptr, 0,
                  NI_NUMERICHOST) != 0) {
    return "";
  }
  return text;
}

}  // namespace

std::vector<SocketAddress> ResolveAddresses(const std::string& host, int port) {
  std::vector<SocketAddress> addresses;
  if (host.empty() || port < 0 || port > 65535) return addresses;
  const std::string service = std::to_string(port);
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  // The first pass accepts only numeric addresses and so needs no name lookup; the second runs
  // when that fails. If both fail, found is null and the list stays empty.
  for (const int flags : {AI_NUMERICHOST | AI_NUMERICSERV, AI_NUMERICSERV}) {
    hints.ai_flags = flags;
    found = nullptr;
    if (getaddrinfo(host.c_str(), service.c_str(), &hints, &found) == 0) break;
    found = nullptr;
  }
  const std::unique_ptr<addrinfo, FreeAddresses> owned(found);
  for (const addrinfo* entry = found; entry != nullptr; entry = entry->ai_next) {
    if (entry->ai_addrlen > sizeof(sockaddr_storage)) continue;
    SocketAddress address;
    std::memcpy(&address.storage, entry->ai_addr, entry->ai_addrlen);
    address.length = entry->ai_addrlen;
    addresses.push_back(address);
  }
  return addresses;
}

TcpStream::TcpStream(std::vector<SocketAddress> addresses, int connectTimeoutSeconds)
    : addresses_(std::move(addresses)), connectTimeoutSeconds_(std::max(connectTimeoutSeconds, 0)) {}

void TcpStream::GiveUpAttempt() {
  attempted_ = true;
  socket_.reset();
}

StreamStep TcpStream::Connect() {
  for (;;) {
    if (connected_) return StreamStep::Done();
    if (socket_.valid()) {
      pollfd entry{socket_.get(), POLLOUT, 0};
      const int ready = poll(&entry, 1, 0);
      // Still undecided: the caller waits until the deadline of this attempt. With a time-out of 0
      // the deadline equals the start, so an attempt not settled at once is given up here.
      if (ready == 0 || (ready < 0 && errno == EINTR)) {
        if (Clock::now() < attemptDeadline_) return StreamStep::Want(StreamStep::State::kWantWrite, attemptDeadline_);
        GiveUpAttempt();
        continue;
      }
      int error = 0;
      socklen_t length = sizeof error;
      // A socket turns writable when its connect fails too, so only SO_ERROR tells success from
      // failure.
      if (ready < 0 || getsockopt(socket_.get(), SOL_SOCKET, SO_ERROR, &error, &length) != 0 || error != 0) {
        GiveUpAttempt();
        continue;
      }
      connected_ = true;
      addresses_.clear();
      continue;
    }
    if (next_ >= addresses_.size()) {
      return StreamStep::Failed({attempted_ ? OpenFailureKind::kConnect : OpenFailureKind::kNotTried, "", "", false});
    }
    const SocketAddress& address = addresses_[next_++];
    socket_.reset(socket(address.storage.ss_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    // No socket for this address family: the address is skipped without setting attempted_, so
    // that a list of nothing but such addresses ends as kNotTried.
    if (!socket_.valid()) continue;
    attemptStart_ = Clock::now();
    attemptDeadline_ = attemptStart_ + std::chrono::seconds(connectTimeoutSeconds_);
    peer_ = NumericAddress(address);
    // After EINPROGRESS or EINTR the connect goes on in the background, and the next round of the
    // loop polls for its result.
    if (connect(socket_.get(), reinterpret_cast<const sockaddr*>(&address.storage), address.length) == 0) {
      connected_ = true;
      addresses_.clear();
    } else if (errno != EINPROGRESS && errno != EINTR) {
      GiveUpAttempt();
    }
  }
}

StreamStep TcpStream::WaitFailed() {
  if (!connected_ && socket_.valid()) GiveUpAttempt();
  return Connect();
}

Transfer TcpStream::Send(std::string_view bytes) {
  for (;;) {
    // MSG_NOSIGNAL turns a write to a closed connection into EPIPE instead of a SIGPIPE that would
    // end the process. Fewer bytes than given may be taken.
    const ssize_t sent = send(socket_.get(), bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent >= 0) return Transfer::Moved(static_cast<size_t>(sent));
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return Transfer::WouldBlock(POLLOUT);
    return Transfer::Error(errno);
  }
}

Transfer TcpStream::Receive(char* into, size_t size) {
  for (;;) {
    const ssize_t received = recv(socket_.get(), into, size, 0);
    if (received > 0) return Transfer::Moved(static_cast<size_t>(received));
    if (received == 0) return Transfer::End();
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return Transfer::WouldBlock(POLLIN);
    return Transfer::Error(errno);
  }
}

}  // namespace trawler
