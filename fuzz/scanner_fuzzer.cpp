// The HTML scanner with the rewriter. The first byte picks the mode and some
// options; the rest is the document "http://h/a/x.html".
//
// Refusing mode (even first byte): every reference is refused by the site
// rules (SITELIST holds only the exclusion ":*", which matches every
// non-empty host, and the empty host matches no word; ALLOW is empty), and
// REMOVE is off, so every tag is written as it was read. The one change the
// scanner makes is its comment rule: inside a comment or script each "--"
// after a "-" read outside a tag is written with a space before it. So the
// property checked is exact: the output is the input with single spaces
// inserted, each directly before a "--" of the input, and nothing is queued.
//
// Following mode (odd first byte): references to any host are followed and
// rewritten under the picked options (MODERN with the NOSND bit); no internal
// check may fail.
#include <sstream>
#include <string>

#include "fuzz/fuzz_check.h"
#include "html/scanner.h"

namespace {

// True when `output` is `input` with single spaces inserted, each directly
// before a "--" of the input. An inserted space stands where the input has
// "-", never " ", so the greedy walk decides every position.
bool OnlyCommentSpacesAdded(std::string_view input, std::string_view output) {
  size_t i = 0;
  for (size_t o = 0; o < output.size(); ++o) {
    if (i < input.size() && output[o] == input[i]) {
      ++i;
      continue;
    }
    if (output[o] != ' ' || input.substr(i, 2) != "--") return false;
  }
  return i == input.size();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 65536) return 0;
  const uint8_t flags = data[0];
  const bool follow = flags & 1;
  const std::string_view input = trawler::fuzz::AsText(data + 1, size - 1);

  trawler::ScanOptions options;
  options.follow.extensions = {"HTM", "HTML", "GIF", "TXT"};
  options.page.noImages = flags & 2;
  options.page.noSounds = flags & 4;
  options.page.noApplets = flags & 8;
  options.page.fixSlash = flags & 16;
  trawler::UrlRegistry urls;
  urls.rules.MAXDEEP = 5;
  if (follow) {
    options.follow.sites = {"*"};
    options.page.removeTags = flags & 32;
    options.page.backslashes = flags & 64;
    options.page.shortNames = flags & 128;
    options.page.relativeLinks = (flags & 96) == 96;
    options.page.modern = flags & 4;
    if (options.page.shortNames)
      urls.shortNamer = [](std::string_view, const trawler::MetaRegistry& registry) -> std::optional<std::string> {
        std::string name(1, 'N');
        return name.append(std::to_string(registry.size())).append(".HTM");
      };
  } else {
    options.follow.sites = {":*"};
  }
  std::ostringstream out, err;
  trawler::QueueUrl(urls, trawler::Scheme::kHttp, "h", "/a/x.html", 80, trawler::DepthRule::kOneDeeper, out);
  urls.current = &urls.queue[0];
  trawler::ScanState state;
  trawler::ScanEnv env{options, urls, state, out, err, {}, {}, nullptr};

  std::string output;
  const trawler::ScanResult result = trawler::ScanText(env, input, output);
  if (result.failedCheck != trawler::InternalCheck::kNone)
    std::fprintf(stderr, "internal check failed: %s\n", InternalCheckExpression(result.failedCheck));
  FUZZ_CHECK(result.ok && result.failedCheck == trawler::InternalCheck::kNone);
  if (!follow) {
    FUZZ_CHECK(OnlyCommentSpacesAdded(input, output));
    FUZZ_CHECK(urls.queue.size() == 1);
  }
  return 0;
}
