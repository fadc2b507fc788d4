// Start-up: from the banner to the first queued document.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/legacy_texts.h"
#include "config/reader.h"
#include "driver/run_context.h"

namespace trawler {

inline constexpr const char* kVersion = "1.5";

// How start-up ended: the grab goes on, or the program ends with a status.
struct [[nodiscard]] StartupOutcome {
  std::optional<int> exitStatus;  // none: go on to the grab loop

  static StartupOutcome Proceed() { return {}; }
  static StartupOutcome Exit(int status) { return {status}; }
  bool proceeds() const { return !exitStatus; }
};

// Runs start-up up to the grab loop.
StartupOutcome Startup(RunContext& ctx, const std::vector<std::string>& args, const FileLoader& loader);

// The default EXTENSIONS when none were configured (with its warning on `out`).
void ApplyDefaultExtensions(Settings& settings, std::ostream& out, const FileLoader& loader);

// Appends "*" to every pattern that does not end with one.
void StarPatterns(WordList& patterns);

// The settings that follow from the others once the configuration is read and LOCALPATH's file system known:
// LOCALPATH cleaned (FAT mode also replaces dots), "*" after the ALLOW, DENY and TOP patterns, no PROXYAUTH without
// PROXY, and the defaults of DEFAULTNAME and NICE. Needs LOCALPATH.
void DeriveSettings(Settings& settings);

// The path of an ADD entry on the server of the first queued document.
std::string AddEntryPath(std::string_view entry, std::string_view firstPath, bool fixsl);

// Queues the META file's URLs (check-only and continue modes), the URL
// entries and the ADD entries.
void QueueStartEntries(RunContext& ctx);

// Settles CHANGESITE against SITELIST and the walk's rules.
void ChooseSiteRule(RunContext& ctx);

}  // namespace trawler
