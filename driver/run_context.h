// Everything one run of the grabber holds: settings, run modes, the queue and
// registry with the document in hand, the realm selection and the counters.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>

#include "archive/warc_writer_thread.h"
#include "base/errorlog.h"
#include "config/settings.h"
#include "driver/document_turn.h"
#include "driver/failure_tally.h"
#include "driver/report.h"
#include "html/readback.h"
#include "html/scan_options.h"
#include "html/tags.h"
#include "http/fetch.h"
#include "http/request_window.h"
#include "http/fetch_options.h"
#include "http/robots.h"
#include "http/tls.h"
#include "sitemap/sitemap.h"
#include "storage/shortname.h"
#include "urls/queue.h"

namespace trawler {

struct RunModes {
  bool checkOnly = false;                   // -c: request, store nothing, list changes
  bool headMode = false;                    // -c1: HEAD requests in check-only mode
  bool continueMode = false;                // -o: skip documents that have a date
  bool skipDefaultConfig = false;           // -i
  std::optional<std::string> configSource;  // a file name or kStdInName
};

class DocumentFetcher;
class ProgressDisplay;

struct RunContext {
  RunContext() = default;
  RunContext(std::ostream& outStream, std::ostream& errStream) : out(outStream), err(errStream) {}
  RunContext(const RunContext&) = delete;
  RunContext& operator=(const RunContext&) = delete;

  std::ostream& out = std::cout;
  std::ostream& err = std::cerr;
  // The descriptors under out and err, when they are the process's own; -1
  // otherwise. PROGRESS asks them whether they are a terminal.
  int outFd = -1;
  int errFd = -1;
  ProgressDisplay* progress = nullptr;  // the status line while PROGRESS shows one; not owned

  Settings settings;
  // What fetching and scanning read of the settings, taken at the end of
  // start-up. robots.txt adds to the scan options' deny patterns.
  FetchOptions fetchOptions;
  ScanOptions scanOptions;
  RunModes modes;
  std::string localHost;  // LHOST
  UrlRegistry urls;
  ShortNameMaker shortNames;
  RealmState realm;

  std::unordered_set<std::string> knownDirectories;  // local directories that exist

  // The turn of a document cut short while it held its fetched page: the
  // exit step stores the page.
  std::unique_ptr<DocumentTurn> unstoredPage;
  RequestWindow requests;       // requests of the next documents, sent while this one is handled
  ConnectionPool connections;   // with KEEPALIVE: connections kept between answers

  ScanState scanState;
  SiteMap siteMap;
  RobotsRegistry robots;
  std::unique_ptr<LocalLinkIndex> localLinks;  // made at the first rescan of a kept page

  FailureTally failures;  // for FAILSTATUS
  int64_t byteTotal = 0;
  int completedSinceSave = 0;
  std::chrono::steady_clock::time_point runStart = std::chrono::steady_clock::now();
  std::chrono::steady_clock::duration metaSaveTime{};  // spent on the saves every fifth document

  DocumentFetcher* fetcher = nullptr;      // not owned
  std::unique_ptr<TlsClient> tls;          // made at the first https use: trusted certificates, TLS sessions
  std::unique_ptr<RunReport> report;       // REPORT: the decisions and outcomes of the run
  std::unique_ptr<WarcWriterThread> warc;  // WARC: the archive of the exchanges
  std::function<void(std::string_view message)> logError = LogError;  // the error log

  bool exitStepInstalled = false;  // from here on every end runs the exit step
  bool terminating = false;        // set by the exit step; signals are ignored then
  struct {
    const char* routine = "main";
    int status = 1;
  } outOfMemory;       // how an allocation failure ends the run
  int stopSignal = 0;  // why the run stops early: a signal's number, SIGABRT for a failed check
};

}  // namespace trawler
