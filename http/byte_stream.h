// One layer of a connection's byte stream: TCP, a proxy's tunnel, TLS, each
// stacked on the one below. Nothing here waits: a step or a transfer that
// cannot go on says what it waits for, and the caller waits on fd().
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>

#include "http/stream_failure.h"

namespace trawler {

using StreamClock = std::chrono::steady_clock;

// What one step of opening came to.
struct StreamStep {
  enum class State { kDone, kWantRead, kWantWrite, kFailed };
  State state = State::kDone;
  // kWantRead, kWantWrite: the wait is worth it until then; the next step
  // taken after it tells what its passing means (the next address, a time-out).
  StreamClock::time_point until = StreamClock::time_point::max();
  OpenFailure failure;  // kFailed

  static StreamStep Done() { return {}; }
  static StreamStep Want(State state, StreamClock::time_point until) { return {state, until, {}}; }
  static StreamStep Failed(OpenFailure failure) { return {State::kFailed, {}, std::move(failure)}; }
};

// What one send or receive came to.
struct Transfer {
  enum class State { kMoved, kEnd, kWouldBlock, kError };
  State state = State::kMoved;
  size_t count = 0;   // kMoved
  short waitFor = 0;  // kWouldBlock: POLLIN or POLLOUT
  int error = 0;      // kError: the errno value

  static Transfer Moved(size_t count) { return {State::kMoved, count, 0, 0}; }
  static Transfer End() { return {State::kEnd, 0, 0, 0}; }
  static Transfer WouldBlock(short waitFor) { return {State::kWouldBlock, 0, waitFor, 0}; }
  static Transfer Error(int error) { return {State::kError, 0, 0, error}; }
};

class ByteStream {
 public:
  virtual ~ByteStream() = default;

  // Takes the opening on as far as it goes without waiting: a layer first
  // opens the one below it. Once done it stays done.
  virtual StreamStep Connect() = 0;
  // The wait the last step asked for could not be made: the step that follows.
  virtual StreamStep WaitFailed() = 0;

  // Once open. Send takes what it can of `bytes`, at least one byte unless it
  // would block; Receive gives what has arrived, up to `size` bytes.
  virtual Transfer Send(std::string_view bytes) = 0;
  virtual Transfer Receive(char* into, size_t size) = 0;

  // The descriptor to wait on; -1 while there is none.
  virtual int fd() const = 0;
  // Nothing received is held inside the stream, and its end has not shown.
  virtual bool Quiet() const = 0;
  // Once open: the moment from which a layer opened on top counts its
  // connect time-out.
  virtual StreamClock::time_point timeoutOrigin() const = 0;
  // The numeric address connected to; empty before a connect attempt.
  virtual const std::string& peerAddress() const = 0;
};

}  // namespace trawler
