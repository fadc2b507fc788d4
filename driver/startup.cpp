#include "driver/startup.h"

#include <unistd.h>

#include <cstdio>
#include <ctime>

#include "base/limits.h"
#include "base/text.h"
#include "config/word_list.h"
#include "driver/cmdline.h"
#include "driver/fetch_step.h"
#include "driver/options.h"
#include "driver/out_of_memory.h"
#include "driver/termination.h"
#include "driver/warc_recording.h"
#include "storage/localpath.h"
#include "storage/meta_file.h"
#include "storage/probe.h"
#include "urls/path.h"
#include "urls/url.h"

namespace trawler {
namespace {

std::string LocalHostName() {
  char name[kLocalHostMax + 1] = {};
  if (gethostname(name, kLocalHostMax) != 0) return {};
  return name;
}

void QueueParsed(RunContext& ctx, const UrlParts& parts) {
  QueueUrl(ctx.urls, parts.scheme, parts.host, parts.path, parts.port, DepthRule::kOneDeeper, ctx.out);
}

void QueueMetaEntries(RunContext& ctx) {
  size_t count = ctx.urls.meta.size();
  for (size_t i = 0; i < count; ++i) {
    std::string url = ctx.urls.meta[i].url;
    UrlParts parts;
    if (ParseUrl(url, parts, ctx.out) == UrlParse::kAbsolute) QueueParsed(ctx, parts);
  }
}

void WarnUnfetchable(std::ostream& out, std::string_view url, std::string_view why) {
  out << "Warning: Start URL \"" << url << "\" cannot be fetched: " << why << "\n";
}

void QueueUrlEntries(RunContext& ctx) {
  for (const std::string& entry : ctx.settings.URL) {
    UrlParts parts;
    const UrlParse parsed = ParseUrl(entry, parts, ctx.out);
    if (parsed == UrlParse::kNotAbsolute) {
      ctx.out << "! Warning: URL syntax error -> " << entry << "\n";
      continue;
    }
    if (parsed == UrlParse::kOtherScheme) {
      WarnUnfetchable(ctx.out, entry, "unsupported scheme");
      continue;
    }
    if (parts.host.empty()) WarnUnfetchable(ctx.out, entry, "malformed");
    // The host joins the site list as a word of its own, never as an "@" list file.
    ctx.settings.SITELIST.push_back(parts.host);
    if (ctx.settings.FIXSL) AppendSlashWithoutExtension(parts.path);
    QueueParsed(ctx, parts);
  }
}

void QueueAddEntries(RunContext& ctx) {
  if (ctx.urls.queue.empty() || ctx.settings.ADD.empty()) return;
  const Node first = ctx.urls.queue.front();
  for (const std::string& entry : ctx.settings.ADD)
    QueueUrl(ctx.urls, first.scheme, first.host, AddEntryPath(entry, first.path, ctx.settings.FIXSL), first.port,
             DepthRule::kOneDeeper, ctx.out);
}

// REPORT: the file is made now, what start-up queued (start URLs, ADD, the
// documents the META file remembers) are its first lines, and every decision
// on a reference is written as it is taken.
bool OpenReport(RunContext& ctx, const std::string& path) {
  ctx.report = std::make_unique<RunReport>();
  if (!ctx.report->Open(path)) {
    ctx.out << "! Couldn't create the report file " << path << "\n";
    ctx.report.reset();
    return false;
  }
  FollowResult started;
  started.outcome = RefOutcome::kLocal;
  for (size_t i = 0; i < ctx.urls.queue.size(); ++i) {
    const Node& node = ctx.urls.queue[i];
    ctx.report->Write(ReferenceLine(CanonicalUrlOf(node), "", node.depth, started));
  }
  ctx.scanOptions.follow.onDecision = [&ctx](Scheme scheme, std::string_view host, int port,
                                             const FollowResult& decision) {
    const Node* from = ctx.urls.current;
    const int32_t depth = decision.queued ? decision.queued->depth : from ? from->depth + 1 : 0;
    ctx.report->Write(ReferenceLine(CanonicalUrl(scheme, host, decision.path, port),
                                    from ? CanonicalUrlOf(*from) : std::string(), depth, decision));
  };
  return true;
}

// The command line: the modes of the run, or the end of start-up with the usage text.
StartupOutcome TakeCommandLine(RunContext& ctx, const std::vector<std::string>& args) {
  CommandLine cl = ParseCommandLine(args);
  if (cl.deleteChangeList) std::remove(kChangeListName);
  if (cl.usage) {
    ctx.out << kUsageText << "\n";
    return StartupOutcome::Exit(1);
  }
  ctx.modes = cl.modes;
  return StartupOutcome::Proceed();
}

// The default configuration (unless the command line skips it), then the run's own. False after a fatal fault.
bool ReadConfiguration(RunContext& ctx, const FileLoader& loader) {
  ConfigReader reader(ctx.settings, ConfigStreams{ctx.out, ctx.err}, loader, ctx.localHost);
  if (!ctx.modes.skipDefaultConfig) {
    reader.SetIncludeLevel(-1);
    if (reader.ReadConfig(kDefaultConfigName) == ConfigStatus::kFatal) return false;
  }
  reader.SetIncludeLevel(0);
  return reader.ReadConfig(*ctx.modes.configSource) != ConfigStatus::kFatal;
}

// What the probe of LOCALPATH's file system decides in a check-only run.
struct FileSystemVerdict {
  std::string_view message;
  bool switchToFat = false;
  std::optional<int> exitStatus;
};

FileSystemVerdict JudgeFileSystem(ProbeResult probe) {
  switch (probe) {
    case ProbeResult::kLongNames: break;
    case ProbeResult::kShortNames:
      return {"The LocalPath is located on a FAT partition. Switching to the FATmode.\n\n", true, std::nullopt};
    case ProbeResult::kReadOnly: return {"Drive is read only??\n\n", false, 99};
  }
  return {};
}

// The checks of the configuration read, in this order: the first that fails ends start-up.
StartupOutcome CheckConfiguration(RunContext& ctx) {
  Settings& s = ctx.settings;
  if (s.URL.empty()) {
    ctx.out << "! You must define any URL\n\n";
    return StartupOutcome::Exit(1);
  }
  // A CA file is a promise about https: one that cannot be loaded ends the run now.
  if (s.CAFILE && !EnsureTlsClient(ctx, ctx.out)) return StartupOutcome::Exit(1);
  if (s.INSECURE) ctx.out << "Warning: INSECURE: the certificates of https servers are not checked.\n\n";
  if (ctx.modes.checkOnly) {
    const FileSystemVerdict verdict = JudgeFileSystem(ProbeFileSystem(*s.LOCALPATH));
    ctx.out << verdict.message;
    if (verdict.exitStatus) return StartupOutcome::Exit(*verdict.exitStatus);
    if (verdict.switchToFat) s.FAT = true;
  }
  return StartupOutcome::Proceed();
}

// The queue: the documents the META file remembers (named short in FAT mode) and the start entries.
void QueueStart(RunContext& ctx) {
  if (ctx.settings.FAT) {
    ctx.urls.shortNamer = [&ctx](std::string_view url, const MetaRegistry& registry) {
      return BlameOutOfMemoryOn(ctx, "ShortNameFor", 2, [&] {
        return ctx.shortNames.ShortNameFor(url, *ctx.settings.DEFAULTNAME, ctx.settings.ISO9660, registry);
      });
    };
  }
  ReadMetaFile(*ctx.settings.METAFILE, ctx.urls.meta, ctx.urls.shortNamer);
  QueueStartEntries(ctx);
  ChooseSiteRule(ctx);
}

// What the grab loop runs with: realms, the prepared replacement, signal handling, the HUP deadline, the option
// sets of fetching and scanning, and the REPORT and WARC files.
StartupOutcome PrepareRun(RunContext& ctx) {
  Settings& s = ctx.settings;
  ctx.realm = RealmState{};
  if (!s.realms.empty()) ctx.realm.current = 0;
  if (s.REPL) s.REPL = BlameOutOfMemoryOn(ctx, "PrepareReplacement", 1, [&] { return PrepareReplacement(*s.REPL); });

  InstallSignalHandlers();
  ctx.exitStepInstalled = true;
  if (s.HUP != 0) s.HUP += std::time(nullptr);
  ctx.fetchOptions = FetchOptionsFrom(s);
  ctx.connections.SetPerPlace(ConnectionsAllowed(s));
  ctx.scanOptions = ScanOptionsFrom(s);
  if (s.REPORT && !OpenReport(ctx, *s.REPORT)) return StartupOutcome::Exit(1);
  if (s.WARC && !OpenWarc(ctx)) return StartupOutcome::Exit(1);
  return StartupOutcome::Proceed();
}

}  // namespace

void ApplyDefaultExtensions(Settings& settings, std::ostream& out, const FileLoader& loader) {
  if (!settings.EXTENSIONS.empty()) return;
  out << "Warning: No extension defined. The defaults will be used..\n\n";
  AppendWords(settings.EXTENSIONS, "HTM HTML SHTM SHTML TXT", loader);
  if (!settings.NOIMG) AppendWords(settings.EXTENSIONS, "JPG GIF XBM BMP", loader);
  if (!settings.NOSND) AppendWords(settings.EXTENSIONS, "WAV AU VOC", loader);
  if (!settings.NOAPPLET) AppendWords(settings.EXTENSIONS, "CLASS JAVA", loader);
}

void StarPatterns(WordList& patterns) {
  for (std::string& pattern : patterns)
    if (!pattern.ends_with('*')) pattern += '*';
}

void DeriveSettings(Settings& settings) {
  settings.LOCALPATH = FixLocalPath(*settings.LOCALPATH, settings.FAT);
  StarPatterns(settings.ALLOW);
  StarPatterns(settings.DENY);
  StarPatterns(settings.TOP);
  if (!settings.PROXY) settings.PROXYAUTH.reset();
  if (!settings.DEFAULTNAME) settings.DEFAULTNAME = settings.FAT ? "index.htm" : "index.html";
  if (settings.NICE < 0) settings.NICE = 5;
}

std::string AddEntryPath(std::string_view entry, std::string_view firstPath, bool fixsl) {
  std::string path;
  if (entry.starts_with('/')) {
    path = entry;
  } else {
    size_t query = entry.find('?');
    std::string_view relative = entry.substr(0, query);
    size_t slash = firstPath.rfind('/');
    path = slash == std::string_view::npos ? std::string(firstPath) : std::string(firstPath.substr(0, slash + 1));
    path += relative;
    SimplifyPath(path);
    if (query != std::string_view::npos) path += entry.substr(query);
  }
  if (fixsl) AppendSlashWithoutExtension(path);
  return path;
}

void QueueStartEntries(RunContext& ctx) {
  if (ctx.modes.checkOnly || ctx.modes.continueMode) QueueMetaEntries(ctx);
  QueueUrlEntries(ctx);
  if (!ctx.modes.checkOnly) ctx.siteMap.Open(ctx.settings.MAP);
  QueueAddEntries(ctx);
}

void ChooseSiteRule(RunContext& ctx) {
  Settings& s = ctx.settings;
  if (s.siteListCount > 0 && s.CHANGESITE != 0) {
    ctx.out << "! CHANGESITE & SITELIST couldn't be used together!\nCHANGESITE ignored.\n";
    s.CHANGESITE = 0;
  }
  ctx.urls.rules.MAXDEEP = s.MAXDEEP;
  ctx.urls.rules.CHANGESITE = s.CHANGESITE;
  ctx.urls.rules.siteChangeMode = s.CHANGESITE != 0;
}

StartupOutcome Startup(RunContext& ctx, const std::vector<std::string>& args, const FileLoader& loader) {
  Settings& s = ctx.settings;
  s.LOCALPATH.reset();
  ctx.out << "\nTrawler/2: The Command Line Grabber\tVersion " << kVersion << "\n\r\n\n";
  if (StartupOutcome outcome = TakeCommandLine(ctx, args); !outcome.proceeds()) return outcome;
  ctx.localHost = LocalHostName();
  if (!ReadConfiguration(ctx, loader)) return StartupOutcome::Exit(1);

  ApplyDefaultExtensions(s, ctx.out, loader);
  if (!s.LOCALPATH || s.LOCALPATH->empty()) s.LOCALPATH = "grabbed";
  if (StartupOutcome outcome = CheckConfiguration(ctx); !outcome.proceeds()) return outcome;
  DeriveSettings(s);
  if (!s.METAFILE) {
    std::optional<std::string> name = MakeLocalPath(*s.LOCALPATH, "", kDefaultMetaName, "", ctx.err);
    if (!name) return StartupOutcome::Exit(1);
    s.METAFILE = *name;
  }

  QueueStart(ctx);
  return PrepareRun(ctx);
}

}  // namespace trawler
