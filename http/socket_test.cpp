/*
 * Drives a Connection against a scripted server on the loopback interface and checks what its
 * waits, line reads, block reads and writes return when the peer answers, stays silent, closes or
 * resets. The usual path is OpenTo, then SendRequest, then reads that meet whatever the server's
 * script does next. Time-outs are chosen so that a wrong wait shows: short where silence is
 * expected, long where something else must end the wait. The last two tests check the scripted
 * server itself.
 */
#include "http/socket.h"

#include <dirent.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <sstream>

#include "base/signal_flag.h"
#include "tests/connection_helpers.h"
#include "tests/loopback_server.h"

namespace trawler {
namespace {

using testkit::Answer;
using testkit::LoopbackServer;
using testkit::Script;

std::unique_ptr<Connection> OpenTo(const LoopbackServer& server, int readTimeoutSeconds = 5,
                                   const std::string& host = "127.0.0.1") {
  // Nothing may be said about a successful open. A failed one comes back as nullptr, so callers
  // assert on the pointer before using it.
  std::ostringstream out;
  std::unique_ptr<Connection> conn = OpenSaying(host, server.port(), 5, readTimeoutSeconds, out);
  EXPECT_EQ(out.str(), "");
  return conn;
}

// The second Puts sends the bare CR LF that ends the head, so the default path gives "GET /
// HTTP/1.0\r\n\r\n".
int SendRequest(Connection& conn, const std::string& path = "/") {
  if (conn.Puts("GET " + path + " HTTP/1.0") != 0) return -1;
  return conn.Puts("");
}

// Reads lines up to and including the empty one.
std::vector<std::string> ReadHead(Connection& conn) {
  std::vector<std::string> lines;
  std::string line;
  // A failing Gets also ends the loop: a head cut short yields the lines so far, without the empty
  // one at the end.
  while (conn.Gets(line, 2048) == 0) {
    lines.push_back(line);
    if (line.empty()) break;
  }
  return lines;
}

// Read gives 0 at the end of the stream and -1 on a time-out or error; both stop the loop, so the
// result alone does not tell a complete body from a cut one.
std::string ReadAll(Connection& conn) {
  std::string all;
  std::string block(4096, '\0');
  int64_t count;
  while ((count = conn.Read(block.data(), block.size())) > 0) all.append(block.data(), static_cast<size_t>(count));
  return all;
}

// Sets a pending SIGINT for the lifetime of the object.
struct PendingSignal {
  // Only the flag is set and no signal is raised, so no handler runs and the process goes on.
  PendingSignal() { g_pendingSignal = SIGINT; }
  // Clears the flag to 0 instead of restoring an earlier value, so these objects must not be
  // nested.
  ~PendingSignal() { g_pendingSignal = 0; }
};

TEST(Socket, BodyBytesThatCameWithTheHeadAreReadFirst) {
  struct Case {
    const char* host;
    bool ipv6;
  } cases[] = {{"127.0.0.1", false}, {"::1", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.host);
    // The connection stays open: any read that went to the network would time out.
    LoopbackServer server(
        {{testkit::Send(Answer("HTTP/1.0 200 OK", {"Content-Length: 5"}, "hello")), testkit::HoldOpen()}}, c.ipv6);
    // The skip leaves the whole test, not just this case; IPv4 comes first and has been checked by
    // then.
    if (server.port() == 0) GTEST_SKIP() << "no loopback for " << c.host;
    std::unique_ptr<Connection> conn = OpenTo(server, 2, c.host);
    ASSERT_NE(conn, nullptr);
    ASSERT_EQ(SendRequest(*conn), 0);
    ASSERT_TRUE(conn->Wait(5));
    EXPECT_EQ(ReadHead(*conn), (std::vector<std::string>{"HTTP/1.0 200 OK", "Content-Length: 5", ""}));
    char block[8];
    // The two reads take 2 + 3 bytes, exactly the body. Asking for more would wait for a peer that
    // sends nothing further.
    ASSERT_EQ(conn->Read(block, 2), 2);
    EXPECT_EQ(std::string(block, 2), "he");
    ASSERT_EQ(conn->Read(block, 3), 3);
    EXPECT_EQ(std::string(block, 3), "llo");
    EXPECT_EQ(server.requests(), std::vector<std::string>{"GET / HTTP/1.0\r\n\r\n"});
  }
}

TEST(Socket, GetsSplitsLines) {
  // With a size of 2048 a piece holds at most 2047 bytes, so this line comes back as 2047 and 3000
  // - 2047 = 953, its CR LF dropped with the second piece.
  const std::string longLine(3000, 'a');
  const std::string overBuffer(5000, 'x');
  struct Case {
    const char* name;
    Script script;
    size_t size;
    std::vector<std::string> lines;  // then -1
  } cases[] = {
      {"CR LF and lone LF",
       {testkit::Send("HTTP/1.0 200 OK\r\nHTTP/1.0 200 OK\nServer: x\r\n\r\n"), testkit::Close()},
       2048,
       {"HTTP/1.0 200 OK", "HTTP/1.0 200 OK", "Server: x", ""}},
      {"partial last line", {testkit::Send("one\r\ntwo"), testkit::Close()}, 2048, {"one", "two"}},
      {"line cut at size - 1",
       {testkit::Send(longLine + "\r\nnext\r\n"), testkit::Close()},
       2048,
       {std::string(2047, 'a'), std::string(953, 'a'), "next"}},
      {"line over several receives", {testkit::Send(overBuffer + "\n"), testkit::Close()}, 8192, {overBuffer}},
      {"dripped bytes", {testkit::Drip("ab\r\ncd\n", 2), testkit::Close()}, 2048, {"ab", "cd"}},
      {"nothing at all", {testkit::Close()}, 2048, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LoopbackServer server({c.script});
    std::unique_ptr<Connection> conn = OpenTo(server);
    ASSERT_NE(conn, nullptr);
    ASSERT_EQ(SendRequest(*conn), 0);
    std::vector<std::string> lines;
    std::string line;
    while (conn->Gets(line, c.size) == 0) lines.push_back(line);
    EXPECT_EQ(lines, c.lines);
    // The loop above stopped at the first -1; asking again must give -1 too, not an old line.
    EXPECT_EQ(conn->Gets(line, c.size), -1);
  }
}

TEST(Socket, ReadEndsWhereThePeerCloses) {
  LoopbackServer server(
      {{testkit::Send(Answer("HTTP/1.0 200 OK", {"Content-Length: 5000"}, std::string(100, 'b'))), testkit::Close()}});
  std::unique_ptr<Connection> conn = OpenTo(server);
  ASSERT_NE(conn, nullptr);
  ASSERT_EQ(SendRequest(*conn), 0);
  EXPECT_EQ(ReadHead(*conn).size(), 3u);
  std::string block(2048, '\0');
  // Only 100 of the announced 5000 bytes come. The peer's close reads as 0, an ordinary end, so
  // noticing the missing 4900 is up to the caller.
  EXPECT_EQ(conn->Read(block.data(), block.size()), 100);
  EXPECT_EQ(conn->Read(block.data(), block.size()), 0);
}

TEST(Socket, SilentServerTimesOut) {
  LoopbackServer server({{testkit::HoldOpen()}});
  std::unique_ptr<Connection> conn = OpenTo(server, 1);
  ASSERT_NE(conn, nullptr);
  ASSERT_EQ(SendRequest(*conn), 0);
  // Wait uses its own argument, while Gets and Read below use the read time-out of 1 second given
  // to OpenTo. The -1 from Read tells silence apart from a close, which would be 0.
  EXPECT_FALSE(conn->Wait(1));
  std::string line;
  EXPECT_EQ(conn->Gets(line, 2048), -1);
  char block[16];
  EXPECT_EQ(conn->Read(block, sizeof block), -1);
}

TEST(Socket, PendingSignalEndsWaitsEarly) {
  LoopbackServer server({{testkit::HoldOpen()}});
  // With 60 seconds for every wait, finishing in under 5 can only be due to the pending signal.
  std::unique_ptr<Connection> conn = OpenTo(server, 60);
  ASSERT_NE(conn, nullptr);
  ASSERT_EQ(SendRequest(*conn), 0);
  const auto start = std::chrono::steady_clock::now();
  {
    PendingSignal signal;
    EXPECT_FALSE(conn->Wait(60));
    std::string line;
    EXPECT_EQ(conn->Gets(line, 2048), -1);
    char block[16];
    EXPECT_EQ(conn->Read(block, sizeof block), -1);
  }
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

TEST(Socket, FailedOpenLeavesNothingOpen) {
  // A bound socket that does not listen refuses connections, and holds the port meanwhile.
  const int closedPort = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(closedPort, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ASSERT_EQ(bind(closedPort, reinterpret_cast<sockaddr*>(&address), length), 0);
  // The port was bound as 0, which lets the kernel pick a free one; this reads back which.
  ASSERT_EQ(getsockname(closedPort, reinterpret_cast<sockaddr*>(&address), &length), 0);

  // Counted after closedPort was made, so that descriptor is in both counts and only a leak by the
  // failed open changes the result.
  const int before = OpenDescriptors();
  std::ostringstream out;
  EXPECT_EQ(OpenSaying("127.0.0.1", ntohs(address.sin_port), 5, 5, out), nullptr);
  EXPECT_EQ(out.str(), "[Socket] Connect error!\n");
  EXPECT_EQ(OpenDescriptors(), before);
  close(closedPort);

  // Names under .invalid are reserved and do not resolve, so no connect is attempted and nothing
  // is said.
  std::ostringstream quiet;
  EXPECT_EQ(OpenSaying("nonexistent.invalid", 80, 5, 5, quiet), nullptr);
  EXPECT_EQ(quiet.str(), "");
}

TEST(Socket, ResetInTheBodyEndsTheRead) {
  LoopbackServer server({{testkit::Send(Answer("HTTP/1.0 200 OK", {"Content-Length: 100000"}, std::string(1000, 'c'))),
                          testkit::Sleep(50), testkit::Reset()}});
  std::unique_ptr<Connection> conn = OpenTo(server);
  ASSERT_NE(conn, nullptr);
  ASSERT_EQ(SendRequest(*conn), 0);
  ReadHead(*conn);
  std::string block(100000, '\0');
  const int64_t count = conn->Read(block.data(), block.size());
  // How much of the body is delivered before the reset is a matter of timing, so an error and a
  // short count are both accepted; a full block is not.
  EXPECT_TRUE(count == -1 || (count >= 0 && count < 100000)) << count;
}

// This process's socket connected to 127.0.0.1:`port`, found among its
// descriptors, so that a test can watch it without reading from it; -1 when
// there is none.
int SocketConnectedTo(int port) {
  DIR* dir = opendir("/proc/self/fd");
  if (dir == nullptr) return -1;
  int found = -1;
  while (const dirent* entry = readdir(dir)) {
    const int fd = std::atoi(entry->d_name);
    // The digit test drops "." and "..", which atoi would turn into descriptor 0. The descriptor
    // opendir itself uses is skipped as well.
    if (entry->d_name[0] < '0' || entry->d_name[0] > '9' || fd == dirfd(dir)) continue;
    sockaddr_in peer{};
    socklen_t length = sizeof peer;
    // Fails for files and for listening sockets. The server's accepted end lives in this process
    // too, but its peer port is the client's, so it does not match.
    if (getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &length) == 0 && peer.sin_family == AF_INET &&
        ntohs(peer.sin_port) == port) {
      found = fd;
      break;
    }
  }
  closedir(dir);
  // The descriptor still belongs to the Connection, so the caller must not close it.
  return found;
}

// Wait receives first; a reset it meets is still the next read's error.
TEST(Socket, ResetMetByWaitIsReportedByTheNextRead) {
  LoopbackServer server({{testkit::Reset()}});
  std::unique_ptr<Connection> conn = OpenTo(server);
  ASSERT_NE(conn, nullptr);
  const int fd = SocketConnectedTo(server.port());
  ASSERT_GE(fd, 0);
  ASSERT_EQ(SendRequest(*conn), 0);
  // The server resets once it has the request; poll shows the reset without
  // taking it, so that it is Wait's receive that meets it.
  pollfd reset{fd, POLLIN, 0};
  ASSERT_EQ(poll(&reset, 1, 30000), 1);
  // POLLERR is reported without being asked for in `events`.
  ASSERT_NE(reset.revents & POLLERR, 0) << reset.revents;
  EXPECT_TRUE(conn->Wait(5));
  std::ostringstream err;
  // The handler is set only after Wait, so the text checked below can come only from the following
  // Gets.
  SayReceiveErrorsTo(*conn, err);
  std::string line;
  EXPECT_EQ(conn->Gets(line, 2048), -1);
  EXPECT_EQ(err.str(), "[Socket] Error on socket recv: Connection reset by peer\n");
}

TEST(Socket, WriteToAClosedPeerFailsWithoutSigpipe) {
  LoopbackServer server({{testkit::Close()}});
  std::unique_ptr<Connection> conn = OpenTo(server);
  ASSERT_NE(conn, nullptr);
  ASSERT_EQ(SendRequest(*conn), 0);
  std::string line;
  ASSERT_EQ(conn->Gets(line, 2048), -1);  // the server has closed
  // The first write after a peer's close can still succeed, since the kernel merely queues the
  // bytes; a later one fails once the peer has answered with a reset.
  EXPECT_EQ(WriteUntilRefused(*conn), -1);
  // With nothing to send there is nothing to fail, even on a broken connection.
  EXPECT_EQ(conn->Write(""), 0);
}

TEST(LoopbackServer, PlaysScriptsInOrderAndRepeatsTheLast) {
  LoopbackServer server({{testkit::Send("one")}, {testkit::Send("two")}});
  std::vector<std::string> bodies;
  for (int i = 0; i < 3; ++i) {
    std::unique_ptr<Connection> conn = OpenTo(server);
    ASSERT_NE(conn, nullptr);
    if (i < 2) {
      ASSERT_EQ(SendRequest(*conn, "/" + std::to_string(i)), 0);
    } else {
      // Ends its head with bare line feeds: the server must accept that too and record the bytes
      // unchanged.
      ASSERT_EQ(conn->Write("GET /2 HTTP/1.0\n\n"), 0);
    }
    bodies.push_back(ReadAll(*conn));
  }
  EXPECT_EQ(bodies, (std::vector<std::string>{"one", "two", "two"}));
  EXPECT_EQ(server.requests(),
            (std::vector<std::string>{"GET /0 HTTP/1.0\r\n\r\n", "GET /1 HTTP/1.0\r\n\r\n", "GET /2 HTTP/1.0\n\n"}));
  EXPECT_EQ(server.connections(), 3);
}

TEST(LoopbackServer, StopsWhileAClientHoldsTheConnection) {
  // Declared outside the block so that the client's end outlives the server.
  std::unique_ptr<Connection> conn;
  {
    LoopbackServer server({{testkit::HoldOpen()}});
    conn = OpenTo(server);
    ASSERT_NE(conn, nullptr);
    ASSERT_EQ(SendRequest(*conn), 0);
    // Makes sure the server has taken the request before the block ends and its destructor has to
    // stop it.
    ASSERT_TRUE(testkit::WaitUntil([&server] { return !server.requests().empty(); }, 30));
    ASSERT_EQ(server.requests().size(), 1u);
  }
  std::string line;
  EXPECT_EQ(conn->Gets(line, 2048), -1);  // closed by the stopping server, not timed out
}

}  // namespace
}  // namespace trawler
