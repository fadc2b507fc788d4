// The one-line input field: a state machine over key codes (key_codes.h)
// that answers each key with the bytes to draw on the console. The field is
// drawn with "_" for its empty positions; the cursor is moved left with
// backspaces, and a refused key rings the bell.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace trawler {

enum class EchoMode { kPlain, kMasked };

// The characters that masked echo shows in place of typed ones, 130 of them.
extern const std::string_view kMaskingTable;

// Gives the next masking character on each call.
using MaskSource = std::function<char()>;

// Picks masking characters from kMaskingTable with a pseudo-random generator
// that is seeded on first use with `seed()` (by default the current time in
// seconds with its lowest bit set). One instance serves the whole program.
class MaskGenerator {
 public:
  explicit MaskGenerator(std::function<uint32_t()> seed = TimeSeed);
  char operator()();

  static uint32_t TimeSeed();

 private:
  std::function<uint32_t()> seed_;
  bool seeded_ = false;
  uint64_t state_ = 0;
};

// What one key did.
struct KeyOutcome {
  std::string draw;   // bytes to write to the console, possibly none
  bool done = false;  // Enter: the text is final
};

class LineEditor {
 public:
  // An empty field of `max` characters with insert mode on. `mask` is
  // called once per typed character in masked mode (and for any character
  // redrawn there), never in plain mode.
  LineEditor(int max, EchoMode echo, MaskSource mask);

  // The field as first drawn: max "_", then max backspaces.
  std::string Start() const;

  // Acts on one key code.
  KeyOutcome Press(int key);

  std::string text() const { return buffer_.substr(0, static_cast<size_t>(n_)); }
  int length() const { return n_; }
  int cursor() const { return cursor_; }
  bool insertMode() const { return insert_; }

 private:
  char Echo(char c);
  void Rewrite(int from, int to, std::string& draw);  // echoes buffer_[from, to)
  void Backspace(std::string& draw);
  void Esc(std::string& draw);
  void Delete(std::string& draw);
  void CutToEnd(std::string& draw);
  void StepRight(std::string& draw);
  void StepLeft(std::string& draw);
  void WordRight(std::string& draw);
  void WordLeft(std::string& draw);
  void Tab(std::string& draw);
  void Type(int key, std::string& draw);

  const int max_;
  const EchoMode echo_;
  MaskSource mask_;
  std::string buffer_;  // max_ characters; the text is its first n_
  int n_ = 0;
  int cursor_ = 0;
  bool insert_ = true;
};

}  // namespace trawler
