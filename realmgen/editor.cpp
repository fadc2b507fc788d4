/*
 * Keeps a text buffer, its length n_ and a cursor in step with the console, and returns for each
 * key the bytes that bring the screen up to date. Press folds both extended-key forms into one,
 * handles Enter, filters keys in masked mode and then hands the key to the method for its action.
 * Those methods rely on 0 <= cursor_ <= n_ <= max_ and on buffer_ keeping max_ characters. They
 * also leave the console cursor at cursor_, because the drawing for the next key starts from
 * there.
 */
#include "realmgen/editor.h"

#include <algorithm>
#include <ctime>

#include "realmgen/key_codes.h"

namespace trawler {

const std::string_view kMaskingTable =
    "aaabbccddeeeeffgghhiiijklllmmmnnnoooppqrrrsssstttuuvwwxyz1234567890-|,@._"
    "aaabbccddeeeeffgghhiiijklllmmmnnnoooppqrrrsssstttuuvwwxyz";

namespace {

constexpr int kTabWidth = 8;

// Blanks for word movement: 9 to 13 and 32.
bool IsBlank(char c) { return c == ' ' || (c >= 9 && c <= 13); }

bool IsControl(int key) { return key < 32 || key == 127; }

// Both announcements of an extended key become the 0x100 form.
int Normalize(int key) {
  // For example 0x24B - 0x200 + 0x100 = 0x14B, which is kKeyLeft. Character codes up to 255 pass
  // unchanged.
  if (key >= kExtendedE0 && key < kExtendedE0 + 0x100) return key - kExtendedE0 + kExtended;
  return key;
}

// Keys that could move the cursor away from the end of the text: refused
// in masked mode.
bool RefusedWhenMasked(int key) {
  // Ctrl+Home is not listed because it works by backspacing, which from the end of the text keeps
  // cursor_ equal to n_.
  switch (key) {
    case kKeyTab:
    case kKeyHome:
    case kKeyEnd:
    case kKeyLeft:
    case kKeyRight:
    case kKeyIns:
    case kKeyDel:
    case kKeyCtrlEnd:
    case kKeyCtrlLeft:
    case kKeyCtrlRight: return true;
    default: return false;
  }
}

}  // namespace

MaskGenerator::MaskGenerator(std::function<uint32_t()> seed) : seed_(std::move(seed)) {}

uint32_t MaskGenerator::TimeSeed() { return static_cast<uint32_t>(std::time(nullptr)) | 1u; }

char MaskGenerator::operator()() {
  if (!seeded_) {
    state_ = seed_();
    seeded_ = true;
  }
  // SplitMix64.
  state_ += 0x9E3779B97F4A7C15ull;
  uint64_t z = state_;
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  z ^= z >> 31;
  return kMaskingTable[z % kMaskingTable.size()];
}

// A negative max becomes 0, which gives a field that ignores typing. buffer_ is sized from max_,
// so max_ has to stay declared before it in the class.
LineEditor::LineEditor(int max, EchoMode echo, MaskSource mask)
    : max_(std::max(max, 0)), echo_(echo), mask_(std::move(mask)), buffer_(static_cast<size_t>(max_), '\0') {}

std::string LineEditor::Start() const { return std::string(max_, '_') + std::string(max_, '\b'); }

char LineEditor::Echo(char c) { return echo_ == EchoMode::kMasked ? mask_() : c; }

// Echoing again also moves the console cursor right by to - from. In masked mode the cursor stays
// at the end of the text, so no character is redrawn under a different mask.
void LineEditor::Rewrite(int from, int to, std::string& draw) {
  for (int i = from; i < to; ++i) draw += Echo(buffer_[i]);
}

KeyOutcome LineEditor::Press(int key) {
  KeyOutcome out;
  std::string& draw = out.draw;
  key = Normalize(key);
  if (key == kKeyEnter || key == kKeyLineFeed) {
    out.done = true;
    return out;
  }
  if (echo_ == EchoMode::kMasked && RefusedWhenMasked(key)) {
    draw += kBell;
    return out;
  }
  switch (key) {
    case kKeyEsc: Esc(draw); break;
    case kKeyBackspace: Backspace(draw); break;
    case kKeyCtrlHome:
      while (cursor_ > 0) Backspace(draw);
      break;
    case kKeyTab: Tab(draw); break;
    case kKeyHome:
      draw.append(cursor_, '\b');
      cursor_ = 0;
      break;
    case kKeyEnd:
      Rewrite(cursor_, n_, draw);
      cursor_ = n_;
      break;
    case kKeyLeft:
      if (cursor_ > 0) StepLeft(draw);
      break;
    case kKeyRight:
      if (cursor_ < n_ && cursor_ < max_) StepRight(draw);
      break;
    case kKeyIns: insert_ = !insert_; break;
    case kKeyDel: Delete(draw); break;
    case kKeyCtrlEnd: CutToEnd(draw); break;
    case kKeyCtrlLeft: WordLeft(draw); break;
    case kKeyCtrlRight: WordRight(draw); break;
    default: Type(key, draw); break;
  }
  return out;
}

void LineEditor::StepRight(std::string& draw) {
  draw += Echo(buffer_[cursor_]);
  ++cursor_;
}

void LineEditor::StepLeft(std::string& draw) {
  draw += '\b';
  --cursor_;
}

void LineEditor::Esc(std::string& draw) {
  if (n_ == 0) return;
  // Blanking the part right of the cursor brings the console cursor to the end of the text; each
  // "\b_\b" then wipes one character, going left.
  draw.append(n_ - cursor_, '_');
  for (int i = 0; i < n_; ++i) draw += "\b_\b";
  n_ = cursor_ = 0;
}

void LineEditor::Backspace(std::string& draw) {
  if (cursor_ == 0) return;
  // At the end buffer_ can stay as it is: the smaller n_ hides the character, and the next one
  // typed overwrites it.
  if (cursor_ == n_) {
    draw += "\b_\b";
    --n_;
    --cursor_;
    return;
  }
  buffer_.erase(cursor_ - 1, 1);
  buffer_ += '\0';
  draw += '\b';
  --cursor_;
  --n_;
  Rewrite(cursor_, n_, draw);
  draw += '_';
  // Steps back over the redrawn tail and the "_" after it: "abcd" with the cursor at 2 becomes
  // "acd", draws "\bcd_" and goes back 3.
  draw.append(n_ - cursor_ + 1, '\b');
}

void LineEditor::Delete(std::string& draw) {
  if (cursor_ == n_) return;
  buffer_.erase(cursor_, 1);
  buffer_ += '\0';
  --n_;
  Rewrite(cursor_, n_, draw);
  draw += '_';
  draw.append(n_ - cursor_ + 1, '\b');
}

void LineEditor::CutToEnd(std::string& draw) {
  draw.append(n_ - cursor_, '_');
  draw.append(n_ - cursor_, '\b');
  n_ = cursor_;
}

// Ends on the blank after the next word, or at the end of the text.
void LineEditor::WordRight(std::string& draw) {
  // The first step is taken whatever character is there, so a repeated key gets off the blank
  // where the last one stopped.
  if (cursor_ != n_) StepRight(draw);
  while (cursor_ != n_ && IsBlank(buffer_[cursor_])) StepRight(draw);
  if (cursor_ != n_) StepRight(draw);
  while (cursor_ != n_ && !IsBlank(buffer_[cursor_])) StepRight(draw);
}

// Ends on the blank before the word, or at 0.
void LineEditor::WordLeft(std::string& draw) {
  if (cursor_ != 0) StepLeft(draw);
  while (cursor_ != 0 && IsBlank(buffer_[cursor_])) StepLeft(draw);
  if (cursor_ != 0) StepLeft(draw);
  while (cursor_ != 0 && !IsBlank(buffer_[cursor_])) StepLeft(draw);
}

// Blanks up to the next tab stop, as many as the field has room for.
void LineEditor::Tab(std::string& draw) {
  if (cursor_ == max_) return;
  // From column 3 this is 8 - 3 = 5 blanks, from column 8 a full 8.
  int m = kTabWidth - cursor_ % kTabWidth;
  if (insert_) {
    // In a full field m becomes 0, and the code below redraws the tail without changing the text.
    m = std::min(m, max_ - n_);
    buffer_.insert(cursor_, m, ' ');
    // Drops only filler past n_, because m was cut to the room left.
    buffer_.resize(max_);
  } else {
    m = std::min(m, max_ - cursor_);
    buffer_.replace(cursor_, m, m, ' ');
  }
  for (int i = 0; i < m; ++i) draw += Echo(' ');
  cursor_ += m;
  n_ = insert_ ? n_ + m : std::max(n_, cursor_);
  Rewrite(cursor_, n_, draw);
  draw.append(n_ - cursor_, '\b');
}

void LineEditor::Type(int key, std::string& draw) {
  // This check comes before the one for control characters, so at the end of a full field they do
  // not ring the bell.
  if (cursor_ == max_) return;  // full field, cursor at its end: silently ignored
  if (key > 255 || IsControl(key)) {
    draw += kBell;
    return;
  }
  const char c = static_cast<char>(key);
  if (!insert_ || cursor_ == n_) {
    buffer_[cursor_] = c;
    draw += Echo(c);
    ++cursor_;
    n_ = std::max(n_, cursor_);
    return;
  }
  if (n_ == max_) return;  // no room to insert: silently ignored
  buffer_.insert(buffer_.begin() + cursor_, c);
  buffer_.resize(max_);
  draw += Echo(c);
  ++cursor_;
  ++n_;
  Rewrite(cursor_, n_, draw);
  draw.append(n_ - cursor_, '\b');
}

}  // namespace trawler
