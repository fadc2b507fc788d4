// The META file: the meta registry on disk, read at the start of a run and
// saved during and at the end of it.
#pragma once

#include <ostream>
#include <string>
#include <string_view>

#include "urls/meta.h"

namespace trawler {

// Reads the META file into the registry. A missing file leaves it unchanged.
void ReadMetaFile(const std::string& metaFile, MetaRegistry& registry, const ShortNamer& namer);

// Reads the META file's bytes held in memory into the registry.
void ParseMetaText(std::string_view text, MetaRegistry& registry, const ShortNamer& namer);

// The META file's bytes for the registry: header and one line per entry.
std::string FormatMetaFile(const MetaRegistry& registry);

// Writes the registry to the META file, replacing the old file only once the
// new one is complete. Does nothing in check-only mode. Failures are reported
// on `out` and leave the old file in place. A `durable` save also reaches the
// disk before it returns (the last save of a run); the saves in between rely
// on the rename alone, which survives the process but not always the system.
void SaveMetaFile(const std::string& metaFile, const MetaRegistry& registry, bool checkOnly, std::ostream& out,
                  bool durable = false);

// The backup name of a META file: everything from the last "." replaced by
// ".BaK", or ".BaK" appended.
std::string MetaBackupName(const std::string& metaFile);

}  // namespace trawler
