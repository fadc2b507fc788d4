// What one fetch of a document came to.
#pragma once

namespace trawler {

enum class [[nodiscard]] FetchResult{
    kWriteError,    // the body could not be stored
    kFailed,        // no usable answer: connection, status, headers or body failed
    kAuthRequired,  // 401: ask again with credentials for the realm it named
    kOk,            // stored (or, in check-only mode, found)
    kOkHtmlByType,  // stored, and HTML by its Content-Type though not by its name
    kNotModified,   // 304: the stored copy stands
    kMoved,         // 301 or 302 (any redirect when followed): not stored
    kLimit,         // MAXDL reached: not stored
    kSkipped,       // a kind switch refused the document
};

// The results that leave the document pending for the next pass.
constexpr bool IsFailure(FetchResult result) {
  return result == FetchResult::kWriteError || result == FetchResult::kFailed;
}

// The results after which the document was not had: failures and refused authorization.
constexpr bool IsFailureOrUnauthorized(FetchResult result) {
  return IsFailure(result) || result == FetchResult::kAuthRequired;
}

// The results that stored a body now.
constexpr bool IsStored(FetchResult result) {
  return result == FetchResult::kOk || result == FetchResult::kOkHtmlByType;
}

}  // namespace trawler
