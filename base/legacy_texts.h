// Fixed texts that users, scripts and stored files already know. Several of
// them read like code names or foreign words; they are part of the program's
// output and input formats, so they must never be "fixed" or translated.
#pragma once

namespace trawler {

// File names, in the current directory unless said otherwise. Their mixed
// case is part of the name.
inline constexpr const char* kDefaultConfigName = "default.trw";  // read before the named configuration
inline constexpr const char* kErrorLogName = "Trawler.LoG";       // failed and moved documents
inline constexpr const char* kChangeListName = "trawl.chg";       // the change list of check-only mode
inline constexpr const char* kSiteMapName = "trwmap.htm";         // the site map (MAP)
inline constexpr const char* kDefaultMetaName = "Meta.Dat";       // the META file in LOCALPATH
inline constexpr const char* kMetaBackupExtension = ".BaK";       // the META file's backup while it is replaced

// The configuration name that the -s switch stands for: standard input.
inline constexpr const char* kStdInName = "PouzijemeStdIn";

// The files that check-only mode creates for a moment to learn whether the
// local directory keeps long names.
inline constexpr const char* kLongProbeName = "BudemePouzivat.Dlouha.Jmena";
inline constexpr const char* kShortProbeName = "Pouzij.Fat";

// The internal-check report, "Assertion failed: <expression>, file Sweeper,
// line <number>": the expression and the source name are those the report has
// always printed; the number is the check's own, stable across builds.
inline constexpr const char* kAssertionSourceName = "Sweeper";

enum class InternalCheck : int {
  kNone = 0,
  kCurrentMeta = 1,     // a queued document without its registry entry
  kShortName = 2,       // FAT mode and the entry has no short name
  kAppletValue = 3,     // an APPLET value position that is neither of its two
  kReferenceValue = 4,  // a reference with no value position
};

constexpr const char* InternalCheckExpression(InternalCheck check) {
  switch (check) {
    case InternalCheck::kNone: return "";
    case InternalCheck::kCurrentMeta: return "pMetaTrav";
    case InternalCheck::kShortName: return "qq != NULL";
    case InternalCheck::kAppletValue: return "p == pfn->start || p == pfn->start2";
    case InternalCheck::kReferenceValue: return "pfn->start != NULL";
  }
  return "";
}

}  // namespace trawler
