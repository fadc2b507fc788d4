/*
 * Checks the head reader against a table of answers, and against a second reader that takes the
 * same bytes off a real loopback connection through Gets. Drive feeds a head in pieces and ends
 * the stream, and Read boils the result down to an Outcome that can be compared field by field.
 * HeadCases supplies both of the tests that loop over whole heads, so a row added there must hold
 * in both. Separate tests cover stopping after the status line and the verdict on a proxy's
 * answer.
 */
#include "http/answer_head.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "http/socket.h"
#include "tests/loopback_server.h"

namespace trawler {
namespace {

using State = AnswerHead::State;

// With kNone the stream stays open, so the bytes alone must bring the head to its state, or it
// stays at kMore.
enum class Ending { kNone, kEnd, kFail };

// Hands `bytes` to `head` in pieces of `piece` bytes, as a connection buffer
// fills, taking off what it consumed and going on past the status line when
// it stops there; then ends or fails the stream. Returns what Feed took.
size_t Drive(AnswerHead& head, std::string_view bytes, Ending ending, size_t piece) {
  // Bytes up to `offered` have arrived, and bytes up to `taken` are consumed. The two differ when
  // the head stops at the status line or finishes early; after a stop the remainder is fed again
  // before new bytes are offered.
  size_t taken = 0, offered = 0;
  bool over = false;
  for (;;) {
    if (head.state() == State::kStatusRead) head.ReadHeaders();
    if (head.state() != State::kMore) break;
    if (taken == offered) {
      if (offered == bytes.size()) {
        if (ending == Ending::kNone || over) break;
        ending == Ending::kEnd ? head.End() : head.Fail();
        over = true;
        // Back to the top rather than out: End() on a partial status line may stop at kStatusRead,
        // and only ReadHeaders() then brings out that the stream is over.
        continue;
      }
      // `piece` must be at least 1, or `offered` would never grow and the loop would not end.
      offered = std::min(bytes.size(), offered + piece);
    }
    taken += head.Feed(bytes.substr(taken, offered - taken));
  }
  return taken;
}

// The common form of what either reader found. Fields are joined in their order of arrival, so a
// lost, doubled or reordered field shows up as a different string.
struct Outcome {
  State state;
  size_t consumed;
  std::string statusLine;
  std::string fields;  // "name=value|..."
  bool inPieces;
};

Outcome Read(std::string_view bytes, AnswerHead::Options options, Ending ending, size_t piece) {
  AnswerHead head(options);
  const size_t taken = Drive(head, bytes, ending, piece);
  // The sum of what the Feed calls returned must equal the reader's own count, since a caller may
  // rely on either to find where the body begins.
  EXPECT_EQ(taken, head.consumed());
  Outcome outcome{head.state(), head.consumed(), head.statusLine(), "", head.lineInPieces()};
  for (const HeaderField& field : head.headers()) outcome.fields += field.name + "=" + field.value + "|";
  return outcome;
}

// Rows are filled by position, so the members with defaults come last and a row names them only up
// to the last one it changes.
struct HeadCase {
  const char* label;
  std::string bytes;
  Ending ending;
  State state;
  size_t consumed;
  std::string statusLine;
  std::string fields;
  bool skipInterim = false;
  size_t maxHeaderBytes = kMaxHeaderBytes;
  bool inPieces = false;
};

// Heads as they come, with what the reader makes of them.
std::vector<HeadCase> HeadCases() {
  const std::string ok = "HTTP/1.1 200 OK\r\n";
  const std::string interim = "HTTP/1.1 100 Continue\r\n\r\n";
  const std::string fullPiece = "HTTP/1.1 200 " + std::string(2034, 'x');  // 2047 bytes, a whole piece
  // 3013 bytes: the first 2047 become the status line, and the other 966 are read as a header
  // line, which has no colon and so adds no field.
  const std::string longStatus = "HTTP/1.1 200 " + std::string(3000, 'x');
  // Each `consumed` is the count of bytes up to where reading stops. In the first row that is 17
  // for the status line, 27 and 10 for the two fields and 2 for the empty line, 56 in all, with
  // "body" left over. A line that passes the bound is still consumed, though its field is not
  // kept: 17 + 6 = 23 in the row with a bound of 4, because "A: b" counts as 5.
  return {
      {"fields trimmed, body left", ok + "Content-Type: text/html \t\r\nX-Empty:\r\n\r\nbody", Ending::kNone,
       State::kComplete, 56, "HTTP/1.1 200 OK", "Content-Type=text/html|X-Empty=|"},
      {"bare LF; one CR dropped; folded and colon-less lines ignored",
       "HTTP/1.0 404 Not Found\nA: b\r\r\n folded\nNoColon\n\nrest", Ending::kEnd, State::kComplete, 47,
       "HTTP/1.0 404 Not Found", "A=b\r|"},
      {"interim answers skipped", interim + "HTTP/1.1 103 Early Hints\r\nLink: </a>\r\n\r\n" + ok + "A: 1\r\n\r\nbody",
       Ending::kNone, State::kComplete, 90, "HTTP/1.1 200 OK", "A=1|", true},
      {"interim answer as the answer", interim + ok + "\r\n", Ending::kNone, State::kComplete, 25,
       "HTTP/1.1 100 Continue", ""},
      {"only HTTP/1.x interim answers are skipped", "HTTP/2.0 100 Continue\r\n\r\n" + ok + "\r\n", Ending::kNone,
       State::kComplete, 25, "HTTP/2.0 100 Continue", "", true},
      {"no status line", "<html>\r\n<body>\r\n", Ending::kEnd, State::kNoLine, 16, "<html>", "", true},
      {"nothing at all", "", Ending::kEnd, State::kNoAnswer, 0, "", ""},
      {"the stream ends after an interim answer", interim, Ending::kEnd, State::kNoAnswer, 25, "HTTP/1.1 100 Continue",
       "", true},
      {"the stream ends in an interim block", "HTTP/1.1 100 Continue\r\nA: b", Ending::kEnd, State::kNoAnswer, 27,
       "HTTP/1.1 100 Continue", "", true},
      {"a partial last line counts", ok + "A: b\r\n\r", Ending::kEnd, State::kComplete, 24, "HTTP/1.1 200 OK", "A=b|"},
      {"a failed read loses it", ok + "A: b\r\n\r", Ending::kFail, State::kNoLine, 24, "HTTP/1.1 200 OK", "A=b|"},
      {"the stream ends in the status line", "HTTP/1.1 200 OK", Ending::kEnd, State::kNoLine, 15, "HTTP/1.1 200 OK",
       ""},
      {"a read fails in the status line", "HTTP/1.1 200 OK", Ending::kFail, State::kNoAnswer, 15, "", ""},
      {"more wanted", ok + "A: b\r\n", Ending::kNone, State::kMore, 23, "HTTP/1.1 200 OK", "A=b|"},
      {"2045 bytes and CR LF come whole", ok + "X: " + std::string(2042, 'a') + "\r\nY: z\r\n\r\n", Ending::kNone,
       State::kComplete, 17 + 2047 + 8, "HTTP/1.1 200 OK", "X=" + std::string(2042, 'a') + "|Y=z|"},
      // The first piece keeps the CR; the LF left alone is the empty line.
      {"2046 bytes and CR LF come in pieces", ok + "X: " + std::string(2043, 'a') + "\r\nY: z\r\n\r\n", Ending::kNone,
       State::kComplete, 17 + 2048, "HTTP/1.1 200 OK", "X=" + std::string(2043, 'a') + "\r|", false, kMaxHeaderBytes,
       true},
      {"a long status line goes on as a header line", longStatus + "\r\nA: b\r\n\r\n", Ending::kNone, State::kComplete,
       longStatus.size() + 10, longStatus.substr(0, 2047), "A=b|", false, kMaxHeaderBytes, true},
      {"a full piece waits for the byte after it", fullPiece, Ending::kNone, State::kMore, 2047, "", "", false,
       kMaxHeaderBytes, true},
      {"a full piece at the end is a partial line", fullPiece, Ending::kEnd, State::kNoLine, 2047, fullPiece, ""},
      {"a full piece and LF", fullPiece + "\nA: b\r\n\r\n", Ending::kNone, State::kComplete, 2048, fullPiece, "", false,
       kMaxHeaderBytes, true},
      {"a block at its bound", ok + "A: b\r\n\r\n", Ending::kNone, State::kComplete, 25, "HTTP/1.1 200 OK", "A=b|",
       false, 6},
      {"a block past its bound", ok + "A: b\r\n\r\n", Ending::kNone, State::kTooLarge, 23, "HTTP/1.1 200 OK", "", false,
       4},
      {"an interim block past its bound", "HTTP/1.1 100 Continue\r\nA: b\r\n\r\n" + ok + "\r\n", Ending::kNone,
       State::kNoAnswer, 29, "HTTP/1.1 100 Continue", "", true, 4},
  };
}

TEST(AnswerHead, ReadsHeadsFedWholeOrByBytes) {
  for (const HeadCase& c : HeadCases()) {
    for (bool stop : {false, true}) {
      // One piece with everything, then single bytes, must give the same outcome, wherever a line
      // happens to be split. The empty answer has size 0, hence the lower limit of 1.
      for (size_t piece : {std::max<size_t>(c.bytes.size(), 1), size_t{1}}) {
        const Outcome o = Read(c.bytes, {c.skipInterim, stop, c.maxHeaderBytes}, c.ending, piece);
        const std::string where = std::string(c.label) + (stop ? ", stopping" : "") + (piece == 1 ? ", by bytes" : "");
        EXPECT_EQ(o.state, c.state) << where;
        EXPECT_EQ(o.consumed, c.consumed) << where;
        EXPECT_EQ(o.statusLine, c.statusLine) << where;
        EXPECT_EQ(o.fields, c.fields) << where;
        EXPECT_EQ(o.inPieces, c.inPieces) << where;
      }
    }
  }
}

// The head read off a connection as fetch.cpp reads it through Gets (with
// the reader's states for its outcomes), and the bytes that took.
Outcome ReadWithGets(Connection& conn, const std::string& tapped, bool skipInterim, size_t maxHeaderBytes) {
  Outcome outcome{State::kComplete, 0, "", "", false};
  HeaderList headers;
  // Reads one header block up to its empty line. A null `kept` reads an interim block, whose
  // fields are parsed but dropped.
  auto block = [&](HeaderList* kept) {
    std::string line, name, value;
    size_t total = 0;
    for (;;) {
      if (conn.Gets(line, kResponseLineSize) != 0) return State::kNoLine;
      total += line.size() + 1;
      if (total > maxHeaderBytes) return State::kTooLarge;
      const HeaderLine kind = ParseHeaderLine(line, name, value);
      if (kind == HeaderLine::kEnd) break;
      if (kind == HeaderLine::kField && kept) kept->Add(std::move(name), std::move(value));
    }
    if (kept) kept->TrimValues();
    return State::kComplete;
  };
  std::string line;
  for (;;) {
    if (conn.Gets(line, kResponseLineSize) != 0) {
      outcome.state = State::kNoAnswer;
      break;
    }
    outcome.statusLine = line;
    const StatusLine status = ParseStatusLine(line);
    if (!skipInterim || !status.recognised || !status.majorIsOne || status.status >= 200 || status.status < 100) {
      outcome.state = block(&headers);
      break;
    }
    // Whatever cut the interim block short, the end of the stream or the bound, the outcome is
    // kNoAnswer, as in the reader's own OnLine and StreamOver.
    if (block(nullptr) != State::kComplete) {
      outcome.state = State::kNoAnswer;
      break;
    }
  }
  // `tapped` grows while the connection is read, so its size is the number of bytes taken only now
  // that reading is over.
  outcome.consumed = tapped.size();
  for (const HeaderField& field : headers) outcome.fields += field.name + "=" + field.value + "|";
  return outcome;
}

// Each head sent by a server that then closes, read through Gets and by the
// reader told that the stream ended: the same outcome and the same bytes.
TEST(AnswerHead, AgreesWithGetsOnAClosedStream) {
  for (const HeadCase& c : HeadCases()) {
    SCOPED_TRACE(c.label);
    // The server closes after every row, whatever ending the row names. The row's expected values
    // therefore do not apply here, and the two readers are compared only with each other.
    testkit::LoopbackServer server({{testkit::Send(c.bytes), testkit::Close()}});
    std::unique_ptr<Connection> conn =
        Connection::Open(OpenPlan{"127.0.0.1", server.port(), nullptr, std::nullopt, 5, 30}).connection;
    ASSERT_NE(conn, nullptr);
    ASSERT_EQ(conn->Write("GET / HTTP/1.0\r\n\r\n"), 0);
    std::string tapped;
    conn->TapInto(&tapped);
    const Outcome gets = ReadWithGets(*conn, tapped, c.skipInterim, c.maxHeaderBytes);
    conn->TapInto(nullptr);
    // One more than the size keeps the piece above 0 for the empty answer too.
    const Outcome reader = Read(c.bytes, {c.skipInterim, false, c.maxHeaderBytes}, Ending::kEnd, c.bytes.size() + 1);
    EXPECT_EQ(reader.state, gets.state);
    EXPECT_EQ(reader.consumed, gets.consumed);
    EXPECT_EQ(reader.fields, gets.fields);
    if (gets.state != State::kNoAnswer) {
      EXPECT_EQ(reader.statusLine, gets.statusLine);
    }
  }
}

// The caller may decide on the status line alone, before a byte of the
// header block is taken.
TEST(AnswerHead, StopsAfterTheFinalStatusLine) {
  const std::string answer = "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 301 Moved\r\nLocation: /a\r\n\r\nbody";
  AnswerHead head({.skipInterim = true, .stopAfterStatus = true});
  // 25 bytes of interim answer and 20 of the final status line.
  EXPECT_EQ(head.Feed(answer), 45u);
  EXPECT_EQ(head.state(), State::kStatusRead);
  // Stopped, the reader takes nothing, so offering the same bytes again does no harm.
  EXPECT_EQ(head.Feed(answer.substr(45)), 0u);
  const AnswerStatus& status = head.status();
  EXPECT_TRUE(status.recognised && status.majorIsOne);
  EXPECT_EQ(status.status, 301);
  EXPECT_EQ(status.rest, "301 Moved");
  EXPECT_TRUE(head.headers().empty());

  head.ReadHeaders();
  EXPECT_EQ(head.Feed(answer.substr(45)), 16u);
  EXPECT_EQ(head.state(), State::kComplete);
  EXPECT_EQ(answer.substr(head.consumed()), "body");
  ASSERT_NE(head.TakeHeaders().Find("location"), nullptr);

  // The stream ended while stopped: the header block has no line.
  AnswerHead cut({.stopAfterStatus = true});
  cut.Feed("HTTP/1.1 200 OK\r\n");
  // The end is only noted here: the status stays readable at kStatusRead until the caller asks for
  // the headers.
  cut.End();
  EXPECT_EQ(cut.state(), State::kStatusRead);
  cut.ReadHeaders();
  EXPECT_EQ(cut.state(), State::kNoLine);
}

// The version does not matter, so "HTTP/2.0 299" opens the tunnel. A default AnswerHead does not
// skip interim answers, so "100 Continue" is itself the refusal even with a 200 behind it. A 200
// line lost to a failed read leaves no status line and gives "no answer", while one that was read
// whole gives "answer cut".
TEST(TunnelRefusal, OpensOnAWhole2xxHeadOnly) {
  struct Case {
    std::string bytes;
    Ending ending;
    std::optional<std::string> refusal;
  } cases[] = {
      {"HTTP/1.1 200 Connection established\r\n\r\n", Ending::kNone, std::nullopt},
      {"HTTP/1.0 200 OK\r\nProxy-Agent: p\r\n\r\n", Ending::kNone, std::nullopt},
      {"HTTP/2.0 299 Whatever\n\n", Ending::kNone, std::nullopt},
      {"HTTP/1.1 407 Proxy Authentication Required\r\nProxy-Authenticate: Basic\r\n\r\n", Ending::kNone,
       "HTTP/1.1 407 Proxy Authentication Required"},
      {"HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\n\r\n", Ending::kNone, "HTTP/1.1 100 Continue"},
      {"HTTP/1.1 503 Busy", Ending::kEnd, "HTTP/1.1 503 Busy"},
      {"SSH-2.0-OpenSSH\r\n\r\n", Ending::kNone, "SSH-2.0-OpenSSH"},
      {"", Ending::kEnd, "no answer"},
      {"\r\n\r\n", Ending::kNone, "no answer"},
      {"HTTP/1.1 200 OK", Ending::kFail, "no answer"},
      {"HTTP/1.1 200 OK\r\nVia: x", Ending::kEnd, "answer cut"},
      {"HTTP/1.1 200 OK\r\n", Ending::kFail, "answer cut"},
  };
  for (const Case& c : cases) {
    for (size_t piece : {std::max<size_t>(c.bytes.size(), 1), size_t{1}}) {
      AnswerHead head;
      Drive(head, c.bytes, c.ending, piece);
      // TunnelRefusal expects a finished head: for a 2xx still at kMore it would say "answer cut"
      // although more could come.
      ASSERT_TRUE(head.finished()) << c.bytes;
      EXPECT_EQ(TunnelRefusal(head), c.refusal) << c.bytes;
    }
  }
}

}  // namespace
}  // namespace trawler
