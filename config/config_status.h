// What reading configuration gives back to its caller.
#pragma once

namespace trawler {

// kFatal: a fatal configuration error whose message has already been written;
// reading stopped and the run must end.
enum class [[nodiscard]] ConfigStatus{kOk, kFatal};

}  // namespace trawler
