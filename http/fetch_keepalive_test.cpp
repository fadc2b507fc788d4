// The HTTP/1.1 exchange of KEEPALIVE and the decoded bodies of COMPRESS,
// byte for byte against the scripted server.
#include <gtest/gtest.h>
#include <zlib.h>

#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "http/fetch.h"
#include "tests/fetch_fixture.h"

namespace trawler {
namespace {

using testkit::Close;
using testkit::HoldOpen;
using testkit::NextRequest;
using testkit::Send;

struct KeepAlive : Fetch {
  ConnectionPool kept{4};

  KeepAlive() {
    options.keepAlive = true;
    pool = &kept;
  }

  std::string Request(const LoopbackServer& server, const std::string& path, const std::string& extra = "") {
    return "GET " + path + " HTTP/1.1\r\n" + HostLine(server) + "User-Agent: Trawler2/1.5\r\n" + kAccept + extra +
           "\r\n";
  }

  // The kept connection to the server, if any (taken out of the pool).
  bool KeptConnectionTo(const LoopbackServer& server) {
    return kept.Take(PlaceOf(FetchTarget{"127.0.0.1", "", server.port()})) != nullptr;
  }
};

TEST_F(KeepAlive, OneConnectionCarriesLengthChunkedAndNotModifiedAnswers) {
  LoopbackServer server({{Send(Answer("HTTP/1.1 200 OK", {"Content-Length: 5"}, "hello")), NextRequest(),
                          Send(Answer("HTTP/1.1 200 OK", {"Transfer-Encoding: chunked"},
                                      "3\r\nabc\r\n2;name=value\r\nde\r\n0\r\nTrailer: t\r\n\r\n")),
                          NextRequest(), Send("HTTP/1.1 304 Not Modified\r\n\r\n"), HoldOpen()}});
  EXPECT_EQ(Run(server), FetchResult::kOk);
  EXPECT_EQ(testkit::ReadFile(localFile), "hello");
  EXPECT_EQ(out.str(), "Resp: 200 OK\n\rLoaded 5 of 5.\nDone.\n\n");
  EXPECT_EQ(kept.size(), 1u);

  out.str("");
  document.path = "/b.html";
  EXPECT_EQ(Run(server), FetchResult::kOk);
  EXPECT_EQ(testkit::ReadFile(localFile), "abcde");
  EXPECT_EQ(out.str(), "Resp: 200 OK\n\rLoaded 5 bytes.\nDone.\n\n");

  out.str("");
  meta.lastModified = 784111777;
  EXPECT_EQ(Run(server), FetchResult::kNotModified);
  EXPECT_EQ(kept.size(), 1u);
  EXPECT_EQ(server.connections(), 1);
  EXPECT_EQ(
      server.requests(),
      (std::vector<std::string>{Request(server, "/a.html"), Request(server, "/b.html"),
                                Request(server, "/b.html", "If-Modified-Since: Sun, 06 Nov 1994 08:49:37 GMT\r\n")}));
}

// However the answer is cut into pieces, the chunks decode the same, and the
// connection stays usable.
TEST_F(KeepAlive, ChunkedAnswerSplitAtEveryByte) {
  const std::string answer =
      "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n6;x\r\n world\r\n0\r\n\r\n";
  for (size_t split = 1; split < answer.size(); ++split) {
    ConnectionPool fresh{1};
    pool = &fresh;
    LoopbackServer server({{Send(answer.substr(0, split)), testkit::Sleep(2), Send(answer.substr(split)), HoldOpen()}});
    out.str("");
    EXPECT_EQ(Run(server), FetchResult::kOk) << "split at " << split;
    EXPECT_EQ(testkit::ReadFile(localFile), "hello world") << "split at " << split;
    EXPECT_EQ(fresh.size(), 1u) << "split at " << split;
  }
}

TEST_F(KeepAlive, InterimAnswersAreSkipped) {
  LoopbackServer server({{Send("HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 103 Early Hints\r\nLink: </s.css>\r\n\r\n" +
                               Answer("HTTP/1.1 200 OK", {"Content-Length: 2"}, "ok")),
                          HoldOpen()}});
  EXPECT_EQ(Run(server), FetchResult::kOk);
  EXPECT_EQ(out.str(), "Resp: 200 OK\n\rLoaded 2 of 2.\nDone.\n\n");
  EXPECT_EQ(testkit::ReadFile(localFile), "ok");
}

// The exchange is recorded as it happened: the request as sent, the answer's
// bytes as they came (interim answer and chunk framing included), while the
// stored copy holds the body.
TEST_F(KeepAlive, TheExchangeIsRecordedAsItHappened) {
  const std::string answer = "HTTP/1.1 100 Continue\r\n\r\n" + Answer("HTTP/1.1 200 OK", {"Transfer-Encoding: chunked"},
                                                                      "3\r\nabc\r\n2\r\nde\r\n0\r\n\r\n");
  LoopbackServer server({{Send(answer), HoldOpen()}});
  ExchangeBytes recorded;
  exchange = &recorded;
  EXPECT_EQ(Run(server), FetchResult::kOk);
  EXPECT_EQ(recorded.request, Request(server, "/a.html"));
  EXPECT_EQ(recorded.answer, answer);
  EXPECT_EQ(testkit::ReadFile(localFile), "abcde");
}

// The archive learns from the fetch where the final answer's head ends and
// whether its body is chunked (its first Transfer-Encoding field ends in
// chunked), so that it never parses the answer again.
TEST_F(KeepAlive, TheExchangeTellsWhereTheHeadEndsAndHowTheBodyIsFramed) {
  const std::string interim = "HTTP/1.1 103 Early Hints\r\nLink: </a.css>\r\n\r\n";
  const std::string chunks = "2\r\nzz\r\n0\r\n\r\n";
  struct Case {
    const char* label;
    std::string head;  // empty: the whole answer is a head that does not end
    std::string body;
    bool chunked;
  } cases[] = {
      {"after an interim answer", interim + "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n", chunks, true},
      {"the last coding counts", "HTTP/1.1 200 OK\r\ntransfer-encoding:  gzip, Chunked \r\n\r\n", chunks, true},
      {"the first field counts",
       "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nTransfer-Encoding: gzip\r\n\r\n", chunks, true},
      {"a length", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\n", "hello", false},
      {"an error status", "HTTP/1.1 404 Not Found\r\nContent-Length: 4\r\n\r\n", "gone", false},
      {"a head cut short", "", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n", false},
  };
  for (const Case& c : cases) {
    LoopbackServer server({{Send(c.head + c.body), Close()}});
    ExchangeBytes recorded;
    exchange = &recorded;
    (void)Run(server);
    EXPECT_EQ(recorded.answer, c.head + c.body) << c.label;
    EXPECT_EQ(recorded.headLength, c.head.size()) << c.label;
    EXPECT_EQ(recorded.chunked, c.chunked) << c.label;
  }
}

// A kept connection that the server closes instead of answering is replaced
// once; a fresh one that does the same fails the document as usual.
TEST_F(KeepAlive, AConnectionClosedBeforeTheAnswerIsRetriedOnce) {
  const Script first = {Send(Answer("HTTP/1.1 200 OK", {"Content-Length: 5"}, "first")), NextRequest(), Close()};
  struct Case {
    const char* label;
    Script fresh;
    FetchResult result;
    std::string out;
  } cases[] = {
      {"the fresh connection answers",
       {Send(Answer("HTTP/1.1 200 OK", {"Content-Length: 6"}, "second")), HoldOpen()},
       FetchResult::kOk,
       "Resp: 200 OK\n\rLoaded 6 of 6.\nDone.\n\n"},
      {"the fresh connection closes too", {Close()}, FetchResult::kFailed, "No answer.\n"},
  };
  for (const Case& c : cases) {
    ConnectionPool fresh{1};
    pool = &fresh;
    LoopbackServer server({first, c.fresh});
    EXPECT_EQ(Run(server), FetchResult::kOk) << c.label;
    out.str("");
    document.path = "/b.html";
    EXPECT_EQ(Run(server), c.result) << c.label;
    EXPECT_EQ(out.str(), c.out) << c.label;
    EXPECT_EQ(server.connections(), 2) << c.label;
    EXPECT_EQ(server.requests(), (std::vector<std::string>{Request(server, "/a.html"), Request(server, "/b.html"),
                                                           Request(server, "/b.html")}))
        << c.label;
    document.path = "/a.html";
  }
}

// Answers after which the connection cannot carry another one are stored,
// and the connection is not kept.
TEST_F(KeepAlive, AnswersThatEndTheirConnection) {
  struct Case {
    const char* label;
    std::string answer;
    std::string stored;
    bool serverCloses;  // the body runs to the end of the stream
  } cases[] = {
      {"Connection: close", Answer("HTTP/1.1 200 OK", {"Connection: close", "Content-Length: 2"}, "ab"), "ab", false},
      {"an HTTP/1.0 answer", Answer("HTTP/1.0 200 OK", {"Content-Length: 2"}, "ab"), "ab", true},
      {"no length", Answer("HTTP/1.1 200 OK", {}, "abc"), "abc", true},
      {"more bytes than announced", Answer("HTTP/1.1 200 OK", {"Content-Length: 3"}, "abcdef"), "abc", false},
      {"a length that is no number", Answer("HTTP/1.1 200 OK", {"Content-Length: 3x"}, "abcd"), "abcd", true},
  };
  for (const Case& c : cases) {
    LoopbackServer server({{Send(c.answer), c.serverCloses ? Close() : HoldOpen()}});
    out.str("");
    EXPECT_EQ(Run(server), FetchResult::kOk) << c.label;
    EXPECT_EQ(testkit::ReadFile(localFile), c.stored) << c.label;
    EXPECT_FALSE(KeptConnectionTo(server)) << c.label;
  }
}

TEST_F(KeepAlive, BrokenFramingFailsTheDocument) {
  struct Case {
    const char* label;
    std::string answer;
  } cases[] = {
      {"fewer bytes than announced", Answer("HTTP/1.1 200 OK", {"Content-Length: 10"}, "abc")},
      {"a chunk size that is no number",
       Answer("HTTP/1.1 200 OK", {"Transfer-Encoding: chunked"}, "3\r\nabc\r\nzz\r\n")},
      {"chunks cut short", Answer("HTTP/1.1 200 OK", {"Transfer-Encoding: chunked"}, "5\r\nab")},
  };
  for (const Case& c : cases) {
    LoopbackServer server({{Send(c.answer), Close()}});
    meta.lastModified = 784111777;
    out.str("");
    EXPECT_EQ(Run(server), FetchResult::kFailed) << c.label;
    EXPECT_NE(out.str().find("! Couldn't read body"), std::string::npos) << c.label << ": " << out.str();
    EXPECT_EQ(meta.lastModified, 0) << c.label;
    EXPECT_FALSE(KeptConnectionTo(server)) << c.label;
  }
}

// Answers that store nothing leave the connection ready for the next request.
TEST_F(KeepAlive, StatusesSettledEarlyKeepTheConnection) {
  options.followRedirects = false;
  LoopbackServer server({{Send(Answer("HTTP/1.1 404 Not Found", {"Content-Length: 9"}, "not found")), NextRequest(),
                          Send(Answer("HTTP/1.1 301 Moved", {"Location: /c.html", "Transfer-Encoding: chunked"},
                                      "4\r\nmove\r\n0\r\n\r\n")),
                          NextRequest(), Send(Answer("HTTP/1.1 200 OK", {"Content-Length: 2"}, "ok")), HoldOpen()}});
  EXPECT_EQ(Run(server), FetchResult::kFailed);
  EXPECT_EQ(Run(server), FetchResult::kMoved);
  EXPECT_EQ(Run(server), FetchResult::kOk);
  EXPECT_EQ(testkit::ReadFile(localFile), "ok");
  EXPECT_EQ(server.connections(), 1);
}

// Sends this document's request ahead over the pool, as the grab loop does.
bool SendItAhead(KeepAlive& t, LoopbackServer& server, RequestWindow& window) {
  t.document.port = server.port();
  FetchRequest request = t.MakeRequest();
  request.pool = &t.kept;
  std::optional<SentRequest> sent =
      SendAhead(request, FetchTarget{"127.0.0.1", std::string(t.document.path), server.port()});
  if (!sent) return false;
  window.Add(std::move(*sent), 0);
  return true;
}

// Tends the window until `done` holds for its first request; false when it
// does not within the bound, which only a broken exchange reaches.
template <typename Condition>
bool TendUntil(RequestWindow& window, ConnectionPool& pool, Condition done) {
  return testkit::WaitUntil(
      [&] {
        window.Tend(&pool, 1 << 20);
        return done(window.First());
      },
      30);
}

// Collects until the first request's answer has arrived whole.
bool CollectUntilAnswered(RequestWindow& window, ConnectionPool& pool) {
  return TendUntil(window, pool, [](const SentRequest& sent) { return sent.answered; });
}

// An answer that arrives whole before its turn frees its connection for the
// next request; in its turn it reads exactly as it would have from the socket.
TEST_F(KeepAlive, AnAnswerThatArrivedWholeFreesItsConnection) {
  RequestWindow window;
  sentAhead = &window;
  LoopbackServer server({{Send(Answer("HTTP/1.1 200 OK", {"Content-Length: 5"}, "first")), NextRequest(),
                          Send(Answer("HTTP/1.1 200 OK", {"Content-Length: 6"}, "second")), HoldOpen()}});
  ASSERT_TRUE(SendItAhead(*this, server, window));
  ASSERT_TRUE(CollectUntilAnswered(window, kept));
  EXPECT_EQ(kept.size(), 1u);  // back for the next request

  EXPECT_EQ(Run(server), FetchResult::kOk);
  EXPECT_TRUE(window.empty());
  EXPECT_EQ(testkit::ReadFile(localFile), "first");
  EXPECT_EQ(out.str(), "Resp: 200 OK\n\rLoaded 5 of 5.\nDone.\n\n");
  EXPECT_EQ(kept.size(), 1u);  // the held answer is no connection to keep

  document.path = "/b.html";
  EXPECT_EQ(Run(server), FetchResult::kOk);
  EXPECT_EQ(testkit::ReadFile(localFile), "second");
  EXPECT_EQ(server.connections(), 1);
}

// Part of an answer stays with its connection, and nothing of it is lost.
TEST_F(KeepAlive, AnAnswerStillComingStaysWithItsConnection) {
  RequestWindow window;
  sentAhead = &window;
  const std::string first = "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabc";
  // The rest comes only once the first bytes have been seen.
  LoopbackServer server({{Send(first), testkit::AwaitRelease(), Send("defghij"), HoldOpen()}});
  ASSERT_TRUE(SendItAhead(*this, server, window));
  ASSERT_TRUE(TendUntil(window, kept, [&first](const SentRequest& sent) { return sent.measured == first.size(); }));
  EXPECT_FALSE(window.First().answered);
  EXPECT_EQ(kept.size(), 0u);
  server.Release();
  EXPECT_EQ(Run(server), FetchResult::kOk);
  EXPECT_EQ(testkit::ReadFile(localFile), "abcdefghij");
  EXPECT_EQ(kept.size(), 1u);
}

std::string Gzip(const std::string& text) {
  z_stream stream{};
  deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, 31, 9, Z_DEFAULT_STRATEGY);
  std::string packed(deflateBound(&stream, text.size()), '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  stream.avail_in = static_cast<uInt>(text.size());
  stream.next_out = reinterpret_cast<Bytef*>(packed.data());
  stream.avail_out = static_cast<uInt>(packed.size());
  deflate(&stream, Z_FINISH);
  packed.resize(stream.total_out);
  deflateEnd(&stream);
  return packed;
}

struct Compressed : Fetch {
  Compressed() { options.compress = true; }
};

TEST_F(Compressed, TheDecodedBodyIsStored) {
  const std::string page = "<p>hello, compressed world</p>";
  const std::string packed = Gzip(page);
  LoopbackServer server(
      {{Send(Answer("HTTP/1.0 200 OK", {"Content-Encoding: gzip", "Content-Length: " + std::to_string(packed.size())},
                    packed)),
        Close()}});
  ExchangeBytes recorded;
  exchange = &recorded;
  EXPECT_EQ(Run(server), FetchResult::kOk);
  EXPECT_EQ(recorded.answer.substr(recorded.answer.size() - packed.size()), packed);  // as it travelled
  EXPECT_EQ(server.requests()[0], "GET /a.html HTTP/1.0\r\n" + HostLine(server) + "User-Agent: Trawler2/1.5\r\n" +
                                      kAccept + "Accept-Encoding: gzip, deflate, br\r\n\r\n");
  EXPECT_EQ(testkit::ReadFile(localFile), page);
  EXPECT_EQ(out.str(), "Resp: 200 OK\n\rLoaded " + std::to_string(page.size()) + " bytes.\nDone.\n\n");
  EXPECT_EQ(byteTotal, static_cast<int64_t>(packed.size()));  // what travelled
}

// No stored file rather than a garbled or endless one.
TEST_F(Compressed, BodiesThatDoNotDecodeOrDecodeTooLarge) {
  const std::string bomb = Gzip(std::string(4 << 20, '\0'));
  struct Case {
    const char* label;
    std::string coding, body;
    int64_t maxFileSize, maxDownload;
    FetchResult result;
    std::string message;
  } cases[] = {
      {"corrupt", "gzip", "this is no gzip stream", 0, 0, FetchResult::kFailed, "! Couldn't decode the body (gzip): "},
      {"cut short", "gzip", Gzip("a longer text, cut").substr(0, 12), 0, 0, FetchResult::kFailed,
       "! Couldn't decode the body (gzip): "},
      {"unknown coding", "compress", "xyz", 0, 0, FetchResult::kFailed, "! Couldn't decode the body (compress): "},
      {"past MAXFSIZE", "gzip", bomb, 64 * 1024, 0, FetchResult::kLimit, "! MAXFSIZE exceeded\n"},
      {"past what MAXDL leaves", "gzip", bomb, 0, 1 << 20, FetchResult::kLimit, "! MAXDL exceeded\n"},
  };
  for (const Case& c : cases) {
    options.maxFileSize = c.maxFileSize;
    options.maxDownload = c.maxDownload;
    byteTotal = 0;
    meta.lastModified = 784111777;
    LoopbackServer server({{Send(Answer("HTTP/1.0 200 OK", {"Content-Encoding: " + c.coding}, c.body)), Close()}});
    out.str("");
    EXPECT_EQ(Run(server), c.result) << c.label;
    EXPECT_NE(out.str().find(c.message), std::string::npos) << c.label << ": " << out.str();
    EXPECT_FALSE(testkit::FileExists(localFile)) << c.label;
    EXPECT_EQ(meta.lastModified, 0) << c.label;
  }
}

}  // namespace
}  // namespace trawler
