// realmgen's key decoder and line editor. The first byte gives the field
// width (0 to 127) and the echo mode (top bit: masked); the rest is the byte
// stream a terminal sends.
//
// Properties: decoding byte by byte (with a flush at the end) gives the same
// keys as decoding the whole input; after every key the editor keeps
// 0 <= cursor <= length <= width, and a model console fed the draw bytes
// (a character is written where the console's cursor stands and moves it
// right, a backspace moves it left, a bell changes nothing) shows the field
// as the editor holds it: the cursor in the same place, the text itself in
// plain mode, and "_" on every empty position, with nothing drawn outside
// the field.
#include <string>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "realmgen/editor.h"
#include "realmgen/key_codes.h"
#include "realmgen/keys.h"

namespace {

struct Console {
  std::string cells;
  int cursor = 0;

  void Draw(std::string_view bytes) {
    for (char c : bytes) {
      if (c == trawler::kBell) continue;
      if (c == '\b') {
        FUZZ_CHECK(cursor > 0);
        --cursor;
        continue;
      }
      FUZZ_CHECK(cursor < static_cast<int>(cells.size()));
      cells[static_cast<size_t>(cursor++)] = c;
    }
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 8192) return 0;
  const int width = data[0] & 0x7f;
  const bool masked = data[0] & 0x80;
  const std::string_view bytes = trawler::fuzz::AsText(data + 1, size - 1);

  const std::vector<int> keys = trawler::DecodeKeys(bytes);
  trawler::KeyDecoder decoder;
  std::vector<int> oneByOne;
  for (char c : bytes) {
    decoder.Feed(static_cast<unsigned char>(c));
    while (decoder.HasKey()) oneByOne.push_back(decoder.TakeKey());
  }
  decoder.Flush();
  FUZZ_CHECK(!decoder.waiting());
  while (decoder.HasKey()) oneByOne.push_back(decoder.TakeKey());
  FUZZ_CHECK(keys == oneByOne);
  for (int key : keys) FUZZ_CHECK(key >= 0 && key < trawler::kExtendedE0 + 0x100);

  size_t next = 0;
  const std::string_view table = trawler::kMaskingTable;
  trawler::LineEditor editor(width, masked ? trawler::EchoMode::kMasked : trawler::EchoMode::kPlain,
                             [&] { return table[next++ % table.size()]; });
  Console console{std::string(static_cast<size_t>(width), ' ')};
  console.Draw(editor.Start());
  for (int key : keys) {
    const trawler::KeyOutcome outcome = editor.Press(key);
    console.Draw(outcome.draw);
    FUZZ_CHECK(0 <= editor.cursor() && editor.cursor() <= editor.length() && editor.length() <= width);
    FUZZ_CHECK(editor.text().size() == static_cast<size_t>(editor.length()));
    FUZZ_CHECK(console.cursor == editor.cursor());
    const size_t n = static_cast<size_t>(editor.length());
    if (!masked) FUZZ_CHECK(console.cells.compare(0, n, editor.text()) == 0);
    FUZZ_CHECK(console.cells.find_first_not_of('_', n) == std::string::npos);
    if (outcome.done) break;
  }
  return 0;
}
