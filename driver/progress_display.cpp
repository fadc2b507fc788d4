#include "driver/progress_display.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <exception>

#include "base/text.h"
#include "driver/status_line.h"

namespace trawler {
namespace {

constexpr auto kRedrawInterval = std::chrono::milliseconds(100);
constexpr int kDefaultColumns = 80;  // a terminal that does not tell its width
constexpr const char* kClearToEnd = "\x1b[K";

int TerminalColumns(int fd) {
  winsize size{};
  if (ioctl(fd, TIOCGWINSZ, &size) != 0 || size.ws_col == 0) return kDefaultColumns;
  return size.ws_col;
}

}  // namespace

ErrorPassage::int_type ErrorPassage::overflow(int_type c) {
  if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
  display_.BeforeError();
  const int_type result = target_->sputc(traits_type::to_char_type(c));
  display_.AfterError(traits_type::to_char_type(c));
  return result;
}

std::streamsize ErrorPassage::xsputn(const char* text, std::streamsize count) {
  if (count <= 0) return 0;
  display_.BeforeError();
  const std::streamsize written = target_->sputn(text, count);
  display_.AfterError(text[count - 1]);
  return written;
}

int ErrorPassage::sync() { return target_->pubsync(); }

ProgressDisplay::ProgressDisplay(RunContext& ctx) : ctx_(ctx) {
  if (!ctx.settings.PROGRESS || ctx.outFd < 0 || !isatty(ctx.outFd)) return;
  ctx.out.flush();
  // A stream without a buffer drops what is written to it, and cheaply: the
  // text is not even formatted.
  outBuffer_ = ctx.out.rdbuf(DiscardStream().rdbuf());
  screen_.rdbuf(outBuffer_);
  if (ctx.errFd >= 0 && isatty(ctx.errFd)) {
    errorPassage_ = std::make_unique<ErrorPassage>(*this, ctx.err.rdbuf());
    errBuffer_ = ctx.err.rdbuf(errorPassage_.get());
  }
  ctx.progress = this;
  Draw();
}

ProgressDisplay::~ProgressDisplay() {
  if (!active()) return;
  ctx_.progress = nullptr;
  if (errBuffer_) ctx_.err.rdbuf(errBuffer_);
  // While an exception unwinds (an allocation failure), nothing more is drawn.
  if (std::uncaught_exceptions() == 0) Draw();
  ctx_.out.rdbuf(outBuffer_);
}

void ProgressDisplay::Record(bool failed) {
  ++(failed ? failed_ : done_);
  // A line an error cleared comes back at once.
  if (!lineShown_ || std::chrono::steady_clock::now() - lastDraw_ >= kRedrawInterval) Draw();
}

void ProgressDisplay::BeforeError() {
  if (!lineShown_) return;
  screen_ << '\r' << kClearToEnd;
  screen_.flush();
  lineShown_ = false;
}

void ProgressDisplay::AfterError(char last) { errorLineOpen_ = last != '\n'; }

void ProgressDisplay::Draw() {
  const auto now = std::chrono::steady_clock::now();
  lastDraw_ = now;
  StatusCounts counts;
  counts.done = done_;
  counts.failed = failed_;
  counts.queued = static_cast<int64_t>(ctx_.urls.queue.size());
  counts.bytes = ctx_.byteTotal;
  counts.bytesPerSecond = BytesPerSecond(ctx_.byteTotal, now - start_);
  // An error's unfinished line is kept: the status goes on the next one.
  if (errorLineOpen_) screen_ << '\n';
  errorLineOpen_ = false;
  screen_ << '\r' << FormatStatusLine(counts, TerminalColumns(ctx_.outFd)) << kClearToEnd;
  screen_.flush();
  lineShown_ = true;
}

}  // namespace trawler
