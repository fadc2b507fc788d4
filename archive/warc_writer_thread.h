// A WARC writer that deflates, digests and writes on a thread of its own, so
// that keeping an archive does not slow the grab.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

#include "archive/warc_exchange.h"
#include "archive/warc_writer.h"

namespace trawler {

// Exchanges are written in the order they are added. The thread blocks every
// signal, so signals reach the grab; Close writes what is still queued, so a
// run that stops keeps every exchange it added, each whole.
class WarcWriterThread {
 public:
  WarcWriterThread() = default;
  ~WarcWriterThread();
  WarcWriterThread(const WarcWriterThread&) = delete;
  WarcWriterThread& operator=(const WarcWriterThread&) = delete;

  // As WarcWriter::Open (the first file is made before this returns), then
  // starts the thread.
  [[nodiscard]] bool Open(const std::string& basePath, uint64_t maxFileBytes, const std::string& software,
                          std::string& error);
  // Queues the exchange. False with the message in `error` when it is refused
  // or an earlier exchange failed to be written; the archive takes nothing
  // more after a failure. Waits while much is queued already.
  [[nodiscard]] bool Add(WarcExchange exchange, std::string& error);
  // Writes what is queued, ends the thread and closes the file; false with
  // the message of the first failure not yet returned by Add.
  [[nodiscard]] bool Close(std::string& error);

 private:
  void WriteQueued();

  WarcWriter writer_;
  std::mutex mutex_;
  std::condition_variable queued_;  // exchanges wait, or the end is asked
  std::condition_variable room_;    // the queue shrank
  std::deque<WarcExchange> queue_;
  uint64_t queuedBytes_ = 0;
  bool writerWaits_ = false;  // the thread waits for exchanges
  bool adderWaits_ = false;   // Add waits for room in the queue
  bool closing_ = false;
  bool failed_ = false;
  bool failureReported_ = false;
  std::string failure_;
  std::thread thread_;
};

}  // namespace trawler
