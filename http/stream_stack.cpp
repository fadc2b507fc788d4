/*
 * Builds the layers of a connection from the bottom up, each new stream owning the one beneath it.
 */
#include "http/stream_stack.h"

#include <utility>
#include <vector>

#include "http/tcp_stream.h"
#include "http/tls_stream.h"
#include "http/tunnel_stream.h"

namespace trawler {

std::unique_ptr<ByteStream> BuildStreamStack(const OpenPlan& plan) {
  // Through a proxy only the proxy's name is resolved; the target's is passed on as text.
  const std::string& host = plan.tunnel ? plan.tunnel->proxyHost : plan.host;
  const int port = plan.tunnel ? plan.tunnel->proxyPort : plan.port;
  std::vector<SocketAddress> addresses = ResolveAddresses(host, port);
  if (addresses.empty()) return nullptr;
  std::unique_ptr<ByteStream> stream = std::make_unique<TcpStream>(std::move(addresses), plan.connectTimeoutSeconds);
  if (plan.tunnel) {
    stream = std::make_unique<TunnelStream>(std::move(stream), plan.host, plan.port, plan.tunnel->authorization,
                                            plan.readTimeoutSeconds);
  }
  // TLS goes on last, so its handshake runs inside the tunnel, with plan.host.
  if (plan.tls) {
    stream =
        std::make_unique<TlsStream>(std::move(stream), *plan.tls, plan.host, plan.port, plan.connectTimeoutSeconds);
  }
  return stream;
}

}  // namespace trawler
