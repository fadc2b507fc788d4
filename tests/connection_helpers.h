// Helpers that the connection tests share.
#pragma once

#include <dirent.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <utility>

#include "base/file_io.h"
#include "driver/fetch_texts.h"
#include "http/fetch_events.h"
#include "http/socket.h"
#include "tests/process.h"

namespace trawler {

// The text a fetch's listener writes for an open failure ("" for none).
inline std::string OpenFailureText(const OpenFailure& failure) {
  std::ostringstream out, err;
  const Node nobody;
  FetchTexts texts(out, err, {}, nobody);
  if (std::optional<FetchEvent> event = EventOf(failure)) texts.OnEvent(*event);
  return out.str();
}

// Opens as a fetch does and writes what it would say of a failure on `out`.
inline std::unique_ptr<Connection> OpenSaying(const std::string& host, int port, int connectTimeoutSeconds,
                                              int readTimeoutSeconds, std::ostream& out, TlsClient* tls = nullptr) {
  Connection::OpenResult opened =
      Connection::Open(OpenPlan{host, port, tls, std::nullopt, connectTimeoutSeconds, readTimeoutSeconds});
  out << OpenFailureText(opened.failure);
  return std::move(opened.connection);
}

// The same through a proxy's tunnel.
inline std::unique_ptr<Connection> OpenTunnelSaying(const std::string& proxyHost, int proxyPort,
                                                    const std::string& targetHost, int targetPort,
                                                    const std::optional<std::string>& proxyAuthorization,
                                                    int connectTimeoutSeconds, int readTimeoutSeconds,
                                                    std::ostream& out, TlsClient& tls) {
  Connection::OpenResult opened =
      Connection::Open(OpenPlan{targetHost, targetPort, &tls, TunnelPlan{proxyHost, proxyPort, proxyAuthorization},
                                connectTimeoutSeconds, readTimeoutSeconds});
  out << OpenFailureText(opened.failure);
  return std::move(opened.connection);
}

// A connection started without waiting, its request sent once it is open.
inline std::unique_ptr<Connection> StartOpening(const std::string& host, int port, int connectTimeoutSeconds,
                                                int readTimeoutSeconds, TlsClient* tls, std::string request) {
  return Connection::Start(OpenPlan{host, port, tls, std::nullopt, connectTimeoutSeconds, readTimeoutSeconds},
                           std::move(request))
      .connection;
}

// Writes the text of the connection's receive errors on `err`, as a fetch does.
inline void SayReceiveErrorsTo(Connection& conn, std::ostream& err) {
  conn.OnReceiveError([&err](int error) {
    std::ostringstream out;
    const Node nobody;
    FetchTexts(out, err, {}, nobody).OnEvent(FetchEvent{FetchNotice::kReceiveError, {}, error});
  });
}

// Writes until the closed peer's refusal shows (the first writes may still
// fill the socket's buffer), for half a minute at most: the last Write's
// result, -1 once refused.
inline int WriteUntilRefused(Connection& conn) {
  const std::string chunk(65536, 'd');
  int result = 0;
  (void)testkit::WaitUntil([&] { return (result = conn.Write(chunk)) != 0; }, 30);
  return result;
}

// How many file descriptors the process holds (entries of /proc/self/fd,
// "." and ".." included): compared before and after, it shows a leak.
inline int OpenDescriptors() {
  int count = 0;
  DIR* dir = opendir("/proc/self/fd");
  while (dir != nullptr && readdir(dir) != nullptr) ++count;
  if (dir != nullptr) closedir(dir);
  return count;
}

// A loopback port that refuses connections: bound but not listening, and so
// held while the object lives. port is 0 when it could not be bound.
struct RefusingPort {
  RefusingPort() {
    socket.reset(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (bind(socket.get(), reinterpret_cast<sockaddr*>(&address), length) == 0 &&
        getsockname(socket.get(), reinterpret_cast<sockaddr*>(&address), &length) == 0) {
      port = ntohs(address.sin_port);
    }
  }
  UniqueFd socket;
  int port = 0;
};

}  // namespace trawler
