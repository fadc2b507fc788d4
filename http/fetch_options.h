// What fetching reads of the configuration.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace trawler {

// The content kinds refused by their Content-Type.
struct RefusedKinds {
  bool image = false;        // NOIMG
  bool audio = false;        // NOSND
  bool binary = false;       // NOAPPLET: application/octet-stream
  bool application = false;  // NOOTH: other application types
  bool video = false;        // NOVIDEO
};

struct FetchOptions {
  int32_t userAgent = 0;                          // CHAM: which User-Agent text is sent
  int32_t connectTimeout = 60;                    // TIMC, seconds: to connect, and for the answer to begin
  int32_t readTimeout = 60;                       // TIMP, seconds: every later read
  bool hasMetaFile = false;                       // METAFILE set: conditional requests need its dates
  bool fetchAll = false;                          // ALL: no conditional requests
  bool unauthorizedIsUnchanged = false;           // I401: a 401 to a conditional request means not modified
  std::optional<std::string> proxyAuthorization;  // PROXYAUTH: credentials sent through a proxy
  int64_t maxDownload = 0;                        // MAXDL: bytes announced in the whole run; 0: no limit
  RefusedKinds refusedKinds;
  bool followRedirects = false;  // REDIRECTS above 0: redirect answers go back to the caller
  int32_t deadlineSeconds = 0;   // DEADLINE: the longest a whole document may take; 0: no limit
  bool revalidate = false;       // REVALIDATE: pages named as HTML are asked conditionally too
  bool keepAlive = false;        // KEEPALIVE: HTTP/1.1, connections kept for the next request
  bool compress = false;         // COMPRESS: compressed answers asked for and decoded
  int64_t maxFileSize = 0;       // MAXFSIZE: the largest body stored, decoded; 0: no limit
};

}  // namespace trawler
