// What a connection is opened to, and the stack of streams that opens it:
// TCP for a plain target, TCP then TLS for a secure one, and through a proxy
// TCP to the proxy, its tunnel, then TLS.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "http/byte_stream.h"

namespace trawler {

class TlsClient;

struct TunnelPlan {
  std::string proxyHost;
  int proxyPort = 0;
  std::optional<std::string> authorization;  // the Base64 text of Basic credentials; never printed
};

struct OpenPlan {
  std::string host;
  int port = 0;
  TlsClient* tls = nullptr;          // with one: TLS, verified for `host` by its settings; outlives the connection
  std::optional<TunnelPlan> tunnel;  // through an HTTP proxy's CONNECT tunnel
  // Each connect attempt's; the TLS handshake's too, counted from the start
  // of the attempt that connected, or through a tunnel from the proxy's reply.
  int connectTimeoutSeconds = 0;
  // Every wait for the peer once open, and each for the proxy.
  int readTimeoutSeconds = 0;
};

// Resolves the host (the proxy, through a tunnel) and stacks the streams;
// nothing is connected yet. nullptr when the host resolves to nothing.
std::unique_ptr<ByteStream> BuildStreamStack(const OpenPlan& plan);

}  // namespace trawler
