// Turns the bytes that a terminal (or a script) sends into key codes
// (key_codes.h): escape sequences become extended keys, byte 127 is
// Backspace, CR and LF are Enter with a CR LF pair giving one Enter.
#pragma once

#include <deque>
#include <string>
#include <string_view>
#include <vector>

namespace trawler {

class KeyDecoder {
 public:
  // Takes the next byte of the input.
  void Feed(unsigned char byte);

  // No byte follows now: the input ended, or on a terminal nothing came in
  // time after an ESC. A lone ESC becomes Esc; a sequence cut short becomes
  // an unknown extended key.
  void Flush();

  // Whether an ESC or an unfinished sequence waits for more bytes.
  bool waiting() const { return state_ != State::kText; }

  bool HasKey() const { return !keys_.empty(); }
  int TakeKey();  // the oldest decoded key; only when HasKey()

 private:
  enum class State { kText, kEsc, kCsi, kSs3 };

  void Emit(int key) { keys_.push_back(key); }
  void FinishCsi(char final);

  State state_ = State::kText;
  bool afterCr_ = false;  // the previous byte was a CR: a LF now is part of that Enter
  std::string params_;    // parameter and intermediate bytes of a CSI sequence
  bool paramsTooLong_ = false;
  std::deque<int> keys_;
};

// All key codes of a complete input (the end of `bytes` is the end of input).
std::vector<int> DecodeKeys(std::string_view bytes);

}  // namespace trawler
