// The texts of a fetch's events: the console, the error output and the error
// log, word for word as the grabber has always written them.
#pragma once

#include <functional>
#include <ostream>
#include <string_view>
#include <utility>

#include "http/fetch_events.h"
#include "urls/queue.h"

namespace trawler {

class FetchTexts final : public FetchListener {
 public:
  // `document` is the one fetched: the error log names it.
  FetchTexts(std::ostream& out, std::ostream& err, std::function<void(std::string_view)> logError,
             const Node& document)
      : out_(out), err_(err), logError_(std::move(logError)), document_(document) {}

  void OnEvent(const FetchEvent& event) override;
  void OnBodyProgress(int64_t received, int64_t announced) override;

 private:
  void Log(std::string_view text);

  std::ostream& out_;
  std::ostream& err_;
  std::function<void(std::string_view)> logError_;
  const Node& document_;
};

}  // namespace trawler
