#include "archive/gzip_member.h"

#include <algorithm>
#include <climits>

namespace trawler {

GzipMemberMaker::~GzipMemberMaker() {
  if (ready_) deflateEnd(&stream_);
}

std::optional<std::string> GzipMemberMaker::Make(std::string_view bytes) {
  constexpr int kGzipWindow = 15 + 16;  // the largest window, with a gzip header and trailer
  constexpr int kMemoryLevel = 8;       // zlib's default; smaller tables were slower on pages of a few kilobytes
  if (!ready_) {
    stream_ = z_stream{};
    if (deflateInit2(&stream_, Z_BEST_SPEED, Z_DEFLATED, kGzipWindow, kMemoryLevel, Z_DEFAULT_STRATEGY) != Z_OK)
      return std::nullopt;
    ready_ = true;
  } else if (deflateReset(&stream_) != Z_OK) {
    return std::nullopt;
  }
  // deflateBound leaves room for all of it; more is made only for inputs
  // that go in several pieces, avail_in and avail_out being 32 bits wide.
  std::string out(deflateBound(&stream_, bytes.size()), '\0');
  stream_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
  size_t inputLeft = bytes.size();
  int status = Z_OK;
  while (status == Z_OK) {
    if (stream_.total_out == out.size()) out.resize(out.size() * 2);
    const uInt take = static_cast<uInt>(std::min<size_t>(inputLeft, UINT_MAX));
    stream_.avail_in = take;
    stream_.next_out = reinterpret_cast<Bytef*>(out.data() + stream_.total_out);
    stream_.avail_out = static_cast<uInt>(std::min<size_t>(out.size() - stream_.total_out, UINT_MAX));
    status = deflate(&stream_, take == inputLeft ? Z_FINISH : Z_NO_FLUSH);
    inputLeft -= take - stream_.avail_in;
  }
  if (status != Z_STREAM_END) return std::nullopt;
  out.resize(stream_.total_out);
  return out;
}

}  // namespace trawler
