#include "archive/warc_writer_thread.h"

#include <pthread.h>
#include <signal.h>

#include <chrono>
#include <new>
#include <system_error>
#include <utility>

namespace trawler {
namespace {

// Enough to keep the thread busy while the grab goes on, small enough that
// Close is quick.
constexpr uint64_t kMostQueuedBytes = 16 * 1024 * 1024;
// The thread is woken when this much waits, not for every exchange: a wake-up
// costs both threads more than a small record. On a slow grab it wakes by
// itself, so that the archive is never far behind.
constexpr uint64_t kWakeBytes = 1024 * 1024;
constexpr std::chrono::seconds kMostIdle{1};

uint64_t SizeOf(const WarcExchange& exchange) {
  return exchange.requestBytes.size() + exchange.responseHead.size() + exchange.responseBody.size();
}

}  // namespace

WarcWriterThread::~WarcWriterThread() {
  std::string ignored;
  (void)Close(ignored);
}

bool WarcWriterThread::Open(const std::string& basePath, uint64_t maxFileBytes, const std::string& software,
                            std::string& error) {
  if (!writer_.Open(basePath, maxFileBytes, software, error)) return false;
  sigset_t all;
  sigset_t before;
  sigfillset(&all);
  pthread_sigmask(SIG_BLOCK, &all, &before);  // the new thread starts with this mask
  try {
    thread_ = std::thread([this] { WriteQueued(); });
  } catch (const std::system_error& failure) {
    error = std::string("cannot start the WARC writer: ") + failure.what();
  }
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  if (thread_.joinable()) return true;
  std::string ignored;
  (void)writer_.Close(ignored);
  return false;
}

bool WarcWriterThread::Add(WarcExchange exchange, std::string& error) {
  if (BreaksWarcHeader(exchange, error)) return false;
  const uint64_t size = SizeOf(exchange);
  std::unique_lock lock(mutex_);
  if (!failed_ && !queue_.empty() && queuedBytes_ + size > kMostQueuedBytes) {
    adderWaits_ = true;
    queued_.notify_one();
    room_.wait(lock, [&] { return failed_ || queue_.empty() || queuedBytes_ + size <= kMostQueuedBytes; });
    adderWaits_ = false;
  }
  if (failed_ || !thread_.joinable()) {
    error = thread_.joinable() ? failure_ : "no WARC file is open";
    failureReported_ = true;
    return false;
  }
  queuedBytes_ += size;
  queue_.push_back(std::move(exchange));
  if (writerWaits_ && queuedBytes_ >= kWakeBytes) queued_.notify_one();
  return true;
}

void WarcWriterThread::WriteQueued() {
  std::unique_lock lock(mutex_);
  for (;;) {
    writerWaits_ = true;
    // An empty queue is never work, even while Add waits: that Add is free
    // to go on, and returning here would spin holding the lock it needs.
    queued_.wait_for(lock, kMostIdle,
                     [&] { return closing_ || (!queue_.empty() && (adderWaits_ || queuedBytes_ >= kWakeBytes)); });
    writerWaits_ = false;
    while (!queue_.empty()) {
      WarcExchange exchange = std::move(queue_.front());
      queue_.pop_front();
      lock.unlock();
      std::string error;
      bool written = false;
      try {
        written = writer_.Add(exchange, error);
      } catch (const std::bad_alloc&) {
        error = "out of memory";  // the archive ends; the run goes on
      }
      lock.lock();
      queuedBytes_ -= SizeOf(exchange);
      if (!written) {
        failed_ = true;
        failure_ = std::move(error);
        queue_.clear();
        queuedBytes_ = 0;
      }
      if (adderWaits_) room_.notify_one();
    }
    if (closing_) return;
  }
}

bool WarcWriterThread::Close(std::string& error) {
  if (!thread_.joinable()) return true;
  {
    std::lock_guard lock(mutex_);
    closing_ = true;
  }
  queued_.notify_one();
  thread_.join();
  bool closed = writer_.Close(error);
  if (failed_ && !failureReported_) {
    error = failure_;
    failureReported_ = true;
    closed = false;
  }
  return closed;
}

}  // namespace trawler
