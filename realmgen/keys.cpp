/*
 * Decodes terminal input one byte at a time with a small state machine, so a sequence may arrive
 * split over several reads. Feed first settles an escape sequence in progress: a byte that belongs
 * to it is consumed, while one that breaks it off yields a key for the sequence and is then
 * decoded as ordinary input. Flush ends a sequence that gets no more bytes. Decoded keys wait in a
 * queue in the order of their arrival.
 */
#include "realmgen/keys.h"

#include "base/limits.h"
#include "realmgen/key_codes.h"

namespace trawler {

namespace {

int CsiKey(std::string_view params, char final) {
  if (params.empty()) {
    switch (final) {
      case 'A': return kKeyUp;
      case 'B': return kKeyDown;
      case 'C': return kKeyRight;
      case 'D': return kKeyLeft;
      case 'H': return kKeyHome;
      case 'F': return kKeyEnd;
      default: return kKeyUnknown;
    }
  }
  if (final == '~') {
    if (params == "1" || params == "7") return kKeyHome;
    if (params == "4" || params == "8") return kKeyEnd;
    if (params == "2") return kKeyIns;
    if (params == "3") return kKeyDel;
    return kKeyUnknown;
  }
  if (params == "1;5") {
    switch (final) {
      case 'D': return kKeyCtrlLeft;
      case 'C': return kKeyCtrlRight;
      case 'H': return kKeyCtrlHome;
      case 'F': return kKeyCtrlEnd;
      default: return kKeyUnknown;
    }
  }
  return kKeyUnknown;
}

}  // namespace

void KeyDecoder::Feed(unsigned char byte) {
  const bool afterCr = afterCr_;
  // Copied and cleared at once, so only a LF directly after the CR is swallowed.
  afterCr_ = false;
  switch (state_) {
    case State::kText: break;
    case State::kEsc:
      if (byte == '[') {
        state_ = State::kCsi;
        params_.clear();
        paramsTooLong_ = false;
        return;
      }
      if (byte == 'O') {
        state_ = State::kSs3;
        return;
      }
      // A lone ESC; the byte after it is a key of its own.
      Emit(kKeyEsc);
      state_ = State::kText;
      break;
    case State::kSs3:
      state_ = State::kText;
      if (byte >= 0x20 && byte < 0x7F) {
        Emit(byte == 'H' ? kKeyHome : byte == 'F' ? kKeyEnd : kKeyUnknown);
        return;
      }
      Emit(kKeyUnknown);  // broken off by a control byte, which counts on its own
      break;
    case State::kCsi:
      if (byte >= 0x20 && byte <= 0x3F) {  // parameter and intermediate bytes
        if (params_.size() < kMaxEscapeParams) {
          params_ += static_cast<char>(byte);
        } else {
          // The sequence is still read to its final byte, so its excess digits do not turn up as
          // typed characters. The flag keeps the cut parameters from matching a known key.
          paramsTooLong_ = true;
        }
        return;
      }
      state_ = State::kText;
      if (byte >= 0x40 && byte <= 0x7E) {
        Emit(paramsTooLong_ ? kKeyUnknown : CsiKey(params_, static_cast<char>(byte)));
        return;
      }
      Emit(kKeyUnknown);  // broken off by a byte that cannot be in a sequence
      break;
  }
  switch (byte) {
    // Also reached by the second ESC of a pair: the first has been emitted as Esc, and this one
    // may start a sequence.
    case 27: state_ = State::kEsc; return;
    case 127: Emit(kKeyBackspace); return;
    case '\r':
      afterCr_ = true;
      Emit(kKeyEnter);
      return;
    case '\n':
      if (!afterCr) Emit(kKeyEnter);
      return;
    default: Emit(byte); return;
  }
}

// Leaves afterCr_ alone, so a LF that comes after a flush still belongs to the CR before it.
void KeyDecoder::Flush() {
  if (state_ == State::kEsc) Emit(kKeyEsc);
  if (state_ == State::kCsi || state_ == State::kSs3) Emit(kKeyUnknown);
  state_ = State::kText;
}

int KeyDecoder::TakeKey() {
  const int key = keys_.front();
  keys_.pop_front();
  return key;
}

std::vector<int> DecodeKeys(std::string_view bytes) {
  KeyDecoder decoder;
  for (char c : bytes) decoder.Feed(static_cast<unsigned char>(c));
  decoder.Flush();
  std::vector<int> keys;
  while (decoder.HasKey()) keys.push_back(decoder.TakeKey());
  return keys;
}

}  // namespace trawler
