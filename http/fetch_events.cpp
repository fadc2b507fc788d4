#include "http/fetch_events.h"

namespace trawler {
namespace {

class Quiet final : public FetchListener {
 public:
  void OnEvent(const FetchEvent&) override {}
  void OnBodyProgress(int64_t, int64_t) override {}
};

}  // namespace

FetchListener& QuietListener() {
  static Quiet quiet;
  return quiet;
}

}  // namespace trawler
