#include "driver/options.h"

#include <algorithm>

namespace trawler {

FetchOptions FetchOptionsFrom(const Settings& s) {
  FetchOptions options;
  options.userAgent = s.CHAM;
  options.connectTimeout = s.TIMC;
  options.readTimeout = s.TIMP;
  options.hasMetaFile = s.METAFILE.has_value();
  options.fetchAll = s.ALL;
  options.unauthorizedIsUnchanged = s.I401;
  options.proxyAuthorization = s.PROXYAUTH;
  options.maxDownload = s.MAXDL;
  options.followRedirects = s.REDIRECTS > 0;
  options.deadlineSeconds = s.DEADLINE;
  options.revalidate = s.REVALIDATE;
  options.keepAlive = s.KEEPALIVE;
  options.compress = s.COMPRESS;
  options.maxFileSize = s.MAXFSIZE;
  options.refusedKinds = RefusedKinds{
      .image = s.NOIMG,
      .audio = s.NOSND,
      .binary = s.NOAPPLET,
      .application = s.NOOTH,
      .video = s.NOVIDEO,
  };
  return options;
}

ScanOptions ScanOptionsFrom(const Settings& s) {
  ScanOptions options;
  options.follow = FollowRules{
      .sites = s.SITELIST,
      .excludedSites = s.EXCL,
      .allowed = s.ALLOW,
      .denied = s.DENY,
      .top = s.TOP,
      .fileMasks = s.MASK,
      .extensions = s.EXTENSIONS,
      .robotsAllow = nullptr,  // with RFC9309, set when the first robots.txt is read
      .onDecision = nullptr,   // with REPORT, set at start-up
  };
  options.page = PageOptions{
      .noImages = s.NOIMG,
      .noSounds = s.NOSND,
      .noApplets = s.NOAPPLET,
      .removeTags = s.REMOVE,
      .fixSlash = s.FIXSL,
      .relativeLinks = s.CLIENT,
      .backslashes = s.SWSLASH,
      .shortNames = s.FAT,
      .linkPrefix = s.REPL,
      .redirectHops = s.REDIRECTS,
      .modern = s.MODERN,
  };
  return options;
}

int64_t PauseMilliseconds(const Settings& s) { return s.PAUSE >= 0 ? s.PAUSE : int64_t(s.NICE) * 1000; }

size_t ConnectionsAllowed(const Settings& s) { return static_cast<size_t>(std::clamp(s.CONNECTIONS, 1, 64)); }

}  // namespace trawler
