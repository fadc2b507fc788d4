/*
 * Checks the steps that open a connection. The first tests are pure string work: judging a proxy's
 * reply, building the CONNECT request and wording a failure. The others start a Connection over
 * loopback ports that refuse, stay silent or play a script, then take it on with Advance, which
 * does not wait, or FinishOpening, which does. The request handed to Start goes out once the
 * streams are open, so what the server recorded shows whether it was sent, and how often.
 * Descriptor counts before and after show that nothing stays open.
 */
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "base/file_io.h"
#include "base/limits.h"
#include "http/socket.h"
#include "http/stream_failure.h"
#include "http/tcp_stream.h"
#include "http/tunnel_stream.h"
#include "tests/connection_helpers.h"
#include "tests/loopback_server.h"
#include "tests/process.h"

namespace trawler {
namespace {

using testkit::Answer;
using testkit::LoopbackServer;

const std::string kRequest = "GET / HTTP/1.0\r\n\r\n";

TEST(TunnelReply, JudgedAsTheLineReaderReadsTheReply) {
  const std::string established = "HTTP/1.1 200 Connection established\r\n\r\n";
  const std::string longStatus = "HTTP/1.1 200 " + std::string(3000, 'x');
  using State = TunnelReply::State;
  // Two head lengths are worked out by hand. The bare line feed case is 15 + 1 for the status
  // line, 14 + 1 for the field and 1 for the empty line, 32 in all. In the cut line case the
  // status line takes 17, the field fills one reader piece of kResponseLineSize - 1, and the lone
  // line feed left over counts as the empty line.
  struct Case {
    const char* name;
    std::string received;
    bool ended;
    State state;
    size_t headLength;   // kOpen
    std::string reason;  // kRefused
  } cases[] = {
      {"nothing yet", "", false, State::kIncomplete, 0, ""},
      {"status line only", "HTTP/1.1 200 OK\r\n", false, State::kIncomplete, 0, ""},
      {"inside a field", "HTTP/1.1 200 OK\r\nProxy-Agent: t", false, State::kIncomplete, 0, ""},
      {"established", established, false, State::kOpen, established.size(), ""},
      {"bytes after the head are not part of it", established + "\x16\x03", false, State::kOpen, established.size(),
       ""},
      {"fields and bare line feeds", "HTTP/1.0 200 OK\nProxy-Agent: t\n\n", false, State::kOpen, 32, ""},
      {"a line cut by the reader, then its line feed ends the head",
       "HTTP/1.1 200 OK\r\n" + std::string(kResponseLineSize - 1, 'a') + "\n", false, State::kOpen,
       17 + kResponseLineSize, ""},
      {"a status line longer than a line piece", longStatus + "\r\n\r\n", false, State::kOpen, longStatus.size() + 4,
       ""},
      {"refused", "HTTP/1.1 407 Proxy Authentication Required\r\nProxy-Agent: t\r\n\r\n", false, State::kRefused, 0,
       "HTTP/1.1 407 Proxy Authentication Required"},
      {"not a status line", "SSH-2.0-OpenSSH\r\n\r\n", false, State::kRefused, 0, "SSH-2.0-OpenSSH"},
      {"an empty status line", "\r\n\r\n", false, State::kRefused, 0, "no answer"},
      {"closed at once", "", true, State::kRefused, 0, "no answer"},
      {"closed after the status line", "HTTP/1.1 200 OK\r\n", true, State::kRefused, 0, "answer cut"},
      {"closed inside the status line", "HTTP/1.1 200 O", true, State::kRefused, 0, "answer cut"},
      {"closed inside a refusal", "HTTP/1.1 502 Bad Gateway\r\nVia: x", true, State::kRefused, 0,
       "HTTP/1.1 502 Bad Gateway"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // `ended` decides what missing bytes mean: a 200 status line alone is kIncomplete while the
    // proxy may still send, but refused as "answer cut" once it has closed. A refusal keeps its
    // own status line as the reason even when the rest of its head is lost.
    const TunnelReply reply = CheckTunnelReply(c.received, c.ended);
    EXPECT_EQ(reply.state, c.state);
    EXPECT_EQ(reply.headLength, c.headLength);
    EXPECT_EQ(reply.reason, c.reason);
  }
}

TEST(TunnelReply, HeadBoundCountsLinesAsTheAnswerHeadReaderDoes) {
  // Every line of the header block counts its length and one, the empty line
  // that ends it too; the status line does not count.
  const std::string status = "HTTP/1.1 200 OK";
  std::string fields;
  // Starts at 1 for the empty line that ends the block.
  size_t counted = 1;
  const std::string line = std::string(1998, 'f');
  // Adds 1999 per line, so counted goes 1, 2000, 3999 and so on, stopping before a line that would
  // pass the bound.
  while (counted + line.size() + 1 <= kMaxHeaderBytes) {
    fields += line + "\r\n";
    counted += line.size() + 1;
  }
  // Fills up to the bound exactly: the line's length plus one is what was left. The subtraction is
  // unsigned, so counted must still be below kMaxHeaderBytes here.
  fields += std::string(kMaxHeaderBytes - counted - 1, 'g') + "\r\n";
  const std::string atBound = status + "\r\n" + fields + "\r\n";
  EXPECT_EQ(CheckTunnelReply(atBound, false).state, TunnelReply::State::kOpen);
  // `fields` already ends in CR LF, so the "h" is a line of its own and counts 2, taking the block
  // just over the bound.
  const TunnelReply over = CheckTunnelReply(status + "\r\n" + fields + "h\r\n\r\n", false);
  EXPECT_EQ(over.state, TunnelReply::State::kRefused);
  EXPECT_EQ(over.reason, "answer cut");
}

TEST(TunnelRequest, ExactBytes) {
  // The port is written out even when it is 443, and without credentials there is no
  // Proxy-Authorization line.
  EXPECT_EQ(TunnelRequest("example.org", 443, std::nullopt),
            "CONNECT example.org:443 HTTP/1.1\r\nHost: example.org:443\r\n\r\n");
  // An IPv6 literal gets brackets in both places, to keep its colons apart from the port's. The
  // credentials are passed already encoded and go in as they are.
  EXPECT_EQ(TunnelRequest("::1", 8443, std::string("dXNlcjpzZWNyZXQ=")),
            "CONNECT [::1]:8443 HTTP/1.1\r\nHost: [::1]:8443\r\nProxy-Authorization: Basic dXNlcjpzZWNyZXQ=\r\n\r\n");
}

TEST(OpenFailure, Texts) {
  // The initializers follow the field order of OpenFailure: kind, where, reason,
  // certificateRefused. The flag does not change the text.
  struct Case {
    OpenFailure failure;
    const char* text;
  } cases[] = {
      {{OpenFailureKind::kConnect, "", "", false}, "[Socket] Connect error!\n"},
      {{OpenFailureKind::kTls, "example.org", "unknown issuer", true},
       "! TLS connection to example.org failed: unknown issuer\n"},
      {{OpenFailureKind::kTls, "10.0.0.1", "timed out", false}, "! TLS connection to 10.0.0.1 failed: timed out\n"},
      {{OpenFailureKind::kTunnel, "[::1]:443", "HTTP/1.1 502 Bad Gateway", false},
       "! Proxy refused CONNECT to [::1]:443: HTTP/1.1 502 Bad Gateway\n"},
      {{OpenFailureKind::kTunnel, "example.org:443", "no answer", false},
       "! Proxy refused CONNECT to example.org:443: no answer\n"},
      {{OpenFailureKind::kNotTried, "", "", false}, ""},
      {{OpenFailureKind::kStopped, "", "", false}, ""},
      {{OpenFailureKind::kRequestUnsent, "", "", false}, ""},
      {{OpenFailureKind::kDeadlinePassed, "", "", false}, ""},
      {{}, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(OpenFailureText(c.failure), c.text);
}

SocketAddress Loopback(int port) {
  const std::vector<SocketAddress> addresses = ResolveAddresses("127.0.0.1", port);
  EXPECT_EQ(addresses.size(), 1u);
  // EXPECT does not stop the function, and front() on an empty vector is undefined, hence the
  // blank address as a fallback.
  return addresses.empty() ? SocketAddress{} : addresses.front();
}

// A loopback port where a connect is never answered: it listens with a
// backlog of none, taken by a connection of its own that is never accepted,
// so the kernel drops further SYNs.
struct SilentPort {
  // Whatever fails in here leaves port at 0, so a test must check it before relying on the
  // silence.
  SilentPort() {
    listener.reset(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // The order matters: bind picks the port, listen opens it, and getsockname then writes the
    // chosen number into `address` for the connect below.
    if (bind(listener.get(), reinterpret_cast<sockaddr*>(&address), length) != 0 || listen(listener.get(), 0) != 0 ||
        getsockname(listener.get(), reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      return;
    }
    filler.reset(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    // The kernel completes this connect without any accept, and the finished connection then sits
    // in the queue and fills it.
    if (connect(filler.get(), reinterpret_cast<sockaddr*>(&address), length) == 0) port = ntohs(address.sin_port);
  }
  // Both descriptors stay open as long as the object lives; closing either would end the silence.
  UniqueFd listener;
  UniqueFd filler;
  int port = 0;
};

// The next address is tried when a connect is refused or not answered within
// the connect time-out, on the way that opens without waiting as on every
// other; the one that takes it carries the request.
TEST(TcpStream, FallsBackToTheNextAddress) {
  LoopbackServer server({{testkit::Send(Answer("HTTP/1.0 200 OK", {}, "fine")), testkit::Close()}});
  RefusingPort refusing;
  SilentPort silent;
  ASSERT_NE(refusing.port, 0);
  ASSERT_NE(silent.port, 0);
  struct Case {
    const char* name;
    std::vector<int> ports;
  } cases[] = {
      {"refused first", {refusing.port, server.port()}},
      {"unanswered first", {silent.port, server.port()}},
      {"refused, then unanswered", {refusing.port, silent.port, server.port()}},
  };
  // One server takes all the cases, so its list of requests grows by one with each.
  int served = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The refusing and silent ports are already open and so are part of this count.
    const int before = OpenDescriptors();
    {
      std::vector<SocketAddress> addresses;
      for (const int port : c.ports) addresses.push_back(Loopback(port));
      // The 1 is the connect time-out of each attempt in seconds, so an unanswered port delays its
      // case by about that long; the 5 is the read time-out.
      Connection::OpenResult opened = Connection::Start(std::make_unique<TcpStream>(addresses, 1), 5, kRequest);
      ASSERT_NE(opened.connection, nullptr);
      Connection& conn = *opened.connection;
      // True here means only that the opening has not failed, not that it is done.
      EXPECT_TRUE(conn.Advance());
      ASSERT_TRUE(conn.FinishOpening()) << OpenFailureText(conn.openFailure());
      EXPECT_EQ(conn.peerAddress(), "127.0.0.1");
      std::string line;
      ASSERT_EQ(conn.Gets(line, 2048), 0);
      EXPECT_EQ(line, "HTTP/1.0 200 OK");
      ++served;
      // Exactly one copy per case: the attempts that failed before did not send the request, nor
      // was it repeated on the address that answered.
      EXPECT_EQ(server.requests(), std::vector<std::string>(served, kRequest));
    }
    // The server's thread closes its side in its own time: counted before,
    // it may still be open then or now.
    EXPECT_TRUE(testkit::WaitUntil([&] { return OpenDescriptors() <= before; })) << OpenDescriptors() << " " << before;
  }
}

TEST(TcpStream, EveryAttemptFailedIsAConnectError) {
  RefusingPort first;
  RefusingPort second;
  const int before = OpenDescriptors();
  Connection::OpenResult opened =
      Connection::Start(std::make_unique<TcpStream>(std::vector{Loopback(first.port), Loopback(second.port)}, 5), 5);
  ASSERT_NE(opened.connection, nullptr);
  EXPECT_FALSE(opened.connection->FinishOpening());
  EXPECT_EQ(opened.connection->openFailure().kind, OpenFailureKind::kConnect);
  // A failure is final: a further Advance reports it again and does not start over.
  EXPECT_FALSE(opened.connection->Advance());
  // The connection has to be gone before the count, or whatever it still held would be included.
  opened.connection.reset();
  EXPECT_EQ(OpenDescriptors(), before);

  // Nothing to try: nothing to tell.
  EXPECT_EQ(Connection::Open(OpenPlan{"nonexistent.invalid", 80, nullptr, std::nullopt, 5, 5}).failure.kind,
            OpenFailureKind::kNotTried);
  // Here the stream exists but has no address, so Start still returns a connection and the failure
  // appears at the first Advance. Open above fails earlier, while resolving, and has no connection
  // to give.
  Connection::OpenResult none = Connection::Start(std::make_unique<TcpStream>(std::vector<SocketAddress>{}, 5), 5);
  ASSERT_NE(none.connection, nullptr);
  EXPECT_FALSE(none.connection->Advance());
  EXPECT_EQ(none.connection->openFailure().kind, OpenFailureKind::kNotTried);
}

// A plain target through a proxy's tunnel, opened by Advance alone: the
// proxy's reply may come late and in pieces, and the bytes after it belong to
// the target.
TEST(TunnelStream, OpensWithoutWaiting) {
  const std::string reply = "HTTP/1.1 200 Connection established\r\nProxy-Agent: test\r\n\r\n";
  const std::string answer = Answer("HTTP/1.0 200 OK", {}, "fine");
  struct Case {
    const char* name;
    testkit::Script script;
    std::vector<std::string> lines;  // up to the answer's status line
  } cases[] = {
      {"reply, then the answer to the request",
       {testkit::AwaitRelease(), testkit::Send(reply), testkit::NextRequest(), testkit::Send(answer), testkit::Close()},
       {"HTTP/1.0 200 OK"}},
      {"reply dripped",
       {testkit::AwaitRelease(), testkit::Drip(reply, 1), testkit::NextRequest(), testkit::Send(answer),
        testkit::Close()},
       {"HTTP/1.0 200 OK"}},
      {"the target's bytes right behind the reply",
       {testkit::AwaitRelease(), testkit::Send(reply + "early\r\n"), testkit::NextRequest(), testkit::Send(answer),
        testkit::Close()},
       {"early", "HTTP/1.0 200 OK"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int before = OpenDescriptors();
    {
      LoopbackServer proxy({c.script});
      // No TLS client is given, so the stack is TCP and the tunnel. The target's name is never
      // resolved here; it only appears in the CONNECT line.
      const OpenPlan plan{"example.org", 80, nullptr, TunnelPlan{"127.0.0.1", proxy.port(), "dXNlcjpzZWNyZXQ="}, 5, 5};
      Connection::OpenResult opened = Connection::Start(plan, kRequest);
      ASSERT_NE(opened.connection, nullptr);
      Connection& conn = *opened.connection;
      // The proxy holds its reply until released: meanwhile Advance goes on.
      ASSERT_TRUE(testkit::WaitUntil([&] { return conn.Advance() && !proxy.requests().empty(); }, 30));
      EXPECT_TRUE(conn.Advance());
      // Still opening, since a tunnel is not open before its proxy has replied.
      EXPECT_TRUE(conn.opening());
      proxy.Release();
      // A failed opening ends this wait too, so that the next assertion can print the reason at
      // once instead of after 30 seconds.
      ASSERT_TRUE(testkit::WaitUntil([&] { return !conn.Advance() || !conn.opening(); }, 30));
      ASSERT_FALSE(conn.opening()) << OpenFailureText(conn.openFailure());
      std::vector<std::string> lines;
      std::string line;
      while (lines.size() < c.lines.size() && conn.Gets(line, 2048) == 0) lines.push_back(line);
      // In the last case "early" arrives together with the proxy's reply. It must come out as the
      // first line, neither lost nor taken for part of the reply.
      EXPECT_EQ(lines, c.lines);
      // The proxy sees CONNECT first and the target's request second, as separate requests: the
      // second waits for the tunnel.
      EXPECT_EQ(proxy.requests(),
                (std::vector<std::string>{TunnelRequest("example.org", 80, "dXNlcjpzZWNyZXQ="), kRequest}));
    }
    // An exact match works here because the proxy is destroyed inside the block too, unlike the
    // server shared by the cases of FallsBackToTheNextAddress.
    EXPECT_EQ(OpenDescriptors(), before);
  }
}

}  // namespace
}  // namespace trawler
