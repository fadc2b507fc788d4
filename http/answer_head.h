// The head of an HTTP answer (its status line and header block) read from
// bytes fed as they arrive, with no I/O of its own. Lines are cut exactly as
// Connection::Gets with kResponseLineSize cuts them, so a caller that takes
// off its connection what the reader consumed reads the same head and leaves
// the same bytes.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "base/limits.h"
#include "http/headers.h"

namespace trawler {

// A status line as ParseStatusLine reads it, holding its own text.
struct AnswerStatus {
  bool recognised = false;  // the line matches "HTTP/#.# ### *"
  bool majorIsOne = false;
  int status = 0;
  std::string rest;  // from the status code on
};

class AnswerHead {
 public:
  struct Options {
    // Interim (1xx) answers of a recognised HTTP/1.x status line are read to
    // the end of their header block and dropped; the next status line follows.
    bool skipInterim = false;
    // Stops at kStatusRead after the final status line until ReadHeaders().
    bool stopAfterStatus = false;
    // Bound of each header block: every line counts its size (line end not
    // included) + 1.
    size_t maxHeaderBytes = kMaxHeaderBytes;
  };

  enum class State {
    kMore,        // more bytes are wanted, or End() or Fail()
    kStatusRead,  // stopped after the final status line: ReadHeaders() goes on
    kComplete,    // read to the line that ends the header block
    kNoAnswer,    // no line where a status line was due, or an interim
                  // answer's header block ended early or passed the bound
    kNoLine,      // no line where a line of the final header block was due
    kTooLarge,    // the final header block passed the bound
  };

  AnswerHead() : AnswerHead(Options{}) {}
  explicit AnswerHead(Options options) : options_(options) {}

  // Reads on in `bytes`, the ones that follow those consumed so far, and
  // returns how many of them it consumed: all of them while it wants more,
  // never one past the end of the head nor, stopping, past the status line.
  size_t Feed(std::string_view bytes);
  // The stream ended: a partial last line still counts as a line, and after
  // it there is none.
  void End();
  // Reading failed: a partial line is lost, and there is no further line.
  void Fail();
  // After kStatusRead: goes on with the header block.
  void ReadHeaders();

  State state() const { return state_; }
  bool finished() const { return state_ != State::kMore && state_ != State::kStatusRead; }
  // Every byte consumed since the start, interim answers included: at
  // kComplete, where the body begins.
  size_t consumed() const { return consumed_; }
  // The last status line read, as its line came ("" before one came).
  const std::string& statusLine() const { return statusLine_; }
  const AnswerStatus& status() const { return status_; }
  // The final answer's fields, their values trimmed once the block is complete.
  const HeaderList& headers() const { return headers_; }
  HeaderList TakeHeaders() { return std::move(headers_); }
  // A line came in pieces, or the one under way already fills a piece.
  bool lineInPieces() const { return lineInPieces_ || line_.size() == kResponseLineSize - 1; }

 private:
  enum class Phase { kStatus, kInterimBlock, kFinalBlock };

  // Takes the line under way on from `bytes`; true when the line is whole.
  bool TakeLine(std::string_view bytes, size_t& taken);
  void OnLine(std::string_view line);
  void StreamOver();

  Options options_;
  State state_ = State::kMore;
  Phase phase_ = Phase::kStatus;
  bool streamOver_ = false;  // End() or Fail(): no line after those read
  size_t consumed_ = 0;
  std::string line_;  // the line under way, then the line taken
  bool lineInPieces_ = false;
  size_t blockBytes_ = 0;
  std::string statusLine_;
  AnswerStatus status_;
  HeaderList headers_;
  std::string name_, value_;
};

// Whether a proxy's answer to CONNECT, read by `head` (without skipping
// interim answers) until it finished, opens the tunnel: a recognised status
// line with a 2xx status, and the head read to its end. Nothing when it does;
// otherwise why not: "no answer" when no status line or an empty one came,
// "answer cut" for a 2xx whose head did not end, else the status line.
std::optional<std::string> TunnelRefusal(const AnswerHead& head);

}  // namespace trawler
