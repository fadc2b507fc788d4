#include "storage/gzip_member.h"

#include <zlib.h>

#include <algorithm>
#include <climits>

namespace trawler {

std::optional<std::string> GzipMember(std::string_view bytes) {
  z_stream stream{};
  constexpr int kGzipWindow = 15 + 16;  // the largest window, with a gzip header and trailer
  if (deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, kGzipWindow, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
    return std::nullopt;
  }
  std::string out;
  out.resize(deflateBound(&stream, bytes.size()));
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
  size_t inputLeft = bytes.size();
  int status = Z_OK;
  while (status == Z_OK || status == Z_BUF_ERROR) {
    // avail_in and avail_out are 32-bit: large inputs go in pieces.
    const uInt take = static_cast<uInt>(std::min<size_t>(inputLeft, UINT_MAX));
    stream.avail_in = take;
    if (out.size() - stream.total_out < 64 * 1024) out.resize(out.size() * 2 + 64 * 1024);
    stream.next_out = reinterpret_cast<Bytef*>(out.data() + stream.total_out);
    stream.avail_out = static_cast<uInt>(std::min<size_t>(out.size() - stream.total_out, UINT_MAX));
    const int flush = take == inputLeft ? Z_FINISH : Z_NO_FLUSH;
    status = deflate(&stream, flush);
    inputLeft -= take - stream.avail_in;
  }
  const bool done = status == Z_STREAM_END;
  out.resize(stream.total_out);
  deflateEnd(&stream);
  if (!done) return std::nullopt;
  return out;
}

}  // namespace trawler
