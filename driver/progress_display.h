// PROGRESS on a terminal: while the grab loop runs, one status line rewritten
// in place stands for the per-document lines of the output stream.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <ostream>
#include <streambuf>

#include "driver/run_context.h"

namespace trawler {

class ProgressDisplay;

// The error stream's way to the terminal while the status line is shown: the
// line is cleared before an error is written, so the two never share a line.
class ErrorPassage : public std::streambuf {
 public:
  ErrorPassage(ProgressDisplay& display, std::streambuf* target) : display_(display), target_(target) {}

 protected:
  int_type overflow(int_type c) override;
  std::streamsize xsputn(const char* text, std::streamsize count) override;
  int sync() override;

 private:
  ProgressDisplay& display_;
  std::streambuf* target_;
};

// Lives for the passes of the grab loop. Does nothing unless PROGRESS is set
// and ctx.outFd is a terminal; then ctx.out writes nowhere until the display
// ends, and ctx.progress points at it.
class ProgressDisplay {
 public:
  explicit ProgressDisplay(RunContext& ctx);
  // Draws the last counts and gives the streams back their own buffers. The
  // cursor stays at the end of the line: what a run prints at its end begins
  // with a line end.
  ~ProgressDisplay();
  ProgressDisplay(const ProgressDisplay&) = delete;
  ProgressDisplay& operator=(const ProgressDisplay&) = delete;

  bool active() const { return outBuffer_ != nullptr; }

  // One document's outcome; the line is redrawn at most ten times a second.
  void Record(bool failed);

  // Called by ErrorPassage around what it passes on.
  void BeforeError();
  void AfterError(char last);

 private:
  void Draw();

  RunContext& ctx_;
  std::streambuf* outBuffer_ = nullptr;  // ctx.out's own buffer: the terminal
  std::streambuf* errBuffer_ = nullptr;  // ctx.err's own buffer, when it is a terminal too
  std::ostream screen_{nullptr};
  std::unique_ptr<ErrorPassage> errorPassage_;
  int64_t done_ = 0;
  int64_t failed_ = 0;
  std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
  std::chrono::steady_clock::time_point lastDraw_{};
  bool lineShown_ = false;
  bool errorLineOpen_ = false;  // an error's text ended without a line end
};

}  // namespace trawler
