// The META reader. The first byte picks whether entries get short names; the
// rest is the META file's text.
//
// Property: the registry read from the text, written with FormatMetaFile and
// read again, gives the same URLs and dates (when every entry's line fits the
// reader's line pieces).
#include <string>

#include "fuzz/fuzz_check.h"
#include "storage/meta_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 65536) return 0;
  trawler::ShortNamer namer;
  if (data[0] & 1)
    namer = [](std::string_view, const trawler::MetaRegistry& registry) -> std::optional<std::string> {
      std::string name = std::string(1, 'N').append(std::to_string(registry.size()));
      FUZZ_CHECK(!registry.ShortNameTaken(name));
      return name;
    };
  const std::string_view text = trawler::fuzz::AsText(data + 1, size - 1);

  trawler::MetaRegistry registry;
  trawler::ParseMetaText(text, registry, namer);
  bool fits = true;
  for (const trawler::Meta& meta : registry) {
    FUZZ_CHECK(!meta.url.empty() && meta.url.front() == 'h');
    FUZZ_CHECK(meta.lastModified >= 0);
    FUZZ_CHECK(registry.Find(meta.url) != nullptr);
    FUZZ_CHECK((meta.localName != nullptr) == static_cast<bool>(namer));
    if (meta.url.size() > 2000) fits = false;
  }
  if (!fits) return 0;

  const std::string written = trawler::FormatMetaFile(registry);
  trawler::MetaRegistry again;
  trawler::ParseMetaText(written, again, nullptr);
  FUZZ_CHECK(again.size() == registry.size());
  for (size_t i = 0; i < registry.size(); ++i) {
    FUZZ_CHECK(again[i].url == registry[i].url);
    FUZZ_CHECK(again[i].lastModified == registry[i].lastModified);
  }
  return 0;
}
