/*
 * Runs TLS connections against servers on the loopback address and checks what reaches the caller:
 * the bytes exchanged, the line printed or the failure returned, the handshake counts and the open
 * descriptors. A typical test starts a server with a chosen behaviour and certificate, makes a
 * TlsClient that does or does not trust the test authority, opens a Connection and compares the
 * outcome with the server's own record of requests. The tunnel tests put a TunnelProxy thread in
 * between, which records the CONNECT and relays bytes. Certificates are shared by the whole run,
 * while clients belong to single tests, because their counters and kept sessions add up.
 */
#include "http/tls.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <sstream>
#include <thread>

#include "base/signal_flag.h"
#include "http/socket.h"
#include "http/stream_failure.h"
#include "http/tunnel_stream.h"
#include "tests/connection_helpers.h"
#include "tests/loopback_server.h"
#include "tests/test_certificates.h"
#include "tests/tls_server.h"

namespace trawler {
namespace {

using testkit::ServerIdentity;
using testkit::TlsBehaviour;
using testkit::TlsServer;

// Servers record the request they receive and the tests compare it whole, so a lost, doubled or
// altered byte shows up as a mismatch.
const std::string kRequest = "GET / HTTP/1.0\r\nHost: localhost\r\n\r\n";
const std::string kAnswer = "HTTP/1.0 200 OK\r\nContent-Length: 5\r\n\r\nhello";

// The function-local static makes the certificates once, on first use, and later calls get the
// same object. References taken from it, as the case tables do, stay valid until the program ends.
const testkit::TestCertificates& Certificates() {
  static const testkit::TestCertificates certificates;
  return certificates;
}

// The two flags are independent: without trustTestCa the settings keep their default caFile, and
// insecure is passed on as given. A failed Create is recorded with EXPECT, since ASSERT needs a
// function returning void, so the caller then gets a null pointer.
std::unique_ptr<TlsClient> NewClient(bool trustTestCa, bool insecure = false) {
  TlsSettings settings;
  if (trustTestCa) settings.caFile = Certificates().caFile();
  settings.insecure = insecure;
  std::string error;
  std::unique_ptr<TlsClient> client = TlsClient::Create(settings, error);
  EXPECT_NE(client, nullptr) << error;
  return client;
}

// Sends the request and reads the whole answer up to the end of the stream.
std::string Exchange(Connection& conn) {
  // Failures come back as bracketed text instead of an assertion, so the caller's comparison with
  // kReadAnswer fails and prints which step went wrong.
  if (conn.Write(kRequest) != 0) return "(write failed)";
  if (!conn.Wait(5)) return "(no answer)";
  std::string all;
  std::string line;
  // Reads the head line by line up to and including the empty line. Stopping there matters: the
  // body has no line end, so it is left for Read, which also shows how the stream ended.
  while (conn.Gets(line, 2048) == 0) {
    all += line + "\n";
    if (line.empty()) break;
  }
  // Reading goes on until Read returns 0, the end of the stream, rather than stopping after
  // Content-Length bytes. That way the peer's closing is part of what each exchange tests; a
  // negative count adds a marker to the text.
  char block[64];
  int64_t count;
  while ((count = conn.Read(block, sizeof block)) > 0) all.append(block, static_cast<size_t>(count));
  if (count < 0) all += "(read failed)";
  return all;
}

// What Exchange returns for kAnswer: Gets gives lines without their ends and Exchange adds a bare
// newline to each, so every CRLF of the head becomes one LF, while the five body bytes arrive
// unchanged.
const std::string kReadAnswer = "HTTP/1.0 200 OK\nContent-Length: 5\n\nhello";

// The fixture's check runs before each test body, and a fatal failure in SetUp makes gtest skip
// that body. A machine where the certificates cannot be made therefore reports that cause, not a
// string of handshake errors.
class Tls : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(Certificates().ok()); }
};

TEST_F(Tls, VerifiedConnectionCarriesTheExchangeToItsEnd) {
  struct Case {
    const char* host;
    TlsBehaviour behaviour;
  } cases[] = {
      {"localhost", TlsBehaviour::kAnswer},
      {"127.0.0.1", TlsBehaviour::kAnswer},
      {"localhost", TlsBehaviour::kAnswerWithoutGoodbye},  // an end without close_notify is an end too
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.host) + (c.behaviour == TlsBehaviour::kAnswer ? "" : " without close_notify"));
    TlsServer server(c.behaviour, Certificates().localhost(), kAnswer);
    ASSERT_NE(server.port(), 0);
    // A new client for each case starts with no kept session, which is why the count of full
    // handshakes below is exactly 1 each time.
    std::unique_ptr<TlsClient> client = NewClient(true);
    std::ostringstream out;
    std::unique_ptr<Connection> conn = OpenSaying(c.host, server.port(), 5, 5, out, client.get());
    ASSERT_NE(conn, nullptr) << out.str();
    EXPECT_EQ(Exchange(*conn), kReadAnswer);
    char block[8];
    EXPECT_EQ(conn->Read(block, sizeof block), 0);  // the end stays the end
    EXPECT_EQ(out.str(), "");
    EXPECT_EQ(server.requests(), std::vector<std::string>{kRequest});
    EXPECT_EQ(client->fullHandshakes(), 1);
  }
}

// Walks through the ways a handshake can fail and expects the same from each: no connection, one
// printed line with the reason, no request at the server, and as many open descriptors as before.
TEST_F(Tls, FailedHandshakeIsOneLineAndLeavesNothingOpen) {
  const testkit::TestCertificates& certs = Certificates();
  // Each row changes as little as possible from a working setup. The first, for instance, uses the
  // good localhost certificate and differs only in a client that was not given the test authority,
  // so "unknown issuer" can come from nothing else.
  struct Case {
    const char* name;
    TlsBehaviour behaviour;
    const ServerIdentity& identity;
    const char* host;
    bool trustTestCa;
    const char* reason;
  } cases[] = {
      {"CA not trusted", TlsBehaviour::kAnswer, certs.localhost(), "localhost", false, "unknown issuer"},
      {"self-signed", TlsBehaviour::kAnswer, certs.selfSigned(), "localhost", true, "unknown issuer"},
      {"other name", TlsBehaviour::kAnswer, certs.otherName(), "localhost", true, "certificate name mismatch"},
      {"address not named", TlsBehaviour::kAnswer, certs.otherName(), "127.0.0.1", true, "certificate name mismatch"},
      {"expired", TlsBehaviour::kAnswer, certs.expired(), "localhost", true, "certificate expired"},
      {"not yet valid", TlsBehaviour::kAnswer, certs.notYetValid(), "localhost", true, "certificate not yet valid"},
      {"TLS 1.0 only", TlsBehaviour::kTls10Only, certs.localhost(), "localhost", true, "protocol too old"},
      {"plain text", TlsBehaviour::kGarbage, certs.localhost(), "localhost", true, "not a TLS server"},
      {"cut after hello", TlsBehaviour::kCutAfterHello, certs.localhost(), "localhost", true, "handshake cut"},
  };
  // Both clients are made before the loop, so whatever descriptors they hold are already in
  // `before` and cannot be mistaken for a leak of one case.
  std::unique_ptr<TlsClient> trusting = NewClient(true);
  std::unique_ptr<TlsClient> systemOnly = NewClient(false);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int before = OpenDescriptors();
    {
      TlsServer server(c.behaviour, c.identity, kAnswer);
      ASSERT_NE(server.port(), 0);
      TlsClient* client = c.trustTestCa ? trusting.get() : systemOnly.get();
      std::ostringstream out;
      EXPECT_EQ(OpenSaying(c.host, server.port(), 5, 5, out, client), nullptr);
      EXPECT_EQ(out.str(), "! TLS connection to " + std::string(c.host) + " failed: " + c.reason + "\n");
      // The request must not leave the client before the certificate is accepted; an empty list
      // shows that nothing was sent ahead of the verdict.
      EXPECT_TRUE(server.requests().empty());
    }
    // Counted after the inner block has ended, when the server and its sockets are gone, so any
    // difference would come from the failed opening.
    EXPECT_EQ(OpenDescriptors(), before);
  }
  // Eight of the nine cases use this client, and none may count as a handshake made, whether full
  // or resumed.
  EXPECT_EQ(trusting->fullHandshakes() + trusting->resumedHandshakes(), 0);
}

// A connection opened without waiting sends its request once connected and
// its handshake made; it fails quietly (its document's turn opens one anew
// and reports), and leaves nothing open.
TEST_F(Tls, OpeningWithoutWaiting) {
  std::unique_ptr<TlsClient> trusting = NewClient(true);
  {
    TlsServer server(TlsBehaviour::kAnswer, Certificates().localhost(), kAnswer);
    // The request is handed over at the start and the test never calls Write, so its single entry
    // in the server's list below proves that the opening itself sent it, and sent it once.
    std::unique_ptr<Connection> conn =
        StartOpening("localhost", server.port(), 5, 5, trusting.get(), kRequest);
    ASSERT_NE(conn, nullptr);
    EXPECT_TRUE(conn->Advance());
    EXPECT_TRUE(conn->FinishOpening());
    EXPECT_FALSE(conn->opening());
    ASSERT_TRUE(conn->Wait(5));
    std::string line;
    ASSERT_EQ(conn->Gets(line, 2048), 0);
    EXPECT_EQ(line, "HTTP/1.0 200 OK");
    EXPECT_EQ(server.requests(), std::vector<std::string>{kRequest});
  }
  const testkit::TestCertificates& certs = Certificates();
  struct Case {
    const char* name;
    TlsBehaviour behaviour;
    const ServerIdentity& identity;
  } failures[] = {
      {"other name", TlsBehaviour::kAnswer, certs.otherName()},
      {"plain text", TlsBehaviour::kGarbage, certs.localhost()},
      {"silent: the connect time-out ends it", TlsBehaviour::kSilent, certs.localhost()},
  };
  for (const Case& c : failures) {
    SCOPED_TRACE(c.name);
    const int before = OpenDescriptors();
    {
      TlsServer server(c.behaviour, c.identity, kAnswer);
      // The connect time-out is 1 second here, against 5 above, so the silent server ends its case
      // soon. The other two cases fail as soon as the server's bytes are judged.
      std::unique_ptr<Connection> conn =
          StartOpening("localhost", server.port(), 1, 5, trusting.get(), kRequest);
      ASSERT_NE(conn, nullptr);
      EXPECT_FALSE(conn->FinishOpening());
      // A failed opening stays failed: asking again after FinishOpening must give the same answer
      // and not start over.
      EXPECT_FALSE(conn->Advance());
      EXPECT_TRUE(server.requests().empty());
    }
    EXPECT_EQ(OpenDescriptors(), before);
  }
  // Takes a port that was just in use and lets the server go, so that nothing should be listening
  // there when the plain connection tries it.
  int closedPort;
  {
    TlsServer gone(TlsBehaviour::kAnswer, Certificates().localhost(), kAnswer);
    closedPort = gone.port();
  }
  std::unique_ptr<Connection> refused =
      StartOpening("127.0.0.1", closedPort, 5, 5, nullptr, "GET / HTTP/1.0\r\n\r\n");
  // A refusal on the loopback address may be known at once or only after the connect is waited
  // for, so both a null connection and a failed FinishOpening are accepted.
  EXPECT_TRUE(refused == nullptr || !refused->FinishOpening());
}

// The connect time-out is 1 second and the read time-out 30, so the time taken tells which of them
// ended the wait. The lower bound of 900 ms leaves a little slack for rounding while still showing
// that the client did wait.
TEST_F(Tls, SilentServerTimesOutWithinTheConnectTimeout) {
  TlsServer server(TlsBehaviour::kSilent, Certificates().localhost());
  std::unique_ptr<TlsClient> client = NewClient(true);
  std::ostringstream out;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(OpenSaying("localhost", server.port(), 1, 30, out, client.get()), nullptr);
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(out.str(), "! TLS connection to localhost failed: timed out\n");
  EXPECT_GE(took, std::chrono::milliseconds(900));
  // Well short of the read time-out, with room for a loaded machine.
  EXPECT_LT(took, std::chrono::seconds(15));
}

// A signal must end the opening early and print nothing, unlike the time-out in the previous test,
// which has a line of its own.
TEST_F(Tls, PendingSignalEndsTheHandshakeWithoutAMessage) {
  TlsServer server(TlsBehaviour::kSilent, Certificates().localhost());
  std::unique_ptr<TlsClient> client = NewClient(true);
  std::ostringstream out;
  // The signal comes once the TCP connect is done and the handshake waits:
  // when the server has the ClientHello. The bound only ends a broken run.
  bool helloCame = false;
  std::thread signaller([&server, &helloCame] {
    helloCame = testkit::WaitUntil([&server] { return server.silentBytes() > 0; });
    // Sets the flag directly instead of raising a real signal, so the test checks how the wait
    // reacts to the flag and the process's signal handling stays out of it.
    g_pendingSignal = SIGINT;
  });
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(OpenSaying("localhost", server.port(), 30, 30, out, client.get()), nullptr);
  const auto took = std::chrono::steady_clock::now() - start;
  // The join comes before helloCame is read, as the flag is a plain bool written by the other
  // thread. The pending signal is then cleared, or later tests in this process would see their own
  // waits stopped.
  signaller.join();
  g_pendingSignal = 0;
  EXPECT_TRUE(helloCame);
  EXPECT_EQ(out.str(), "");
  EXPECT_LT(took, std::chrono::seconds(15));  // well short of the time-outs
  // One connection in all: the interrupted opening must not be tried again.
  EXPECT_EQ(server.connections(), 1);
}

// The same certificates that fail above for their issuer, name or date must pass here. The client
// is also not given the test authority, so even the good localhost certificate is accepted only
// because of the insecure setting.
TEST_F(Tls, InsecureModeAcceptsAnyCertificate) {
  const testkit::TestCertificates& certs = Certificates();
  const ServerIdentity* identities[] = {&certs.localhost(), &certs.selfSigned(), &certs.otherName(), &certs.expired()};
  std::unique_ptr<TlsClient> client = NewClient(false, true);
  for (const ServerIdentity* identity : identities) {
    SCOPED_TRACE(identity->certFile);
    TlsServer server(TlsBehaviour::kAnswer, *identity, kAnswer);
    std::ostringstream out;
    std::unique_ptr<Connection> conn = OpenSaying("localhost", server.port(), 5, 5, out, client.get());
    ASSERT_NE(conn, nullptr) << out.str();
    EXPECT_EQ(Exchange(*conn), kReadAnswer);
    EXPECT_EQ(out.str(), "");
  }
}

TEST_F(Tls, OnlyTheFirstConnectionToAHostAndPortPaysAFullHandshake) {
  TlsServer server(TlsBehaviour::kAnswer, Certificates().localhost(), kAnswer);
  std::unique_ptr<TlsClient> client = NewClient(true);
  const char* hosts[] = {"localhost", "localhost", "127.0.0.1", "localhost"};
  for (const char* host : hosts) {
    std::ostringstream out;
    std::unique_ptr<Connection> conn = OpenSaying(host, server.port(), 5, 5, out, client.get());
    ASSERT_NE(conn, nullptr) << out.str();
    // Reading to the end is more than a check of the answer: in TLS 1.3 the server's session
    // tickets arrive after the handshake, so a client that never read would have nothing to resume
    // with.
    EXPECT_EQ(Exchange(*conn), kReadAnswer);
  }
  EXPECT_EQ(client->fullHandshakes(), 2);  // localhost, then 127.0.0.1
  EXPECT_EQ(client->resumedHandshakes(), 2);
  EXPECT_EQ(server.requests().size(), 4u);
}

// Writing to a socket whose peer has closed raises SIGPIPE by default, which would kill the whole
// test program. Reaching the final check at all is thus half of the test; the other half is that
// the refusal comes back as -1.
TEST_F(Tls, WriteToAClosedPeerFailsWithoutSigpipe) {
  TlsServer server(TlsBehaviour::kAnswer, Certificates().localhost(), kAnswer);
  std::unique_ptr<TlsClient> client = NewClient(true);
  std::ostringstream out;
  std::unique_ptr<Connection> conn = OpenSaying("localhost", server.port(), 5, 5, out, client.get());
  ASSERT_NE(conn, nullptr) << out.str();
  ASSERT_EQ(Exchange(*conn), kReadAnswer);  // the server has closed
  EXPECT_EQ(WriteUntilRefused(*conn), -1);
}

// One path does not exist and the other holds text that is no certificate, so opening and parsing
// fail separately. In both cases the error must name the path, for the user to know which file is
// meant.
TEST(TlsClient, CreateReportsACaFileItCannotLoad) {
  testkit::TempDir dir;
  testkit::WriteFile(dir / "not-pem.txt", "no certificate here\n");
  for (const std::string& path : {dir / "missing.pem", dir / "not-pem.txt"}) {
    SCOPED_TRACE(path);
    std::string error;
    EXPECT_EQ(TlsClient::Create(TlsSettings{path, false}, error), nullptr);
    EXPECT_NE(error.find(path), std::string::npos) << error;
  }
}

// A proxy for one tunnel: answers the CONNECT with `status`, and on a 2xx
// relays bytes both ways to 127.0.0.1:`targetPort` until either side closes.
class TunnelProxy {
 public:
  // Any failure to set up the socket returns early with port_ still 0 and no thread started; the
  // tests check port(), and the destructor checks joinable() for this reason. Binding to port 0
  // lets the system choose a free one, which getsockname then reads back.
  TunnelProxy(int targetPort, std::string status) : targetPort_(targetPort), status_(std::move(status)) {
    listen_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (bind(listen_, reinterpret_cast<sockaddr*>(&address), length) != 0 || listen(listen_, 1) != 0 ||
        getsockname(listen_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      return;
    }
    port_ = ntohs(address.sin_port);
    // Started last, when the socket is listening and the port is known, since Run uses the members
    // straight away.
    thread_ = std::thread([this] { Run(); });
  }
  // The thread must end before listen_ is closed, as it may still be polling that descriptor. It
  // notices stopping_ at its next slice, so the join normally waits 200 ms at most.
  ~TunnelProxy() {
    stopping_ = true;
    if (thread_.joinable()) thread_.join();
    close(listen_);
  }
  int port() const { return port_; }
  // request_ has no lock: joining the thread first is what makes reading it safe. The proxy is
  // finished after this call, and the destructor's second look at joinable() then finds nothing to
  // join.
  const std::string& requestAfterStop() {
    stopping_ = true;
    if (thread_.joinable()) thread_.join();
    return request_;
  }

 private:
  // Waits on `fds` in short slices; false once stopping or after 30 s (only
  // a broken client waits that long).
  bool WaitAny(pollfd* fds, int count) {
    // 150 slices of 200 ms make the 30 s limit, and stopping_ is looked at before each slice. A
    // poll that returns an error counts as an empty slice.
    for (int slices = 0; slices < 150 && !stopping_; ++slices) {
      if (poll(fds, count, 200) > 0) return true;
    }
    return false;
  }
  void Run() {
    pollfd accepting{listen_, POLLIN, 0};
    if (!WaitAny(&accepting, 1)) return;
    const int client = accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
    char chunk[4096];
    pollfd reading{client, POLLIN, 0};
    // The request may arrive in several pieces, so it is gathered until the empty line that ends a
    // head. A client that closes early ends the loop too, and what came is kept for the test to
    // compare.
    while (request_.find("\r\n\r\n") == std::string::npos && WaitAny(&reading, 1)) {
      const ssize_t received = recv(client, chunk, sizeof chunk, 0);
      if (received <= 0) break;
      request_.append(chunk, static_cast<size_t>(received));
    }
    const std::string answer = status_ + "\r\nProxy-Agent: test\r\n\r\n";
    send(client, answer.data(), answer.size(), MSG_NOSIGNAL);
    // Looks for a space followed by 2, the start of a 2xx code: "HTTP/1.1 200 OK" is relayed,
    // while "HTTP/1.1 407 ..." and the empty status only get their answer and the close.
    if (status_.find(" 2") != std::string::npos) Relay(client);
    close(client);
  }
  void Relay(int client) {
    const int target = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(targetPort_));
    if (connect(target, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
      char chunk[16384];
      pollfd ends[2] = {{client, POLLIN, 0}, {target, POLLIN, 0}};
      while (WaitAny(ends, 2)) {
        // Moves one chunk per wait, the client's side first when both are ready; the other side is
        // still readable at the next poll, so its bytes are only delayed. An end or error on
        // either side ends the tunnel for both.
        const int from = (ends[0].revents != 0) ? 0 : 1;
        const ssize_t received = recv(ends[from].fd, chunk, sizeof chunk, 0);
        if (received <= 0 || send(ends[1 - from].fd, chunk, static_cast<size_t>(received), MSG_NOSIGNAL) < 0) break;
      }
    }
    close(target);
  }

  int targetPort_;
  std::string status_;
  int listen_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::string request_;  // written by the thread; read after it ended
  std::thread thread_;
};

// Checks both ends of the tunnel's opening: the exact CONNECT text the proxy received, and what
// the caller gets for each kind of reply.
TEST_F(Tls, TunnelThroughAProxy) {
  TlsServer target(TlsBehaviour::kAnswer, Certificates().localhost(), kAnswer);
  std::unique_ptr<TlsClient> client = NewClient(true);
  struct Case {
    const char* status;
    std::optional<std::string> authorization;
    const char* host;
    const char* message;  // empty: the tunnel carries the exchange; PORT stands for the target's port
  } cases[] = {
      {"HTTP/1.1 200 Connection established", std::nullopt, "localhost", ""},
      {"HTTP/1.0 200 OK", std::string("dXNlcjpzZWNyZXQ="), "localhost", ""},
      {"HTTP/1.1 407 Proxy Authentication Required", std::string("dXNlcjpzZWNyZXQ="), "localhost",
       "! Proxy refused CONNECT to localhost:PORT: HTTP/1.1 407 Proxy Authentication Required\n"},
      {"HTTP/1.1 502 Bad Gateway", std::nullopt, "::1",
       "! Proxy refused CONNECT to [::1]:PORT: HTTP/1.1 502 Bad Gateway\n"},
      {"", std::nullopt, "localhost", "! Proxy refused CONNECT to localhost:PORT: no answer\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.status);
    TunnelProxy proxy(target.port(), c.status);
    ASSERT_NE(proxy.port(), 0);
    std::ostringstream out;
    std::unique_ptr<Connection> conn =
        OpenTunnelSaying("127.0.0.1", proxy.port(), c.host, target.port(), c.authorization, 5, 5, out, *client);
    const std::string authority =
        (std::string(c.host) == "::1" ? "[::1]:" : std::string(c.host) + ":") + std::to_string(target.port());
    std::string message = c.message;
    if (const size_t at = message.find("PORT"); at != std::string::npos) {
      // The target's port is only known at run time, so the table's PORT is replaced here: with
      // port 40123, "localhost:PORT" becomes "localhost:40123".
      message.replace(at, 4, std::to_string(target.port()));
    }
    EXPECT_EQ(out.str(), message);
    if (message.empty()) {
      ASSERT_NE(conn, nullptr);
      EXPECT_EQ(Exchange(*conn), kReadAnswer);
    } else {
      EXPECT_EQ(conn, nullptr);
    }
    // Closes the client's end before the proxy is stopped, so a relay still running sees the
    // stream end.
    conn.reset();
    const std::string expected = "CONNECT " + authority + " HTTP/1.1\r\nHost: " + authority + "\r\n" +
                                 (c.authorization ? "Proxy-Authorization: Basic " + *c.authorization + "\r\n" : "") +
                                 "\r\n";
    EXPECT_EQ(proxy.requestAfterStop(), expected);
  }
  // Only the two cases with a 2xx status reach the target; a refused tunnel must not let a request
  // through.
  EXPECT_EQ(target.requests().size(), 2u);
}

// A secure target through a proxy's tunnel, opened by Advance alone, carries
// the request given to Start.
TEST_F(Tls, TunnelOpenedWithoutWaiting) {
  const int before = OpenDescriptors();
  {
    TlsServer target(TlsBehaviour::kAnswer, Certificates().localhost(), kAnswer);
    TunnelProxy proxy(target.port(), "HTTP/1.1 200 Connection established");
    std::unique_ptr<TlsClient> client = NewClient(true);
    const OpenPlan plan{
        "localhost", target.port(), client.get(), TunnelPlan{"127.0.0.1", proxy.port(), std::nullopt}, 5, 5};
    Connection::OpenResult opened = Connection::Start(plan, kRequest);
    ASSERT_NE(opened.connection, nullptr);
    Connection& conn = *opened.connection;
    // Stops on either outcome, a failed Advance or an opening that is over, so a failure is
    // reported at once by the next assertion with its text and does not use up the whole wait.
    ASSERT_TRUE(testkit::WaitUntil([&conn] { return !conn.Advance() || !conn.opening(); }, 30));
    ASSERT_FALSE(conn.opening()) << OpenFailureText(conn.openFailure());
    EXPECT_EQ(conn.peerAddress(), "127.0.0.1");
    ASSERT_TRUE(conn.Wait(5));
    std::string line;
    ASSERT_EQ(conn.Gets(line, 2048), 0);
    EXPECT_EQ(line, "HTTP/1.0 200 OK");
    EXPECT_EQ(target.requests(), std::vector<std::string>{kRequest});
    EXPECT_EQ(client->fullHandshakes(), 1);
    // The connection goes first, then the proxy is joined; both must be gone before descriptors
    // are counted after the block.
    opened.connection.reset();
    EXPECT_EQ(proxy.requestAfterStop(), TunnelRequest("localhost", target.port(), std::nullopt));
  }
  EXPECT_EQ(OpenDescriptors(), before);
}

// Each layer's failure as a value, and the text it is told with.
TEST_F(Tls, FailuresComeBackAsValues) {
  const testkit::TestCertificates& certs = Certificates();
  std::unique_ptr<TlsClient> client = NewClient(true);
  struct Case {
    const char* name;
    TlsBehaviour behaviour;
    const ServerIdentity& identity;
    const char* proxyStatus;  // nullptr: no proxy
    OpenFailureKind kind;
    const char* reason;
    bool certificateRefused;
    const char* text;  // PORT stands for the target's port
  } cases[] = {
      {"name mismatch", TlsBehaviour::kAnswer, certs.otherName(), nullptr, OpenFailureKind::kTls,
       "certificate name mismatch", true, "! TLS connection to localhost failed: certificate name mismatch\n"},
      {"not TLS", TlsBehaviour::kGarbage, certs.localhost(), nullptr, OpenFailureKind::kTls, "not a TLS server", false,
       "! TLS connection to localhost failed: not a TLS server\n"},
      {"silent", TlsBehaviour::kSilent, certs.localhost(), nullptr, OpenFailureKind::kTls, "timed out", false,
       "! TLS connection to localhost failed: timed out\n"},
      {"name mismatch through a tunnel", TlsBehaviour::kAnswer, certs.otherName(), "HTTP/1.1 200 OK",
       OpenFailureKind::kTls, "certificate name mismatch", true,
       "! TLS connection to localhost failed: certificate name mismatch\n"},
      {"tunnel refused", TlsBehaviour::kAnswer, certs.localhost(), "HTTP/1.1 403 Forbidden", OpenFailureKind::kTunnel,
       "HTTP/1.1 403 Forbidden", false, "! Proxy refused CONNECT to localhost:PORT: HTTP/1.1 403 Forbidden\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int before = OpenDescriptors();
    {
      TlsServer target(c.behaviour, c.identity, kAnswer);
      std::unique_ptr<TunnelProxy> proxy;
      OpenPlan plan{"localhost", target.port(), client.get(), std::nullopt, 1, 5};
      if (c.proxyStatus != nullptr) {
        proxy = std::make_unique<TunnelProxy>(target.port(), c.proxyStatus);
        plan.tunnel = TunnelPlan{"127.0.0.1", proxy->port(), std::nullopt};
      }
      // The client is shared by all cases and its counter only grows, so the difference is
      // compared: the two name mismatches add 1 each, the other cases 0.
      const int refusalsBefore = client->certificateRefusals();
      const Connection::OpenResult opened = Connection::Open(plan);
      EXPECT_EQ(opened.connection, nullptr);
      const OpenFailure& failure = opened.failure;
      EXPECT_EQ(failure.kind, c.kind);
      EXPECT_EQ(failure.reason, c.reason);
      EXPECT_EQ(failure.certificateRefused, c.certificateRefused);
      EXPECT_EQ(client->certificateRefusals() - refusalsBefore, c.certificateRefused ? 1 : 0);
      std::string text = c.text;
      if (const size_t at = text.find("PORT"); at != std::string::npos) {
        text.replace(at, 4, std::to_string(target.port()));
      }
      EXPECT_EQ(OpenFailureText(failure), text);
    }
    EXPECT_EQ(OpenDescriptors(), before);
  }
  // A proxy that cannot be reached is a connect error of its own.
  RefusingPort refusing;
  // The failure is about reaching the proxy, so the target named here is never contacted and its
  // port does not matter.
  OpenPlan unreachable{"localhost", 443, client.get(), std::nullopt, 5, 5};
  unreachable.tunnel = TunnelPlan{"127.0.0.1", refusing.port, std::nullopt};
  EXPECT_EQ(OpenFailureText(Connection::Open(unreachable).failure), "[Socket] Connect error!\n");
}

}  // namespace
}  // namespace trawler
