/*
 * Starts the flag at zero, so SignalPending() is false until something is stored.
 */
#include "base/signal_flag.h"

namespace trawler {

volatile std::sig_atomic_t g_pendingSignal = 0;

}  // namespace trawler
