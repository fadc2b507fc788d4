// The one process-wide value: the number of a signal that asked the program to
// stop. The handler only records it; the program acts at its next safe point.
#pragma once

#include <csignal>

namespace trawler {

extern volatile std::sig_atomic_t g_pendingSignal;

inline bool SignalPending() { return g_pendingSignal != 0; }

}  // namespace trawler
