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
  // deflateBound leaves room for all of it; more is made only for inputs
  // that go in several pieces, avail_in and avail_out being 32 bits wide.
  std::string out(deflateBound(&stream, bytes.size()), '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
  size_t inputLeft = bytes.size();
  int status = Z_OK;
  while (status == Z_OK) {
    if (stream.total_out == out.size()) out.resize(out.size() * 2);
    const uInt take = static_cast<uInt>(std::min<size_t>(inputLeft, UINT_MAX));
    stream.avail_in = take;
    stream.next_out = reinterpret_cast<Bytef*>(out.data() + stream.total_out);
    stream.avail_out = static_cast<uInt>(std::min<size_t>(out.size() - stream.total_out, UINT_MAX));
    status = deflate(&stream, take == inputLeft ? Z_FINISH : Z_NO_FLUSH);
    inputLeft -= take - stream.avail_in;
  }
  const bool done = status == Z_STREAM_END;
  out.resize(stream.total_out);
  deflateEnd(&stream);
  if (!done) return std::nullopt;
  return out;
}

}  // namespace trawler
