#include "archive/http_payload.h"

#include "base/chunked.h"

namespace trawler {
namespace {

// The data of a chunked body; false when it is not one. Extensions and
// trailer fields are dropped; a body cut short gives the data that arrived.
bool Dechunk(std::string_view body, std::string& data) {
  ChunkedDecoder decoder;
  decoder.Feed(body, data);
  return decoder.state() != ChunkedDecoder::State::kError;
}

}  // namespace

std::string HttpPayload(std::string_view body, bool chunked) {
  std::string payload;
  if (chunked && Dechunk(body, payload)) return payload;
  return std::string(body);
}

}  // namespace trawler
