// The bottom layer: a TCP connection to the first of a host's addresses that
// takes one, each tried in turn with a connect time-out of its own.
#pragma once

#include <sys/socket.h>

#include <string>
#include <vector>

#include "base/file_io.h"
#include "http/byte_stream.h"

namespace trawler {

struct SocketAddress {
  sockaddr_storage storage{};
  socklen_t length = 0;
};

// The addresses of `host` at `port`, IPv4 and IPv6, in the resolver's order:
// a numeric address is taken as it is, anything else goes through the
// resolver. Empty when nothing resolves.
std::vector<SocketAddress> ResolveAddresses(const std::string& host, int port);

class TcpStream : public ByteStream {
 public:
  // A connect attempt that fails, or is not done within
  // `connectTimeoutSeconds`, gives way to the next address.
  TcpStream(std::vector<SocketAddress> addresses, int connectTimeoutSeconds);

  // Fails with kConnect when every attempt failed, kNotTried when no attempt
  // could be made (no address, no socket).
  StreamStep Connect() override;
  StreamStep WaitFailed() override;
  Transfer Send(std::string_view bytes) override;
  Transfer Receive(char* into, size_t size) override;
  int fd() const override { return socket_.get(); }
  bool Quiet() const override { return true; }
  // The start of the connect attempt that succeeded.
  StreamClock::time_point timeoutOrigin() const override { return attemptStart_; }
  const std::string& peerAddress() const override { return peer_; }

 private:
  // Closes the socket of the attempt under way, which failed.
  void GiveUpAttempt();

  std::vector<SocketAddress> addresses_;
  size_t next_ = 0;  // the address of the next attempt
  int connectTimeoutSeconds_;
  UniqueFd socket_;
  bool connected_ = false;
  bool attempted_ = false;  // a connect attempt was made (and failed, unless connected_)
  StreamClock::time_point attemptStart_{};
  StreamClock::time_point attemptDeadline_{};
  std::string peer_;
};

}  // namespace trawler
