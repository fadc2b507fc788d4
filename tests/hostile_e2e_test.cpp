// Hostile servers on loopback: whatever one document's server does, the grab
// ends in time, without a crash, and goes on with the next document.
#include <gtest/gtest.h>

#include <random>

#include "tests/loopback_server.h"
#include "tests/process.h"
#include "tests/trawler_run.h"

namespace trawler::testkit {
namespace {

const std::string kLastModified = "Last-Modified: Sun, 06 Nov 1994 08:49:37 GMT";

struct HostileCase {
  std::string path;
  Script script;
  std::string expectedText;    // in this document's part of the output
  std::string expectedStored;  // the stored copy; empty: not checked
};

std::string Garbage(size_t size) {
  std::mt19937 random(20240611);
  std::string bytes(size, '\0');
  for (char& c : bytes) c = static_cast<char>(random() & 0xFF);
  // Some tags among the noise, for the scanner of a copy that gets stored.
  for (size_t at = 1000; at + 40 < size; at += 7000) bytes.replace(at, 30, "<a href=\"../../../x.html\"><img");
  return bytes;
}

std::string ManyHeaders(int count) {
  std::string headers;
  for (int i = 0; i < count; ++i) headers += "X-Header-" + std::to_string(i) + ": value\r\n";
  return headers;
}

std::vector<HostileCase> Cases() {
  const std::string body = "<html><body>kept</body></html>\n";
  const std::string part(3000, 'p');
  return {
      {"/garbage.html", {Send(Garbage(64 * 1024)), Close()}, "", ""},
      {"/closed.html", {Close()}, "No answer.\n", ""},
      {"/long-line.html",
       {Send("HTTP/1.0 200 OK\r\nX-Long: " + std::string(1 << 20, 'l') + "\r\nContent-Type: text/html\r\n" +
             kLastModified + "\r\n\r\n" + body),
        Close()},
       "Done.\n",
       body},
      {"/many-headers.html",
       {Send("HTTP/1.0 200 OK\r\n" + ManyHeaders(100000) + "Content-Type: text/html\r\n\r\n" + body), Close()},
       "Done.\n",
       body},
      {"/headers-cut.html",
       {Send("HTTP/1.0 200 OK\r\nContent-Type: text/html\r\nX-Half: "), Close()},
       "No data?!\n",
       ""},
      {"/cut-short.html",
       {Send(Answer("HTTP/1.0 200 OK", {"Content-Type: text/html", "Content-Length: 10000"}, part)), Close()},
       "",
       ""},
      {"/reset.html",
       {Send(Answer("HTTP/1.0 200 OK", {"Content-Type: text/html", "Content-Length: 10000"}, part)), Sleep(200),
        Reset()},
       "! Couldn't read body\n",
       ""},
      // TIMC ends the wait for the first answer line.
      {"/silent.html", {HoldOpen()}, "Timeout.\n", ""},
      // A drip that falls silent: TIMP ends the body.
      {"/drip.html",
       {Send("HTTP/1.0 200 OK\r\nContent-Type: text/html\r\nContent-Length: 100\r\n\r\n"), Drip("<ht", 1000),
        HoldOpen()},
       "! Couldn't read body\n",
       ""},
  };
}

bool HasSanitizerReport(const std::string& err) {
  for (const char* marker : {"AddressSanitizer", "LeakSanitizer", "runtime error:", "UndefinedBehaviorSanitizer"})
    if (err.find(marker) != std::string::npos) return true;
  return false;
}

TEST(HostileServers, GrabGoesOnToTheHealthyDocument) {
  const std::vector<HostileCase> cases = Cases();
  const std::string healthy = "<html><body>healthy</body></html>\n";
  std::vector<Script> scripts;
  for (const HostileCase& c : cases) scripts.push_back(c.script);
  scripts.push_back({Send(Answer("HTTP/1.0 200 OK", {"Content-Type: text/html", kLastModified}, healthy)), Close()});
  LoopbackServer server(scripts);
  ASSERT_NE(server.port(), 0);
  const std::string base = "http://127.0.0.1:" + std::to_string(server.port());

  TempDir dir;
  std::string config = "LOCALPATH out\nTIMC 10\nTIMP 10\nPAUSE 0\nIRO\nEXT HTML\n";
  for (const HostileCase& c : cases) config += "URL " + base + c.path + "\n";
  config += "URL " + base + "/healthy.html\n";

  // The run waits about 23 s (10 s on the silent server, 10 s at the drip's
  // end, 3 s of drip). The bound only stops a hang: what each document met is
  // checked in its output below, not by the clock.
  ProcessResult r = RunTrawler({.dir = dir.path(), .config = config, .timeoutSeconds = 90});
  ASSERT_FALSE(r.timedOut) << r.out;
  EXPECT_EQ(r.termSignal, 0);
  EXPECT_EQ(r.exitStatus, 0) << r.err;
  EXPECT_FALSE(HasSanitizerReport(r.err)) << r.err;
  EXPECT_EQ(server.connections(), static_cast<int>(cases.size()) + 1);
  EXPECT_EQ(ReadFile(dir / "out/127.0.0.1/healthy.html"), healthy);
  EXPECT_NE(r.out.find("Grab complete"), std::string::npos) << r.out;

  // Each document's part of the output, from its "File:" line to the next one.
  for (size_t i = 0; i < cases.size(); ++i) {
    const HostileCase& c = cases[i];
    size_t from = r.out.find("File: " + c.path + "\n");
    ASSERT_NE(from, std::string::npos) << c.path;
    size_t to = r.out.find("File: ", from + 1);
    const std::string part = r.out.substr(from, to == std::string::npos ? std::string::npos : to - from);
    if (!c.expectedText.empty()) {
      EXPECT_NE(part.find(c.expectedText), std::string::npos) << c.path << ":\n" << part;
    }
    if (!c.expectedStored.empty()) {
      EXPECT_EQ(ReadFile(dir / ("out/127.0.0.1" + c.path)), c.expectedStored) << c.path;
    }
  }
}

// A body cut by a reset must not leave a cut copy that the META file still
// dates with the earlier copy's date: a later run takes it for the complete
// document (continue mode, as here, skips it for good).
TEST(HostileServers, ResetDuringARefetchLeavesNoDatedCutCopy) {
  const std::string page = "<html><body>" + std::string(10000, 'b') + "</body></html>\n";
  const std::string answer =
      Answer("HTTP/1.0 200 OK",
             {"Content-Type: text/html", kLastModified, "Content-Length: " + std::to_string(page.size())}, page);
  LoopbackServer server({{Send(answer), Close()},
                         {Send(answer.substr(0, answer.size() - 5000)), Sleep(200), Reset()},
                         {Send(answer), Close()}});
  TempDir dir;
  WriteFile(dir / "t.trw", "LOCALPATH out\nURL http://127.0.0.1:" + std::to_string(server.port()) +
                               "/big.html\nTIMC 10\nTIMP 10\nPAUSE 0\nIRO\n");
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"t.trw", "-i"}, {"t.trw", "-i"}, {"t.trw", "-i", "-o"}}) {
    ProcessResult r = RunTrawler({.dir = dir.path(), .args = args});
    ASSERT_EQ(r.exitStatus, 0) << r.out << r.err;
  }
  EXPECT_EQ(ReadFile(dir / "out/127.0.0.1/big.html"), page);
}

}  // namespace
}  // namespace trawler::testkit
