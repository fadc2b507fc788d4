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
  std::optional<std::string> WARC;                // the WARC archive's name (BASE.warc.gz)
  std::optional<std::string> REPORT;              // a file of one JSON line per URL met and document asked for
  std::optional<std::string> CAFILE;              // a PEM bundle of certificates trusted besides the system's
  std::optional<std::string> LOGFILE, LOGFORMAT;  // the LOG pair

  // Numbers.
  int32_t MAXDEEP = 0;
  int32_t MAXTRIES = 1;
  int32_t CHANGESITE = 0;
  int32_t PPORT = 80;
  int32_t NICE = -1;      // -1: not configured
  int32_t PAUSE = -1;     // milliseconds; -1: not configured, NICE applies
  int32_t CHAM = 0;       // which User-Agent text the requests send (0..9)
  int32_t TIMC = 60;      // seconds to wait for a connection and for the answer to begin
  int32_t TIMP = 60;      // seconds to wait for each further read of an answer
  int32_t REDIRECTS = 0;  // redirect hops followed per document; 0: none
  int32_t DEADLINE = 0;   // seconds one document may take at most; 0: no limit
  int32_t WARCMEGABYTES = 0;  // a WARC file's size past which the next begins; 0: no limit
  int32_t CONNECTIONS = 1;  // documents in flight at once
  int64_t HUP = 0;        // seconds; a deadline after start-up
  int64_t MAXDL = 0;      // bytes
  int64_t MAXFSIZE = 0;   // bytes

  // Flags.
  bool ALL = false;  // never ask If-Modified-Since: every document whole
  bool NOIMG = false, NOSND = false, NOAPPLET = false, NOOTH = false, NOVIDEO = false;  // kinds not fetched
  bool I401 = false;                  // a 401 to a conditional request counts as "not modified"
  bool FAT = false, ISO9660 = false;  // short (8.3) local names; upper-case ones
  bool REMOVE = false, CLIENT = false, FIXSL = false, SWSLASH = false, MAP = false;
  bool IRO = false;         // ignore robots.txt
  bool INSECURE = false;    // https without any certificate check
  bool MODERN = false;      // the references of today's HTML and CSS
  bool REVALIDATE = false;  // pages named as HTML asked conditionally too
  bool KEEPALIVE = false;   // HTTP/1.1, connections kept and reused
  bool RFC9309 = false;     // robots.txt read as RFC 9309 reads it
  bool COMPRESS = false;    // compressed answers asked for and decoded
  bool FAILSTATUS = false;  // the exit status tells whether documents failed
  bool PROGRESS = false;    // on a terminal, one status line for the per-document lines

  DoCommands DO;
  RealmTable realms;
};

}  // namespace trawler
