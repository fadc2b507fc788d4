// Scan-and-rewrite throughput over a real documentation tree, beside the
// throughput of plainly copying the same files (the limit); the scans with
// and without MODERN; the rescan of pages kept from an earlier run.
//
//   scan_bench [--benchmark_...]      corpus: $TRAWLER_BENCH_CORPUS or /usr/share/doc/git-doc
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "html/readback.h"
#include "html/scanner.h"

namespace fs = std::filesystem;
using namespace trawler;

namespace {

struct Page {
  std::string path;     // on the server
  std::string content;  // as served
  std::string file;     // the stored copy the scanner works on
};

// The pages in memory plus a temporary directory for their stored copies, which lives as long as
// this object. When ok is false there are no pages and the benchmarks skip themselves.
struct Corpus {
  std::vector<Page> pages;
  size_t bytes = 0;
  std::string dir;
  bool ok = false;

  // Loads the .html files under the root and creates the directories for the copies, but not the
  // copies: each file benchmark writes those itself before it needs them.
  Corpus() {
    const char* env = std::getenv("TRAWLER_BENCH_CORPUS");
    const fs::path root = env ? env : "/usr/share/doc/git-doc";
    if (!fs::is_directory(root)) return;
    // mkdtemp replaces the X characters in place, so this must be a writable array and not a
    // pointer to a literal.
    char pattern[] = "/tmp/trawler-bench-XXXXXX";
    if (!mkdtemp(pattern)) return;
    dir = pattern;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root)) {
      if (!entry.is_regular_file() || entry.path().extension() != ".html") continue;
      Page page;
      page.path = fs::relative(entry.path(), root).string();
      // The leading slash makes the path usable both in a URL and after dir + "/h": "a/b.html"
      // becomes "/a/b.html".
      page.path.insert(0, 1, '/');
      page.content = Read(entry.path());
      // The "h" directory carries the same name as the host under which Grab queues the pages.
      page.file = dir + "/h" + page.path;
      fs::create_directories(fs::path(page.file).parent_path());
      bytes += page.content.size();
      pages.push_back(std::move(page));
    }
    ok = !pages.empty();
  }
  ~Corpus() {
    // The overload with an error code keeps a failed removal from throwing out of the destructor.
    std::error_code ignored;
    if (!dir.empty()) fs::remove_all(dir, ignored);
  }

  // A file that cannot be opened gives an empty string; a read error ends the content at what was
  // read so far.
  static std::string Read(const fs::path& path) {
    std::string content;
    int fd = ::open(path.c_str(), O_RDONLY);
    char block[65536];
    for (ssize_t n; fd >= 0 && (n = ::read(fd, block, sizeof block)) > 0;)
      content.append(block, static_cast<size_t>(n));
    if (fd >= 0) ::close(fd);
    return content;
  }
  static void Write(const std::string& file, const std::string& content) {
    int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) return;
    if (::write(fd, content.data(), content.size()) < 0) std::perror("write");
    ::close(fd);
  }
};

// Built on the first call and shared by all benchmarks, so the tree is read once, however often
// the library calls a benchmark function. The calls come before the timed loops, which keeps the
// loading out of the results. Destruction at program exit removes the directory.
Corpus& TheCorpus() {
  static Corpus corpus;
  return corpus;
}

// A grab in its steady state: every page of the site is queued already.
struct Grab {
  ScanOptions options;
  UrlRegistry urls;
  ScanState state;
  std::ostringstream out, err;

  Grab(const Corpus& corpus, bool modern) {
    options.page.modern = modern;
    options.follow.extensions = {"HTM", "HTML", "TXT", "GIF", "PNG", "JPG", "CSS"};
    options.follow.sites = {"h"};
    urls.rules.MAXDEEP = 1000;
    // Queued in corpus order, because the benchmarks take urls.queue[i] as the entry for
    // corpus.pages[i].
    for (const Page& page : corpus.pages) QueueUrl(urls, Scheme::kHttp, "h", page.path, 80, DepthRule::kOneDeeper, out);
  }
  // The null last member means no index of local links: this is for pages as served. KeptEnv
  // passes an index instead.
  ScanEnv Env() { return ScanEnv{options, urls, state, out, err, {}, {}, nullptr}; }
};

void CopyFile(const std::string& from, const std::string& to) {
  int in = ::open(from.c_str(), O_RDONLY);
  int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  char block[65536];
  for (ssize_t n; (n = ::read(in, block, sizeof block)) > 0;)
    if (::write(out, block, static_cast<size_t>(n)) < 0) break;
  ::close(in);
  ::close(out);
}

// The baseline for BM_ScanFiles. The sources are written before the loop, so only the copying is
// timed; later iterations overwrite the same ".copy" files.
void BM_CopyFiles(benchmark::State& state) {
  Corpus& corpus = TheCorpus();
  if (!corpus.ok) return state.SkipWithError("no corpus");
  for (const Page& page : corpus.pages) Corpus::Write(page.file, page.content);
  for (auto _ : state)
    for (const Page& page : corpus.pages) CopyFile(page.file, page.file + ".copy");
  // One iteration handles the whole corpus, so the bytes processed are iterations times the corpus
  // size.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * corpus.bytes));
}

void BM_ScanFiles(benchmark::State& state) {
  Corpus& corpus = TheCorpus();
  if (!corpus.ok) return state.SkipWithError("no corpus");
  // The argument is 0 or 1, from the registration below, and turns MODERN off or on.
  Grab grab(corpus, state.range(0) != 0);
  for (auto _ : state) {
    state.PauseTiming();
    // Scanning can rewrite the stored file, so the served content is put back before each
    // iteration, with the clock stopped. Otherwise later iterations would measure pages that had
    // already been rewritten.
    for (const Page& page : corpus.pages) Corpus::Write(page.file, page.content);
    state.ResumeTiming();
    for (size_t i = 0; i < corpus.pages.size(); ++i) {
      grab.urls.current = &grab.urls.queue[i];
      // The state object serves all pages, so the tag state is reset here; what one page left
      // there would otherwise carry over into the next.
      grab.state.tagState = TAG_NONE;
      ScanEnv env = grab.Env();
      benchmark::DoNotOptimize(ScanHtml(env, corpus.pages[i].file));
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * corpus.bytes));
}

void BM_CopyInMemory(benchmark::State& state) {
  Corpus& corpus = TheCorpus();
  if (!corpus.ok) return state.SkipWithError("no corpus");
  // Declared outside the loop so that its storage is reused: after the first pass this measures
  // copying rather than allocation.
  std::string out;
  for (auto _ : state)
    for (const Page& page : corpus.pages) {
      out.assign(page.content);
      benchmark::DoNotOptimize(out.data());
    }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * corpus.bytes));
}

// Scans the served text directly, without files. The corpus text is the input and out takes the
// result, so nothing needs restoring between iterations, unlike in BM_ScanFiles.
void BM_ScanInMemory(benchmark::State& state) {
  Corpus& corpus = TheCorpus();
  if (!corpus.ok) return state.SkipWithError("no corpus");
  Grab grab(corpus, state.range(0) != 0);
  std::string out;
  for (auto _ : state)
    for (size_t i = 0; i < corpus.pages.size(); ++i) {
      grab.urls.current = &grab.urls.queue[i];
      grab.state.tagState = TAG_NONE;
      ScanEnv env = grab.Env();
      out.clear();
      benchmark::DoNotOptimize(ScanText(env, corpus.pages[i].content, out));
      benchmark::DoNotOptimize(out.data());
    }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * corpus.bytes));
}

// An update run: every page was stored by an earlier run with MODERN and
// CLIENT (relative local links) and is kept; each is scanned again with its
// links read back, as after a 304 answer.
struct KeptGrab : Grab {
  std::vector<std::string> kept;  // each page as the earlier run stored it
  // Initialised after the Grab base, whose options and urls it takes, and before the constructor
  // body runs.
  LocalLinkIndex index{options.page, urls.meta};

  // Plays the earlier run: scans each served page once, without the index, and keeps the output,
  // so kept[i] belongs to corpus.pages[i] and urls.queue[i]. This happens before the timed loops.
  explicit KeptGrab(const Corpus& corpus) : Grab(corpus, true) {
    options.page.relativeLinks = true;
    for (size_t i = 0; i < corpus.pages.size(); ++i) {
      urls.current = &urls.queue[i];
      state.tagState = TAG_NONE;
      ScanEnv env = Env();
      std::string page;
      (void)ScanText(env, corpus.pages[i].content, page);
      kept.push_back(std::move(page));
    }
  }
  ScanEnv KeptEnv() { return ScanEnv{options, urls, state, out, err, {}, {}, &index}; }
};

void BM_RescanKeptInMemory(benchmark::State& state) {
  Corpus& corpus = TheCorpus();
  if (!corpus.ok) return state.SkipWithError("no corpus");
  KeptGrab grab(corpus);
  std::string out;
  size_t changed = 0;
  for (auto _ : state)
    for (size_t i = 0; i < corpus.pages.size(); ++i) {
      grab.urls.current = &grab.urls.queue[i];
      grab.state.tagState = TAG_NONE;
      ScanEnv env = grab.KeptEnv();
      out.clear();
      benchmark::DoNotOptimize(ScanText(env, grab.kept[i], out));
      // The comparison is part of the timed work. The output should equal the input when a rescan
      // leaves a page as it was.
      if (out != grab.kept[i]) ++changed;
    }
  // Average number of pages changed per pass: 30 changes over 10 iterations are reported as 3.
  state.counters["changed"] = static_cast<double>(changed) / static_cast<double>(state.iterations());
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * corpus.bytes));
}

// The same through the stored files, as the grab does it: read, scanned,
// written back when the rescan changed the page.
void BM_RescanKeptFiles(benchmark::State& state) {
  Corpus& corpus = TheCorpus();
  if (!corpus.ok) return state.SkipWithError("no corpus");
  KeptGrab grab(corpus);
  // Written once, before the loop, with the kept pages instead of the served ones. Nothing is
  // restored between iterations, so each pass works on what the previous one left in the files.
  for (size_t i = 0; i < corpus.pages.size(); ++i) Corpus::Write(corpus.pages[i].file, grab.kept[i]);
  for (auto _ : state)
    for (size_t i = 0; i < corpus.pages.size(); ++i) {
      grab.urls.current = &grab.urls.queue[i];
      grab.state.tagState = TAG_NONE;
      ScanEnv env = grab.KeptEnv();
      benchmark::DoNotOptimize(ScanHtml(env, corpus.pages[i].file));
    }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * corpus.bytes));
}

// The file benchmarks are rated by wall-clock time, since waiting for the file system does not
// show up as CPU time; the in-memory ones keep the default CPU time.
BENCHMARK(BM_CopyFiles)->Unit(benchmark::kMillisecond)->UseRealTime();
// Each Arg registers a separate run, so MODERN off and on are reported side by side.
BENCHMARK(BM_ScanFiles)->ArgName("modern")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CopyInMemory)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScanInMemory)->ArgName("modern")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RescanKeptInMemory)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RescanKeptFiles)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

// Expands to main, so it has to stand outside the unnamed namespace.
BENCHMARK_MAIN();
