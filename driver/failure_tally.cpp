#include "driver/failure_tally.h"

#include "base/text.h"

namespace trawler {
namespace {

DocumentFailure KindOf(const FetchOutcome& outcome) {
  if (outcome.result == FetchResult::kWriteError) return DocumentFailure::kWrite;
  if (outcome.result == FetchResult::kAuthRequired) return DocumentFailure::kAuth;
  if (outcome.certificateRefused) return DocumentFailure::kTls;
  // An answer whose status was fine but whose headers or body did not arrive
  // whole failed on the way, as a lost connection does.
  return ParseLeadingInt(outcome.statusText) >= 400 ? DocumentFailure::kServer : DocumentFailure::kNetwork;
}

}  // namespace

void FailureTally::Record(size_t index, const FetchOutcome& outcome) {
  if (IsFailureOrUnauthorized(outcome.result))
    failed_[index] = KindOf(outcome);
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
