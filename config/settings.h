// The settings that the configuration fills, named by their keywords.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "base/word_list.h"
#include "config/realms.h"

namespace trawler {

struct DoCommands {
  std::optional<std::string> DEF, HTML, IMG, SND;
  bool any() const { return DEF || HTML || IMG || SND; }
};

struct Settings {
  // Word lists.
  WordList URL, EXTENSIONS, ALLOW, EXCL, SITELIST, MASK, DENY, ADD, TOP;
  int32_t siteListCount = 0;  // SITELIST lines applied

  // Texts (unset until configured).
  std::optional<std::string> LOCALPATH, DEFAULTNAME, PROXYAUTH, PROXY, METAFILE, REPL, HUPF;
  std::optional<std::string> LOGFILE, LOGFORMAT;  // the LOG pair

  // Numbers.
  int32_t MAXDEEP = 0;
  int32_t MAXTRIES = 1;
  int32_t CHANGESITE = 0;
  int32_t PPORT = 80;
  int32_t NICE = -1;   // -1: not configured
  int32_t PAUSE = -1;  // milliseconds; -1: not configured, NICE applies
  int32_t CHAM = 0;
  int32_t TIMC = 60;
  int32_t TIMP = 60;
  int64_t HUP = 0;       // seconds; a deadline after start-up
  int64_t MAXDL = 0;     // bytes
  int64_t MAXFSIZE = 0;  // bytes

  // Flags.
  bool ALL = false, NOIMG = false, NOSND = false, NOAPPLET = false, I401 = false, FAT = false, REMOVE = false,
       CLIENT = false, FIXSL = false, SWSLASH = false, MAP = false, NOOTH = false, NOVIDEO = false, ISO9660 = false,
       IRO = false;

  DoCommands DO;
  RealmTable realms;
};

}  // namespace trawler
