// Which documents of a run failed, and how gravely: the exit status of a run
// that ended, with FAILSTATUS.
#pragma once

#include <cstddef>
#include <map>

#include "http/fetch.h"

namespace trawler {

// The kinds of document failure by their exit statuses; the lowest is the gravest.
enum class DocumentFailure {
  kWrite = 3,    // the body could not be stored
  kNetwork = 4,  // no connection, a time-out, a read error: no usable answer came
  kTls = 5,      // the server's certificate was refused
  kAuth = 6,     // a 401 that no realm resolved
  kServer = 8,   // the server answered with an error status
};

class FailureTally {
 public:
  // The latest outcome of the queued document `index`: a failure replaces
  // what an earlier pass recorded, any other result forgets it. Its status
  // text and whether the certificate was refused tell how grave it is.
  void Record(size_t index, const FetchOutcome& outcome);

  // The gravest failure's status; 0 when no document failed.
  int ExitStatus() const;

 private:
  std::map<size_t, DocumentFailure> failed_;
};

}  // namespace trawler
