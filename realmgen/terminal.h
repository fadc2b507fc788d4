// The console side of realmgen: raw keyboard mode on a terminal, and keys
// read from standard input.
#pragma once

#include "realmgen/keys.h"

namespace trawler {

// While alive, and when `fd` is a terminal, keys reach the program at once
// and unechoed (line buffering and echo off; Ctrl-C and the other signal
// keys still work). The saved settings come back when this object dies, at
// exit(), and before the program dies of SIGINT, SIGTERM, SIGHUP, SIGQUIT,
// SIGPIPE or SIGABRT (the signal then takes its default course). A stop
// (Ctrl-Z) gives the terminal back too, and raw mode returns on continue.
// One instance at a time: the signal handlers need the saved settings in
// process-wide storage.
class RawMode {
 public:
  explicit RawMode(int fd);
  ~RawMode();
  RawMode(const RawMode&) = delete;
  RawMode& operator=(const RawMode&) = delete;

  bool active() const { return active_; }

 private:
  bool active_ = false;
};

// Reads keys from `fd` with read(2). On a terminal an ESC with nothing after
// it within 50 ms is the Esc key; elsewhere the next byte (or the end of
// input) decides.
class KeyReader {
 public:
  KeyReader(int fd, bool isTerminal) : fd_(fd), isTerminal_(isTerminal) {}

  // The next key code, or -1 once the input has ended (or cannot be read).
  int ReadKey();

 private:
  // Reads what is there into the decoder; false at the end of input.
  bool Fill();

  int fd_;
  bool isTerminal_;
  bool ended_ = false;
  KeyDecoder decoder_;
};

}  // namespace trawler
