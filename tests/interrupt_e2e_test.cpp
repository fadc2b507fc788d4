// A real grab interrupted at random moments by SIGINT, SIGTERM or SIGHUP: the
// program stops at a safe point, leaves a complete META file and complete
// pages, exits with the signal's number, and a later run resumes the grab.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <thread>

#include "tests/meta_fixture.h"
#include "tests/nginx.h"
#include "tests/process.h"
#include "tests/trawler_run.h"

extern char** environ;

namespace trawler::testkit {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kPages = 300;
// Interrupted runs for each PAUSE value, one in each of as many equal slices of
// the range of the delays.
constexpr int kSlices = 12;

std::string PageName(int i) { return "p" + std::to_string(i) + ".html"; }

// The number of a page name "p<digits>.html", or -1.
int PageNumber(std::string_view name) {
  if (!name.starts_with('p') || !name.ends_with(".html")) return -1;
  const std::string_view digits = name.substr(1, name.size() - 6);
  if (digits.empty() || digits.size() > 3) return -1;
  int number = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return -1;
    number = number * 10 + (c - '0');
  }
  return number < kPages ? number : -1;
}

bool IsDateOrNone(std::string_view text) {
  if (text == "#") return true;
  return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

// Page i links to a few others; every tenth page is longer than one body block.
// `linkPrefix` is what stands before each linked name: "" as served,
// "/127.0.0.1/" once the grabber has rewritten the page.
std::string Page(int i, const std::string& linkPrefix) {
  std::string page = "<html><head><title>Page " + std::to_string(i) + "</title></head><body>\n";
  for (int target : {(i + 1) % kPages, (i * 7 + 1) % kPages, (i * 13 + 5) % kPages, 0})
    page += "<a href=\"" + linkPrefix + PageName(target) + "\">page " + std::to_string(target) + "</a>\n";
  page += "<p>" + std::string(i % 10 == 0 ? 6000 : 300, static_cast<char>('a' + i % 26)) + "</p>\n";
  return page + "</body></html>\n";
}

// A Trawler process of the test's own: unlike RunTrawler, it can be signalled
// at a chosen moment, and its output goes to files in the run directory.
class Grab {
 public:
  explicit Grab(const std::string& dir) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
      if (!std::string_view(*e).starts_with("TMPDIR=")) env.emplace_back(*e);
    env.push_back("TMPDIR=" + dir + "/tmp");  // robots.txt's temporary file goes there
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    const std::string out = dir + "/stdout", err = dir + "/stderr";
    pid_ = fork();
    if (pid_ == 0) {
      int outFd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      int errFd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      int inFd = open("/dev/null", O_RDONLY);
      if (outFd < 0 || errFd < 0 || inFd < 0 || chdir(dir.c_str()) != 0) _exit(126);
      dup2(inFd, 0);
      dup2(outFd, 1);
      dup2(errFd, 2);
      char* argv[] = {const_cast<char*>(TrawlerBinary()), const_cast<char*>("t.trw"), const_cast<char*>("-i"), nullptr};
      execve(TrawlerBinary(), argv, envp.data());
      _exit(127);
    }
  }
  ~Grab() {
    if (pid_ > 0 && !reaped_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }

  bool started() const { return pid_ > 0; }

  // Waits until the program catches the three signals (its handlers are in place) or ends.
  // The deadline only keeps a hung program from hanging the test.
  bool WaitForHandlers() {
    const Clock::time_point deadline = Clock::now() + std::chrono::seconds(60);
    const std::string statusFile = "/proc/" + std::to_string(pid_) + "/status";
    while (Clock::now() < deadline) {
      std::ifstream status(statusFile);
      for (std::string line; std::getline(status, line);) {
        if (!line.starts_with("SigCgt:")) continue;
        const unsigned long long caught = std::stoull(line.substr(7), nullptr, 16);
        const unsigned long long wanted = (1ull << (SIGINT - 1)) | (1ull << (SIGTERM - 1)) | (1ull << (SIGHUP - 1));
        if ((caught & wanted) == wanted) return true;
      }
      if (Finished()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
  }

  // The child is not reaped before Wait, so its process id cannot be reused.
  void Signal(int signal) { kill(pid_, signal); }

  // True when the program ended before `deadline`.
  bool EndsBefore(Clock::time_point deadline) {
    while (!Finished()) {
      if (Clock::now() >= deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
  }

  // Exit status, -1 after a kill by a signal or when it did not end in time.
  int Wait(int seconds) {
    if (!EndsBefore(Clock::now() + std::chrono::seconds(seconds))) return -1;
    return WIFEXITED(status_) ? WEXITSTATUS(status_) : -1;
  }

 private:
  bool Finished() {
    if (!reaped_ && waitpid(pid_, &status_, WNOHANG) == pid_) reaped_ = true;
    return reaped_;
  }

  pid_t pid_ = -1;
  int status_ = 0;
  bool reaped_ = false;
};

struct RunPlan {
  int signal = 0;  // 0: none
  int pauseMilliseconds = 0;
  bool readRobots = false;
  double delaySeconds = 0;
};

std::string Describe(int run, const RunPlan& plan) {
  return "run " + std::to_string(run) + " (signal " + std::to_string(plan.signal) + " after " +
         std::to_string(plan.delaySeconds) + " s, PAUSE " + std::to_string(plan.pauseMilliseconds) +
         (plan.readRobots ? ", robots.txt" : ", IRO") + ")";
}

void WriteConfig(const std::string& dir, const std::string& base, const RunPlan& plan) {
  fs::create_directory(dir + "/tmp");
  WriteFile(dir + "/t.trw", "LOCALPATH out\nURL " + base + "/p0.html\nMAXDEEP 1000\nEXT HTML\nPAUSE " +
                                std::to_string(plan.pauseMilliseconds) + "\n" + (plan.readRobots ? "" : "IRO\n"));
}

struct Outcome {
  int status = -1;
  double seconds = 0;  // from the handlers' installation to the end (to within a few milliseconds)
  std::string out;
};

Outcome RunOnce(const std::string& dir, const RunPlan& plan) {
  Grab grab(dir);
  Outcome outcome;
  if (!grab.started() || !grab.WaitForHandlers()) return outcome;
  const Clock::time_point started = Clock::now();
  const auto delay = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(plan.delaySeconds));
  if (plan.signal != 0 && !grab.EndsBefore(started + delay)) grab.Signal(plan.signal);
  outcome.status = grab.Wait(180);  // a bound for a hung run only: a whole grab takes seconds
  outcome.seconds = std::chrono::duration<double>(Clock::now() - started).count();
  outcome.out = ReadFile(dir + "/stdout");
  return outcome;
}

// Each page as served and as the grabber rewrites it.
struct Site {
  std::vector<std::string> served, rewritten;
  Site() {
    for (int i = 0; i < kPages; ++i) {
      served.push_back(Page(i, ""));
      rewritten.push_back(Page(i, "/127.0.0.1/"));
    }
  }
};

// Everything that must hold after a run, interrupted or not. Adds failures to
// the test; `partial` counts pages left cut by a signal during their body.
void CheckRun(const Site& site, const std::string& dir, int port, const RunPlan& plan, const Outcome& outcome,
              const std::string& what, int& partial) {
  SCOPED_TRACE(what);
  ASSERT_TRUE(outcome.status == plan.signal || outcome.status == 0) << "status " << outcome.status << "\n"
                                                                    << outcome.out << ReadFile(dir + "/stderr");
  const std::string tail = outcome.status == 0 ? " bytes\n\nCreating a META file...Done.\n\n"
                                               : "\n\nTerminating\nSignal: " + std::to_string(plan.signal) +
                                                     "\n\nCreating a META file...Done.\n\n";
  EXPECT_TRUE(outcome.out.ends_with(tail))
      << outcome.out.substr(outcome.out.size() > 400 ? outcome.out.size() - 400 : 0);
  if (outcome.status == 0) {
    EXPECT_NE(outcome.out.find("\n\nGrab complete, total "), std::string::npos);
  }
  EXPECT_EQ(ReadFile(dir + "/stderr"), "");

  // The META file: the header, then complete "URL<TAB>date" lines.
  const std::string meta = ReadFile(dir + "/out/Meta.Dat");
  ASSERT_TRUE(meta.starts_with(kMetaHeader)) << meta.substr(0, 200);
  ASSERT_TRUE(meta.ends_with("\r\n"));
  const std::string urlPrefix = "http://127.0.0.1:" + std::to_string(port) + "/";
  std::map<std::string, bool> dated;  // page name -> has a date
  size_t from = kMetaHeader.size();
  while (from < meta.size()) {
    const size_t end = meta.find("\r\n", from);
    const std::string text = meta.substr(from, end - from);
    const size_t tab = text.find('\t');
    ASSERT_TRUE(text.starts_with(urlPrefix) && tab != std::string::npos &&
                PageNumber(std::string_view(text).substr(urlPrefix.size(), tab - urlPrefix.size())) >= 0 &&
                IsDateOrNone(std::string_view(text).substr(tab + 1)))
        << "META line: " << text;
    const std::string name = text.substr(urlPrefix.size(), tab - urlPrefix.size());
    EXPECT_TRUE(dated.emplace(name, text.substr(tab + 1) != "#").second) << "twice in META: " << text;
    from = end + 2;
  }
  EXPECT_TRUE(dated.count("p0.html"));

  // The page in hand when the signal came: the last one the output names.
  const std::string fileLine = "File: /";
  const size_t lastFile = outcome.out.rfind(fileLine);
  const size_t nameAt = lastFile + fileLine.size();
  const std::string inHand =
      lastFile == std::string::npos ? "" : outcome.out.substr(nameAt, outcome.out.find('\n', nameAt) - nameAt);
  const bool bodyCut =
      outcome.out.find("! Couldn't read body", lastFile == std::string::npos ? 0 : lastFile) != std::string::npos;

  // Nothing but the META file and the pages below LOCALPATH, no temporary file anywhere.
  const fs::file_time_type metaTime = fs::last_write_time(dir + "/out/Meta.Dat");
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(dir)) {
    const std::string rel = entry.path().string().substr(dir.size() + 1);
    if (entry.is_directory()) {
      EXPECT_TRUE(rel == "out" || rel == "tmp" || rel == "out/127.0.0.1") << "directory " << rel;
      continue;
    }
    // Nothing is written after the exit step's META file.
    if (rel != "stdout" && rel != "stderr") {
      EXPECT_LE(entry.last_write_time(), metaTime) << rel;
    }
    if (rel == "t.trw" || rel == "stdout" || rel == "stderr" || rel == "Trawler.LoG" || rel == "out/Meta.Dat") continue;
    const std::string prefix = "out/127.0.0.1/";
    ASSERT_TRUE(rel.starts_with(prefix)) << "unexpected file " << rel;
    const std::string name = rel.substr(prefix.size());
    const int i = PageNumber(name);
    ASSERT_GE(i, 0) << "unexpected file " << rel;
    const std::string stored = ReadFile(entry.path());
    if (stored == site.served[i] || stored == site.rewritten[i]) {
      EXPECT_TRUE(dated[name]) << name << " is stored but has no date in META";
      continue;
    }
    // Only a body read cut by the signal leaves a page short, and that page has no date.
    EXPECT_TRUE(outcome.status == plan.signal && bodyCut && name == inHand && !dated[name])
        << name << " is neither as served nor fully rewritten (" << stored.size() << " bytes); in hand: " << inHand
        << ", body cut: " << bodyCut << ", dated: " << dated[name] << "\n"
        << outcome.out.substr(lastFile == std::string::npos ? 0 : lastFile);
    ++partial;
  }
  for (const auto& [name, hasDate] : dated) {
    if (hasDate) {
      EXPECT_TRUE(fs::exists(dir + "/out/127.0.0.1/" + name)) << name << " is dated but not stored";
    }
  }
}

TEST(Interrupts, RandomSignalsLeaveACompleteMetaFile) {
  const Site site;
  TempDir docroot;
  for (int i = 0; i < kPages; ++i) WriteFile(docroot / PageName(i), site.served[i]);
  chmod(docroot.path().c_str(), 0755);
  NginxServer nginx(docroot.path());
  if (!nginx.ok()) GTEST_SKIP() << nginx.why();
  const std::string base = "http://127.0.0.1:" + std::to_string(nginx.port());
  int partial = 0;

  // Full runs of each kind set the scale of the delays: 0.8 of the shortest,
  // so that most signals come during the grab and not in the exit step.
  std::map<int, double> fullRun;  // PAUSE -> seconds
  for (int pause : {0, 1, 0, 1}) {
    TempDir dir;
    RunPlan plan{0, pause, false, 0};
    WriteConfig(dir.path(), base, plan);
    Outcome outcome = RunOnce(dir.path(), plan);
    ASSERT_EQ(outcome.status, 0) << outcome.out;
    CheckRun(site, dir.path(), nginx.port(), plan, outcome, "full run", partial);
    ASSERT_EQ(std::distance(fs::directory_iterator(dir / "out/127.0.0.1"), fs::directory_iterator()), kPages);
    const double scale = 0.8 * outcome.seconds;
    fullRun[pause] = fullRun.count(pause) ? std::min(fullRun[pause], scale) : scale;
  }

  // The moments are random within their slice, so together they cover the
  // grab from its start to near its end on a machine of any speed. robots.txt
  // is read on every other run and the signals take turns: each combination
  // of signal, PAUSE and robots.txt comes twice. A run that ends before its
  // signal is checked as a finished grab; how many do depends on the
  // machine's load, so nothing counts them.
  std::mt19937 random(4711);
  const int signals[] = {SIGINT, SIGTERM, SIGHUP};
  int runs = 0, interrupted = 0;
  for (int pause : {0, 1}) {
    for (int slice = 0; slice < kSlices; ++slice) {
      RunPlan plan;
      plan.signal = signals[(slice / 2 + pause) % 3];
      plan.pauseMilliseconds = pause;
      plan.readRobots = slice % 2 == 0;
      plan.delaySeconds = fullRun[pause] * std::uniform_real_distribution<double>(slice, slice + 1)(random) / kSlices;
      const std::string what = Describe(runs++, plan);
      TempDir dir;
      WriteConfig(dir.path(), base, plan);
      Outcome outcome = RunOnce(dir.path(), plan);
      if (outcome.status == plan.signal) ++interrupted;
      CheckRun(site, dir.path(), nginx.port(), plan, outcome, what, partial);
      if (HasFatalFailure()) return;
      // A run that ended first shows that grabs have become faster (the machine's load changes).
      if (outcome.status == 0) fullRun[pause] = std::min(fullRun[pause], 0.8 * outcome.seconds);

      // Early, middle and late interruptions are resumed: the META file is read back and the site completed.
      if (slice % 5 == 0 && outcome.status == plan.signal) {
        RunPlan resume{0, 0, plan.readRobots, 0};
        WriteConfig(dir.path(), base, resume);
        Outcome resumed = RunOnce(dir.path(), resume);
        CheckRun(site, dir.path(), nginx.port(), resume, resumed, what + ", resumed", partial);
        EXPECT_EQ(resumed.status, 0);
        EXPECT_EQ(std::distance(fs::directory_iterator(dir / "out/127.0.0.1"), fs::directory_iterator()), kPages)
            << what;
      }
    }
  }
  std::cout << "delays finally up to " << fullRun[0] << " s (PAUSE 0), " << fullRun[1] << " s (PAUSE 1); "
            << interrupted << " of " << runs << " runs interrupted; " << partial << " page(s) left cut by a signal\n";
}

}  // namespace
}  // namespace trawler::testkit
