// The one write path to files and the one owner of a file descriptor.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace trawler {

// Writes all of `bytes` to `fd`, going on after partial writes and retrying a
// write that a signal interrupted. False on any other error, with errno as the
// failing write set it; a write that takes nothing counts as an error (EIO).
[[nodiscard]] bool WriteAll(int fd, std::string_view bytes);

// Owns one file descriptor and closes it on every path. Closing on
// destruction or reset leaves errno as it was.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  ~UniqueFd() { reset(); }
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  // Gives the descriptor up without closing it; the caller owns it now.
  [[nodiscard]] int release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }
  // Closes the descriptor held (errors ignored) and takes `fd`.
  void reset(int fd = -1);
  // Closes now, for callers that must know whether the close succeeded (a
  // close can report a write that failed late). False when it did not, or
  // when nothing is held. Either way nothing is held afterwards.
  [[nodiscard]] bool Close();

 private:
  int fd_ = -1;
};

// The whole content of a file (at most its first `limit` bytes), or nothing
// when it cannot be opened or read.
std::optional<std::string> ReadWholeFile(const std::string& name, size_t limit = SIZE_MAX);

}  // namespace trawler
