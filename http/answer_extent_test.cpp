#include "http/answer_extent.h"

#include <gtest/gtest.h>

#include <string>

namespace trawler {
namespace {

using State = AnswerExtent::State;

// Each answer is measured whole, with a tail of unasked bytes after it, and
// cut short at every byte: complete exactly at its end, never before.
TEST(MeasureAnswer, CompleteAnswersEndWhereTheirFramingSays) {
  struct Case {
    const char* label;
    std::string answer;
    bool head = false;
  } cases[] = {
      {"length", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello"},
      {"length zero", "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n"},
      {"chunked with trailer", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n0\r\nX: y\r\n\r\n"},
      {"not modified", "HTTP/1.1 304 Not Modified\r\nContent-Length: 99\r\n\r\n"},
      {"no content", "HTTP/1.1 204 No Content\r\n\r\n"},
      {"head", "HTTP/1.1 200 OK\r\nContent-Length: 99\r\n\r\n", true},
      {"interim answers first",
       "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 103 Hints\r\nLink: x\r\n\r\n"
       "HTTP/1.1 404 Not Found\r\nContent-Length: 2\r\n\r\nno"},
      {"bare line feeds", "HTTP/1.1 200 OK\nContent-Length: 2\n\nok"},
  };
  for (const Case& c : cases) {
    const AnswerExtent whole = MeasureAnswer(c.answer, c.head);
    EXPECT_EQ(whole.state, State::kComplete) << c.label;
    EXPECT_EQ(whole.length, c.answer.size()) << c.label;
    const AnswerExtent followed = MeasureAnswer(c.answer + "HTTP/1.1 200", c.head);
    EXPECT_EQ(followed.state, State::kComplete) << c.label;
    EXPECT_EQ(followed.length, c.answer.size()) << c.label;
    for (size_t cut = 0; cut < c.answer.size(); ++cut)
      EXPECT_EQ(MeasureAnswer(c.answer.substr(0, cut), c.head).state, State::kIncomplete)
          << c.label << " cut at " << cut;
  }
}

// Answers whose end shows only when the stream ends, or that the exchange
// would not read as a kept-alive answer, are left to be read in their turn.
TEST(MeasureAnswer, AnswersItCannotVouchFor) {
  const std::string longLine(3000, 'x');
  for (const std::string& answer : {
           std::string("HTTP/1.1 200 OK\r\n\r\nup to the end"),
           std::string("HTTP/1.0 200 OK\r\nContent-Length: 2\r\n\r\nok"),
           std::string("HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Length: 2\r\n\r\nok"),
           std::string("HTTP/1.1 200 OK\r\nContent-Length: 2x\r\n\r\nok"),
           std::string("HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip\r\n\r\nzz"),
           std::string("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n"),
           std::string("HTTP/2.0 200 OK\r\nContent-Length: 0\r\n\r\n"),
           std::string("<html>no status line</html>\n"),
           "HTTP/1.1 200 OK\r\nX: " + longLine + "\r\nContent-Length: 0\r\n\r\n",
           "HTTP/1.1 200 " + longLine,
       })
    EXPECT_EQ(MeasureAnswer(answer, false).state, State::kUnknown) << answer.substr(0, 60);
}

}  // namespace
}  // namespace trawler
