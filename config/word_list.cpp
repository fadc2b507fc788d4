/*
 * Splits keyword arguments into words and passes each "@name" to the list-file reader, which never
 * calls the splitter back, so list files cannot nest.
 */
#include "config/word_list.h"

#include "base/text.h"
#include "config/line_reader.h"

namespace trawler {

void AppendWords(WordList& list, std::string_view text, const FileLoader& loader) {
  for (std::string_view word = FirstWord(text); !word.empty(); word = FirstWord(text)) {
    // The word is a view into text, so the pointer difference also counts skipped blanks: "  ab c"
    // loses four characters.
    text.remove_prefix(word.data() + word.size() - text.data());
    if (word.front() == '@')
      LoadWordFile(list, std::string(word.substr(1)), loader);
    else
      list.emplace_back(word);
  }
}

void LoadWordFile(WordList& list, const std::string& name, const FileLoader& loader) {
  const std::optional<std::string> content = loader(name);
  if (!content) return;
  LineCursor in{*content};
  std::string line;
  bool atEnd = false;
  while (!atEnd) {
    atEnd = ReadConfigLine(in, kListLineBuffer, line);
    if (std::string_view word = FirstWord(line); !word.empty()) list.emplace_back(word);
  }
}

}  // namespace trawler
