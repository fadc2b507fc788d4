// Grabs over a delaying relay (bench/delay_relay): the relay itself carries
// bytes whole and in order, and a grab with several documents in flight
// leaves exactly what a grab with one connection leaves.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/nginx.h"
#include "tests/process.h"
#include "tests/trawler_run.h"

namespace trawler::testkit {
namespace {

namespace fs = std::filesystem;

// delay_relay in front of 127.0.0.1:`upstreamPort`, on a port it picks itself.
class DelayRelay {
 public:
  DelayRelay(int upstreamPort, int rttMs, int jitterMs) {
    const std::string portFile = dir_ / "port";
    const std::vector<std::string> args = {DELAY_RELAY_BINARY,
                                           "--listen",
                                           "0",
                                           "--to",
                                           "127.0.0.1:" + std::to_string(upstreamPort),
                                           "--rtt-ms",
                                           std::to_string(rttMs),
                                           "--jitter-ms",
                                           std::to_string(jitterMs),
                                           "--seed",
                                           "7",
                                           "--port-file",
                                           portFile};
    // Everything the child needs is made before the fork, so that it only
    // makes system calls.
    const std::string log = dir_ / "relay.log";
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_ = fork();
    if (pid_ == 0) {
      const int logFd = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (logFd < 0 || dup2(logFd, 2) < 0) _exit(126);
      if (logFd != 2) close(logFd);
      execv(argv[0], argv.data());
      _exit(127);
    }
    // The relay writes the file once it listens (whole: it renames it into
    // place). The bound only ends the wait for a relay that hangs.
    if (pid_ > 0)
      (void)WaitUntil([&] {
        if (FileExists(portFile))
          port_ = std::stoi(ReadFile(portFile));
        else if (waitpid(pid_, nullptr, WNOHANG) == pid_)
          pid_ = -1;  // it gave up: Errors() says why
        return port_ != 0 || pid_ <= 0;
      });
  }
  ~DelayRelay() { Stop(); }
  DelayRelay(const DelayRelay&) = delete;
  DelayRelay& operator=(const DelayRelay&) = delete;

  int port() const { return port_; }
  std::string Errors() const { return ReadFile(dir_ / "relay.log"); }

  // Sends SIGTERM and waits up to a minute (only a relay that ignores it
  // takes that long). The exit status, or -1 when the relay had to be killed
  // (or was stopped before).
  int Stop() {
    if (pid_ <= 0) return -1;
    kill(pid_, SIGTERM);
    int status = 0;
    const bool ended = WaitUntil([&] { return waitpid(pid_, &status, WNOHANG) == pid_; });
    if (!ended) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    pid_ = -1;
    return ended && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

 private:
  TempDir dir_;
  int pid_ = -1;
  int port_ = 0;
};

// Reads and writes give up after 30 s, so that a lost byte fails the test
// instead of hanging it. A small `receiveBuffer` (set before connect or
// listen) keeps the peer's writes from vanishing into kernel buffers.
int LoopbackSocket(int receiveBuffer = 0) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  const timeval timeout{30, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
  if (receiveBuffer > 0) setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
  return fd;
}

sockaddr_in Loopback(int port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return address;
}

int PortOf(int fd) {
  sockaddr_in address{};
  socklen_t length = sizeof address;
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  return ntohs(address.sin_port);
}

int Connect(int port, int receiveBuffer = 0) {
  const int fd = LoopbackSocket(receiveBuffer);
  const sockaddr_in address = Loopback(port);
  if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// Writes `bytes` in pieces of random sizes, so that the relay reads many chunks.
bool SendInPieces(int fd, const std::string& bytes, unsigned seed) {
  std::mt19937 random(seed);
  for (size_t at = 0; at < bytes.size();) {
    const size_t piece = std::min<size_t>(bytes.size() - at, 1 + random() % 20000);
    const ssize_t n = send(fd, bytes.data() + at, piece, MSG_NOSIGNAL);
    if (n <= 0) return false;
    at += static_cast<size_t>(n);
  }
  return true;
}

struct Received {
  std::string bytes;
  int error = 0;  // 0: the stream ended orderly; otherwise errno (EAGAIN: timed out)
};

Received ReadToEnd(int fd) {
  Received received;
  char buffer[65536];
  for (;;) {
    const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
    if (n == 0) return received;
    if (n < 0) {
      if (errno == EINTR) continue;
      received.error = errno;
      return received;
    }
    received.bytes.append(buffer, static_cast<size_t>(n));
  }
}

// Where two byte strings part, for a message that does not print a mebibyte.
std::string Mismatch(const std::string& got, const std::string& expected) {
  if (got == expected) return "";
  size_t at = 0;
  while (at < got.size() && at < expected.size() && got[at] == expected[at]) ++at;
  return "got " + std::to_string(got.size()) + " bytes, expected " + std::to_string(expected.size()) +
         "; first difference at byte " + std::to_string(at);
}

constexpr size_t kMebibyte = 1024 * 1024;

struct Exchange {
  const char* name;
  bool answerAfterEnd;  // the server answers only once the client has shut down its side
  bool lateReaders;     // both ends start reading late, through small buffers: the relay must hold bytes back
  size_t size;          // of each stream
};

// Three connections at once, a mebibyte each way on each. Every client first
// sends its number, so that the server knows whose bytes it reads; the rest
// of both streams is noise, in which a chunk out of place shows.
TEST(DelayRelay, BothDirectionsArriveWholeAndInOrder) {
  constexpr int kConnections = 3;
  // Kernel buffers on loopback hold megabytes: the late readers' streams are
  // long enough to fill them and the relay's queue limit too.
  const Exchange exchanges[] = {{"both ways at once", false, false, kMebibyte},
                                {"answer after the client's end", true, false, kMebibyte},
                                {"late readers", false, true, 12 * kMebibyte}};
  for (const Exchange& exchange : exchanges) {
    SCOPED_TRACE(exchange.name);
    const int smallBuffer = exchange.lateReaders ? 8192 : 0;
    const auto readLate = [&] {
      if (exchange.lateReaders) std::this_thread::sleep_for(std::chrono::milliseconds(300));
    };
    const int listener = LoopbackSocket(smallBuffer);
    const sockaddr_in any = Loopback(0);
    ASSERT_EQ(bind(listener, reinterpret_cast<const sockaddr*>(&any), sizeof any), 0);
    ASSERT_EQ(listen(listener, 8), 0);
    DelayRelay relay(PortOf(listener), 2, 20);
    ASSERT_NE(relay.port(), 0) << relay.Errors();

    std::vector<std::string> requests, answers;
    for (int id = 0; id < kConnections; ++id) {
      requests.push_back(std::string(1, static_cast<char>(id)) + Noise(exchange.size, 100 + id));
      answers.push_back(Noise(exchange.size, 200 + id));
    }
    std::vector<Received> atServer(kConnections), atClient(kConnections);
    std::vector<std::thread> threads;
    std::thread server([&] {
      std::vector<std::thread> handlers;
      for (int i = 0; i < kConnections; ++i) {
        const int fd = accept(listener, nullptr, nullptr);
        if (fd < 0) break;
        handlers.emplace_back([&, fd] {
          unsigned char first = 0;
          if (recv(fd, &first, 1, MSG_WAITALL) != 1 || first >= kConnections) {
            close(fd);
            return;
          }
          const int id = first;
          std::thread writer;
          if (!exchange.answerAfterEnd)
            writer = std::thread([&, fd, id] {
              SendInPieces(fd, answers[id], id);
              shutdown(fd, SHUT_WR);
            });
          readLate();
          Received rest = ReadToEnd(fd);
          atServer[id] = {std::string(1, static_cast<char>(first)) + rest.bytes, rest.error};
          if (writer.joinable()) writer.join();
          if (exchange.answerAfterEnd) SendInPieces(fd, answers[id], id);
          close(fd);
        });
      }
      for (std::thread& handler : handlers) handler.join();
    });
    for (int id = 0; id < kConnections; ++id) {
      threads.emplace_back([&, id] {
        const int fd = Connect(relay.port(), smallBuffer);
        if (fd < 0) return;
        std::thread writer([&, fd, id] {
          SendInPieces(fd, requests[id], 50 + id);
          shutdown(fd, SHUT_WR);
        });
        readLate();
        atClient[id] = ReadToEnd(fd);
        writer.join();
        close(fd);
      });
    }
    for (std::thread& thread : threads) thread.join();
    shutdown(listener, SHUT_RDWR);  // ends an accept still waiting after a failure
    server.join();
    close(listener);

    for (int id = 0; id < kConnections; ++id) {
      EXPECT_EQ(atServer[id].error, 0) << "connection " << id << ": " << std::strerror(atServer[id].error);
      EXPECT_EQ(Mismatch(atServer[id].bytes, requests[id]), "") << "to the server, connection " << id;
      EXPECT_EQ(atClient[id].error, 0) << "connection " << id << ": " << std::strerror(atClient[id].error);
      EXPECT_EQ(Mismatch(atClient[id].bytes, answers[id]), "") << "to the client, connection " << id;
    }
    EXPECT_EQ(relay.Stop(), 0);
    EXPECT_EQ(relay.Errors(), "");
  }
}

// A broken upstream breaks the client's connection too: a client must not
// take a cut answer for a whole one. The relay goes on serving.
TEST(DelayRelay, AnUpstreamFailureResetsTheClient) {
  struct Case {
    const char* name;
    bool listening;  // false: the upstream port refuses connections
  };
  for (const Case& c : {Case{"refused", false}, Case{"reset in mid-answer", true}}) {
    SCOPED_TRACE(c.name);
    // A bound socket holds its port; without listen() it refuses connections.
    const int upstream = LoopbackSocket();
    const sockaddr_in any = Loopback(0);
    ASSERT_EQ(bind(upstream, reinterpret_cast<const sockaddr*>(&any), sizeof any), 0);
    if (c.listening) {
      ASSERT_EQ(listen(upstream, 8), 0);
    }
    DelayRelay relay(PortOf(upstream), 2, 0);
    ASSERT_NE(relay.port(), 0) << relay.Errors();
    std::thread server;
    if (c.listening) {
      server = std::thread([upstream] {
        for (int i = 0; i < 2; ++i) {
          const int fd = accept(upstream, nullptr, nullptr);
          if (fd < 0) return;
          send(fd, "HTTP/1.0 200 OK\r\n\r\npart", 23, MSG_NOSIGNAL);
          std::this_thread::sleep_for(std::chrono::milliseconds(50));
          const linger abort{1, 0};
          setsockopt(fd, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
          close(fd);
        }
      });
    }
    // The client only reads: a write of its own could take the reset's error
    // and leave the read an orderly end.
    for (int attempt = 0; attempt < 2; ++attempt) {
      const int fd = Connect(relay.port());
      EXPECT_GE(fd, 0);
      if (fd < 0) break;
      EXPECT_EQ(ReadToEnd(fd).error, ECONNRESET) << "attempt " << attempt;
      close(fd);
    }
    shutdown(upstream, SHUT_RDWR);  // ends an accept still waiting after a failure
    if (server.joinable()) server.join();
    close(upstream);
    EXPECT_EQ(relay.Stop(), 0);
    if (!c.listening) {
      EXPECT_NE(relay.Errors().find("Connection refused"), std::string::npos) << relay.Errors();
    }
  }
}

// --- A whole grab through the relay ---

// A docroot the nginx worker can read.
struct Docroot : TempDir {
  Docroot() { chmod(path().c_str(), 0755); }
  void Put(const std::string& name, const std::string& content) const {
    const fs::path file = fs::path(path()) / name;
    fs::create_directories(file.parent_path());
    WriteFile(file, content);
  }
};

constexpr int kPages = 60;
constexpr int kImages = 12;

std::string PagePath(int i) { return "s" + std::to_string(i % 4) + "/p" + std::to_string(i) + ".html"; }

std::string Gif(int i) {
  return "GIF89a" + std::string(1, static_cast<char>(i)) + Noise(200 + 97 * static_cast<size_t>(i), 300 + i);
}

// About 85 documents: pages that link each other in every form of reference,
// images and a stylesheet, a page on a second host name, a followed
// redirect, documents the server does not have, one robots.txt refuses, and
// pages large enough to arrive in many chunks. `origin` is where the grab
// reaches the site (the relay).
void WriteSite(const Docroot& site, int relayPort) {
  const std::string origin = "http://127.0.0.1:" + std::to_string(relayPort);
  const std::string other = "http://localhost:" + std::to_string(relayPort);
  std::mt19937 random(11);
  for (int i = 0; i < kPages; ++i) {
    const fs::path me = "/" + PagePath(i);
    std::ostringstream page;
    page << "<html><head><title>Page " << i << "</title><link rel=\"stylesheet\" href=\"/style.css\"></head>\n<body>\n"
         << "<a href=\"" << fs::path("/" + PagePath((i + 1) % kPages)).lexically_relative(me.parent_path()).string()
         << "\">next</a>\n<img src=\"/img/i" << i % kImages << ".gif\">\n";
    for (int k = 0; k < 4; ++k) {
      const int target = static_cast<int>(random() % kPages);
      switch (k % 3) {
        case 0: page << "<a href=\"/" << PagePath(target) << "\">" << target << "</a>\n"; break;
        case 1: page << "<a href=\"" << origin << "/" << PagePath(target) << "\">" << target << "</a>\n"; break;
        default:
          page << "<a href=\"" << fs::path("/" + PagePath(target)).lexically_relative(me.parent_path()).string()
               << "#top\">" << target << "</a>\n";
      }
    }
    if (i % 15 == 7) page << "<a href=\"gone" << i << ".html\">gone</a> <img src=\"/img/none" << i << ".gif\">\n";
    // Some pages span many reads of the relay, others fit in one.
    const size_t padding = i % 10 == 3 ? 150000 : 500 + random() % 6000;
    page << "<p>" << std::string(padding, 'x') << "</p>\n</body></html>\n";
    site.Put(PagePath(i), page.str());
  }
  for (int i = 0; i < kImages; ++i) site.Put("img/i" + std::to_string(i) + ".gif", Gif(i));
  site.Put("img/bg.gif", Gif(99));
  site.Put("style.css", "body { background: url(img/bg.gif) }\nh1 { color: navy }\n");
  site.Put("robots.txt", "User-agent: *\nDisallow: /private/\n");
  site.Put("private/secret.html", "<html><body>not for robots</body></html>\n");
  site.Put("landing.html", "<html><body><a href=\"s2/p2.html\">back</a></body></html>\n");
  site.Put("far/away.html", "<html><body><a href=\"" + origin + "/s3/p3.html\">back</a> <img src=\"near.gif\"> " +
                                "<a href=\"missing.html\">missing</a></body></html>\n");
  site.Put("far/near.gif", Gif(98));
  site.Put("index.html", "<html><body><h1>Harbour</h1>\n<a href=\"" + PagePath(0) +
                             "\">start</a>\n<a href=\"moved.html\">moved</a>\n<a href=\"" + other +
                             "/far/away.html\">far</a>\n<a href=\"private/secret.html\">secret</a>\n"
                             "<a href=\"nothere.html\">nothing</a>\n</body></html>\n");
}

// Every file, directory and symbolic link below `root`: its bytes, "dir" or its target.
std::map<std::string, std::string> Tree(const std::string& root) {
  std::map<std::string, std::string> tree;
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root)) {
    const std::string name = fs::relative(entry.path(), root).string();
    if (entry.is_symlink())
      tree[name] = "symbolic link to " + fs::read_symlink(entry.path()).string();
    else if (entry.is_directory())
      tree[name] = "directory";
    else
      tree[name] = ReadFile(entry.path());
  }
  return tree;
}

// The error log stamps each entry with the local time ("Wed Dec 16 20:57:59
// 2026"), which no two runs share.
std::string WithoutTimes(const std::string& log) {
  static const std::regex kStamp(R"([A-Z][a-z]{2} [A-Z][a-z]{2} [ \d]\d \d{2}:\d{2}:\d{2} \d{4}\r?)");
  std::istringstream in(log);
  std::string out;
  for (std::string line; std::getline(in, line);) out += (std::regex_match(line, kStamp) ? "(time)" : line) + "\n";
  return out;
}

// The first line where `a` and `b` part, with the lines around it.
std::string DiffExcerpt(const std::string& a, const std::string& b) {
  auto lines = [](const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
  };
  const std::vector<std::string> one = lines(a), two = lines(b);
  size_t at = 0;
  while (at < one.size() && at < two.size() && one[at] == two[at]) ++at;
  std::ostringstream excerpt;
  excerpt << "first difference at line " << at + 1 << " (of " << one.size() << " and " << two.size() << ")\n";
  for (const auto& [label, text] : {std::pair{"one connection", &one}, std::pair{"several", &two}}) {
    excerpt << "--- " << label << ":\n";
    for (size_t i = at >= 3 ? at - 3 : 0; i < std::min(text->size(), at + 4); ++i)
      excerpt << (i == at ? "> " : "  ") << (*text)[i].substr(0, 300) << "\n";
  }
  return excerpt.str();
}

// What differs between two run directories, file by file; "" when nothing does.
std::string TreeDifferences(const std::string& one, const std::string& several) {
  std::map<std::string, std::string> a = Tree(one), b = Tree(several);
  a.erase("t.trw");  // the configurations differ in CONNECTIONS alone
  b.erase("t.trw");
  for (auto* tree : {&a, &b})
    if (tree->contains("Trawler.LoG")) (*tree)["Trawler.LoG"] = WithoutTimes((*tree)["Trawler.LoG"]);
  std::ostringstream report;
  int shown = 0;
  for (const auto& [name, content] : a) {
    const auto other = b.find(name);
    if (other == b.end())
      report << "only with one connection: " << name << "\n";
    else if (other->second != content && shown++ < 3)
      report << name << " differs: " << DiffExcerpt(content, other->second);
    else if (other->second != content)
      report << name << " differs\n";
  }
  for (const auto& [name, content] : b)
    if (!a.contains(name)) report << "only with several connections: " << name << "\n";
  return report.str();
}

class ConnectionsOverDelay : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!nginx.ok()) GTEST_SKIP() << nginx.why();
    relay = std::make_unique<DelayRelay>(nginx.port(), 2, 20);
    ASSERT_NE(relay->port(), 0) << relay->Errors();
    WriteSite(site, relay->port());
  }

  std::string Config(const std::string& extra) const {
    return "URL http://127.0.0.1:" + std::to_string(relay->port()) +
           "/index.html\nSITELIST localhost\nLOCALPATH out\nMETAFILE meta.dat\nMAXDEEP 100\nPAUSE 0\n"
           "EXT HTML GIF CSS\nMODERN\nREDIRECTS 3\nMAP\nLOG grab.log %d %u -> %l from %p, %t (%h %r)\\n\n" +
           extra;
  }

  Docroot site;
  // Without absolute_redirect nginx would name its own port in a Location
  // and the redirect would go around the relay.
  NginxServer nginx{site.path(),
                    "    absolute_redirect off;\n    location = /moved.html { return 301 /landing.html; }\n"};
  std::unique_ptr<DelayRelay> relay;
};

TEST_F(ConnectionsOverDelay, SeveralInFlightLeaveWhatOneLeaves) {
  for (const std::string keepAlive : {"", "KEEPALIVE\n"}) {
    SCOPED_TRACE(keepAlive.empty() ? "a connection per document" : "KEEPALIVE");
    TempDir one, several;
    const ProcessResult first =
        RunTrawler({.dir = one.path(), .config = Config(keepAlive + "CONNECTIONS 1\n"), .timeoutSeconds = 120});
    const ProcessResult second =
        RunTrawler({.dir = several.path(), .config = Config(keepAlive + "CONNECTIONS 8\n"), .timeoutSeconds = 120});

    // The grab reached every kind of document, so the comparison below has something to compare.
    ASSERT_EQ(first.exitStatus, 0) << first.out << first.err;
    ASSERT_FALSE(first.timedOut);
    for (const std::string& stored :
         std::vector<std::string>{"127.0.0.1/index.html", "127.0.0.1/" + PagePath(kPages - 1),
                                  "127.0.0.1/" + PagePath(3), "127.0.0.1/style.css", "127.0.0.1/img/bg.gif",
                                  "127.0.0.1/landing.html", "localhost/far/away.html", "localhost/far/near.gif"})
      EXPECT_TRUE(FileExists(one / ("out/" + stored))) << stored;
    EXPECT_NE(ReadFile(one / ("out/127.0.0.1/" + PagePath(3))).find(std::string(150000, 'x')), std::string::npos);
    EXPECT_FALSE(FileExists(one / "out/127.0.0.1/private/secret.html"));
    const std::string errors = ReadFile(one / "Trawler.LoG");
    for (const char* failed : {"nothere.html", "gone7.html", "none22.gif", "far/missing.html"})
      EXPECT_NE(errors.find(failed), std::string::npos) << failed << "\n" << errors;
    EXPECT_NE(ReadFile(one / "grab.log").find("/landing.html -> "), std::string::npos);
    EXPECT_TRUE(FileExists(one / "meta.dat"));
    EXPECT_TRUE(FileExists(one / "trwmap.htm"));

    EXPECT_EQ(second.exitStatus, first.exitStatus);
    EXPECT_EQ(second.termSignal, first.termSignal);
    EXPECT_TRUE(second.out == first.out) << "standard output: " << DiffExcerpt(first.out, second.out);
    EXPECT_TRUE(second.err == first.err) << "standard error: " << DiffExcerpt(first.err, second.err);
    EXPECT_EQ(TreeDifferences(one.path(), several.path()), "");
  }
  EXPECT_EQ(relay->Stop(), 0);
  EXPECT_EQ(relay->Errors(), "");
}

}  // namespace
}  // namespace trawler::testkit
