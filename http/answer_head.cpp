/*
 * Turns the bytes of an HTTP answer into a status line and header fields, one line at a time. Feed
 * cuts lines with TakeLine and hands each to OnLine, where phase_ says what the line is and state_
 * whether Feed goes on. End and Fail settle what a stream that stops early leaves behind, and
 * TunnelRefusal judges a finished head.
 */
#include "http/answer_head.h"

#include <utility>

namespace trawler {

size_t AnswerHead::Feed(std::string_view bytes) {
  size_t used = 0;
  while (state_ == State::kMore && used < bytes.size()) {
    size_t taken = 0;
    const bool whole = TakeLine(bytes.substr(used), taken);
    used += taken;
    if (!whole) break;
    OnLine(line_);
    line_.clear();
  }
  consumed_ += used;
  return used;
}

// As Gets: at most kResponseLineSize - 1 bytes a line; a line cut there keeps
// every byte, one ended by LF loses it and a CR before it.
bool AnswerHead::TakeLine(std::string_view bytes, size_t& taken) {
  constexpr size_t kLimit = kResponseLineSize - 1;
  const size_t lineFeed = bytes.find('\n');
  taken = lineFeed == std::string_view::npos ? bytes.size() : lineFeed + 1;
  // A line of exactly kLimit bytes without LF waits for more. The next byte shows that it was cut;
  // taken is then 0, and that byte begins the next line.
  if (line_.size() + taken > kLimit) {
    taken = kLimit - line_.size();
    line_.append(bytes.substr(0, taken));
    lineInPieces_ = true;
    return true;
  }
  line_.append(bytes.substr(0, taken));
  if (lineFeed == std::string_view::npos) return false;
  line_.pop_back();
  if (!line_.empty() && line_.back() == '\r') line_.pop_back();
  return true;
}

void AnswerHead::OnLine(std::string_view line) {
  if (phase_ == Phase::kStatus) {
    statusLine_.assign(line);
    const StatusLine parsed = ParseStatusLine(statusLine_);
    status_ = AnswerStatus{parsed.recognised, parsed.majorIsOne, parsed.status, std::string(parsed.rest)};
    blockBytes_ = 0;
    if (options_.skipInterim && parsed.recognised && parsed.majorIsOne && parsed.status >= 100 && parsed.status < 200) {
      phase_ = Phase::kInterimBlock;
      return;
    }
    phase_ = Phase::kFinalBlock;
    if (options_.stopAfterStatus) state_ = State::kStatusRead;
    return;
  }
  const bool interim = phase_ == Phase::kInterimBlock;
  blockBytes_ += line.size() + 1;
  // The line that ends the block counts too: "A: b" and the empty line need a bound of 6, which is
  // 5 + 1.
  if (blockBytes_ > options_.maxHeaderBytes) {
    state_ = interim ? State::kNoAnswer : State::kTooLarge;
    return;
  }
  const HeaderLine kind = ParseHeaderLine(line, name_, value_);
  if (kind == HeaderLine::kEnd) {
    if (interim) {
      phase_ = Phase::kStatus;
      return;
    }
    headers_.TrimValues();
    state_ = State::kComplete;
    return;
  }
  if (kind == HeaderLine::kField && !interim) headers_.Add(std::move(name_), std::move(value_));
}

// While the reader is stopped at kStatusRead only streamOver_ is set, and ReadHeaders later turns
// that into kNoLine. A partial status line taken here can lead to the same stop.
void AnswerHead::End() {
  if (finished() || streamOver_) return;
  streamOver_ = true;
  if (state_ == State::kMore && !line_.empty()) {
    OnLine(line_);
    line_.clear();
  }
  if (state_ == State::kMore) StreamOver();
}

void AnswerHead::Fail() {
  if (finished() || streamOver_) return;
  streamOver_ = true;
  line_.clear();
  if (state_ == State::kMore) StreamOver();
}

void AnswerHead::ReadHeaders() {
  if (state_ != State::kStatusRead) return;
  state_ = State::kMore;
  if (streamOver_) StreamOver();
}

void AnswerHead::StreamOver() { state_ = phase_ == Phase::kFinalBlock ? State::kNoLine : State::kNoAnswer; }

std::optional<std::string> TunnelRefusal(const AnswerHead& head) {
  const AnswerStatus& status = head.status();
  const bool success = status.recognised && status.status >= 200 && status.status < 300;
  if (success && head.state() == AnswerHead::State::kComplete) return std::nullopt;
  // Covers a status line that came empty as well as one lost to Fail().
  if (head.statusLine().empty()) return "no answer";
  return success ? "answer cut" : head.statusLine();
}

}  // namespace trawler
