// What scanning pages reads of the configuration.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/word_list.h"
#include "urls/url.h"

namespace trawler {

struct FollowResult;

// The rules that decide which references are followed.
struct FollowRules {
  WordList sites;          // SITELIST: hosts followed outside site-change mode
  WordList excludedSites;  // EXCL: hosts never followed
  WordList allowed;        // ALLOW: URL patterns followed on the hosts refused
  WordList denied;         // DENY: URL patterns never followed; robots.txt adds to them during the run
  WordList top;            // TOP: when any, the URL patterns that alone are followed
  WordList fileMasks;      // MASK: file name patterns, in place of the extensions
  WordList extensions;     // EXTENSIONS: the file extensions followed
  // With RFC9309: whether the host's robots.txt lets a reference with this
  // path and query be followed (refused like a DENY pattern). Empty otherwise.
  std::function<bool(std::string_view host, std::string_view pathAndQuery)> robotsAllow;
  // When set (REPORT), told every decision with the reference's scheme, host, port and path.
  std::function<void(Scheme scheme, std::string_view host, int port, const FollowResult& decision)> onDecision;
};

// How tags are recognised and references written.
struct PageOptions {
  bool noImages = false;                  // NOIMG: image tags give no reference
  bool noSounds = false;                  // NOSND: sound tags give no reference
  bool noApplets = false;                 // NOAPPLET: applet tags give no reference
  bool removeTags = false;                // REMOVE: tags not followed are commented out
  bool fixSlash = false;                  // FIXSL: a "/" ends paths without an extension
  bool relativeLinks = false;             // CLIENT: local links relative to the page
  bool backslashes = false;               // SWSLASH: local links written with "\"
  bool shortNames = false;                // FAT: local links name the short file names
  std::optional<std::string> linkPrefix;  // REPL, prepared: put before local links
  int32_t redirectHops = 0;               // REDIRECTS: local links to a followed redirect name its target
  bool modern = false;                    // MODERN: today's tags, srcset, CSS, RFC 3986 resolution
};

struct ScanOptions {
  FollowRules follow;
  PageOptions page;
};

}  // namespace trawler
