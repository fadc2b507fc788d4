#include "driver/failure_tally.h"

#include "base/text.h"

namespace trawler {
namespace {

DocumentFailure KindOf(FetchResult result, std::string_view statusText, bool certificateRefused) {
  if (result == FetchResult::kWriteError) return DocumentFailure::kWrite;
  if (result == FetchResult::kAuthRequired) return DocumentFailure::kAuth;
  if (certificateRefused) return DocumentFailure::kTls;
  // An answer whose status was fine but whose headers or body did not arrive
  // whole failed on the way, as a lost connection does.
  return ParseLeadingInt(statusText) >= 400 ? DocumentFailure::kServer : DocumentFailure::kNetwork;
}

}  // namespace

void FailureTally::Record(size_t index, FetchResult result, std::string_view statusText, bool certificateRefused) {
  if (IsFailureOrUnauthorized(result))
    failed_[index] = KindOf(result, statusText, certificateRefused);
  else
    failed_.erase(index);
}

int FailureTally::ExitStatus() const {
  int status = 0;
  for (const auto& [index, kind] : failed_) {
    const int kindStatus = static_cast<int>(kind);
    if (status == 0 || kindStatus < status) status = kindStatus;
  }
  return status;
}

}  // namespace trawler
