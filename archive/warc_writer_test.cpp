/*
 * Writes archives into a temporary folder and reads them back, mostly as a summary with one line
 * per record of its type and target URI. The first tests take WarcWriter alone through plain
 * writing, rollover by size and a write that fails halfway. The typed tests at the end run the
 * same body for WarcWriter and WarcWriterThread, so both have to give the same results and the
 * same error texts.
 */
#include "archive/warc_writer.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "archive/warc_writer_thread.h"
#include "tests/file_size_limit.h"
#include "tests/process.h"
#include "tests/warc_fixture.h"

namespace trawler {
namespace {

using testkit::FileExists;
using testkit::FileSizeLimit;
using testkit::Noise;
using testkit::ReadFile;
using testkit::TempDir;
using warc_test::Exchange;
using warc_test::ParseFile;
using warc_test::Summary;

TEST(WarcWriterTest, WritesEachRecordAsAGzipMemberAfterTheWarcinfo) {
  TempDir dir;
  WarcWriter writer;
  std::string error;
  ASSERT_TRUE(writer.Open(dir / "run", 0, "Trawler test", error)) << error;
  EXPECT_EQ(writer.fileName(), dir / "run.warc.gz");
  ASSERT_TRUE(writer.Add(Exchange("a", "first"), error)) << error;
  const WarcExchange large = Exchange("b", Noise(100000));
  ASSERT_TRUE(writer.Add(large, error)) << error;
  ASSERT_TRUE(writer.Close(error)) << error;
  EXPECT_EQ(
      Summary(dir / "run.warc.gz"),
      (std::vector<std::string>{"warcinfo (none)", "request http://example.test/a", "response http://example.test/a",
                                "request http://example.test/b", "response http://example.test/b"}));
  // Index 4 is the fifth record, the response for "b"; the summary above has just shown the order.
  // This compares the large body in full, which the summary does not.
  EXPECT_EQ(ParseFile(ReadFile(dir / "run.warc.gz"))[4].block, large.responseHead + large.responseBody);
}

TEST(WarcWriterTest, RollsOverToNumberedFilesKeepingEachExchangeWhole) {
  TempDir dir;
  WarcWriter writer;
  std::string error;
  // Room for about two exchanges of 3000 bytes; one of 20000 bytes is over
  // the limit alone and still goes into a file, by itself.
  ASSERT_TRUE(writer.Open(dir / "run", 9000, "Trawler test", error)) << error;
  // "a" and "b" share the first file; "c" would take it past 9000 bytes and so opens run-00001.
  for (const char* path : {"a", "b", "c"}) ASSERT_TRUE(writer.Add(Exchange(path, Noise(3000)), error)) << error;
  // Goes to run-00002, as run-00001 already holds "c". No further file is tried, though the limit
  // is passed at once.
  ASSERT_TRUE(writer.Add(Exchange("big", Noise(20000)), error)) << error;
  // Small as it is, it needs a new file, because the one with "big" is already over the limit.
  ASSERT_TRUE(writer.Add(Exchange("d", Noise(10)), error)) << error;
  EXPECT_EQ(writer.fileName(), dir / "run-00003.warc.gz");
  ASSERT_TRUE(writer.Close(error)) << error;

  const auto pair = [](const std::string& path) {
    return std::vector<std::string>{"request http://example.test/" + path, "response http://example.test/" + path};
  };
  // The summary expected of one file: a warcinfo line first, then a request and a response for
  // each path, so an exchange split between files would not match.
  const auto file = [&](std::vector<std::string> paths) {
    std::vector<std::string> lines{"warcinfo (none)"};
    for (const std::string& path : paths) {
      for (const std::string& line : pair(path)) lines.push_back(line);
    }
    return lines;
  };
  EXPECT_EQ(Summary(dir / "run.warc.gz"), file({"a", "b"}));
  EXPECT_EQ(Summary(dir / "run-00001.warc.gz"), file({"c"}));
  EXPECT_EQ(Summary(dir / "run-00002.warc.gz"), file({"big"}));
  EXPECT_EQ(Summary(dir / "run-00003.warc.gz"), file({"d"}));
  EXPECT_FALSE(FileExists(dir / "run-00004.warc.gz"));
  // The file with "big" is left out, since it is meant to be larger than the limit.
  for (const char* name : {"run.warc.gz", "run-00001.warc.gz"}) {
    struct stat info {};
    ASSERT_EQ(stat((dir / name).c_str(), &info), 0);
    EXPECT_LE(info.st_size, 9000) << name;
  }
}

TEST(WarcWriterTest, AFailedWriteIsCutOffAndTheFileStaysWhole) {
  TempDir dir;
  WarcWriter writer;
  std::string error;
  ASSERT_TRUE(writer.Open(dir / "run", 0, "Trawler test", error)) << error;
  ASSERT_TRUE(writer.Add(Exchange("a", "first"), error)) << error;
  const std::string before = ReadFile(dir / "run.warc.gz");
  {
    // Leaves room for 5000 bytes more, so that the large write gets partly through before it
    // fails. The limit ends with this block, before the writer is used again.
    FileSizeLimit limit(before.size() + 5000);
    EXPECT_FALSE(writer.Add(Exchange("big", Noise(20000)), error));
  }
  // A search from position 0 that has to match at 0 tests the beginning only; the system's own
  // error text after it is left open.
  EXPECT_EQ(error.rfind("cannot write " + (dir / "run.warc.gz") + ": ", 0), 0u) << error;
  // The part of the write that got through must be gone, byte for byte.
  EXPECT_EQ(ReadFile(dir / "run.warc.gz"), before);
  // The writer goes on after the failed exchange.
  ASSERT_TRUE(writer.Add(Exchange("b", "second"), error)) << error;
  ASSERT_TRUE(writer.Close(error)) << error;
  EXPECT_EQ(
      Summary(dir / "run.warc.gz"),
      (std::vector<std::string>{"warcinfo (none)", "request http://example.test/a", "response http://example.test/a",
                                "request http://example.test/b", "response http://example.test/b"}));
}

// What the writer on a thread of its own does just as the plain one.
template <typename Writer>
class AnyWarcWriterTest : public ::testing::Test {};
using Writers = ::testing::Types<WarcWriter, WarcWriterThread>;
// Runs each typed test below once per writer; a writer added to the list needs the same Open, Add
// and Close.
TYPED_TEST_SUITE(AnyWarcWriterTest, Writers);

TYPED_TEST(AnyWarcWriterTest, RefusesAnExchangeThatWouldBreakAHeaderLineAndGoesOn) {
  TempDir dir;
  TypeParam writer;
  std::string error;
  ASSERT_TRUE(writer.Open(dir / "run", 0, "Trawler test", error)) << error;
  // One bad value for each field that BreaksWarcHeader looks at: a line end that would smuggle in
  // a further field, a lone line feed, and 0x7f, the one control character above 0x1f it tests
  // for.
  for (const auto& [field, value] : {std::pair{&WarcExchange::targetUri, "http://example.test/a\r\nWARC-Type: x"},
                                     std::pair{&WarcExchange::ipAddress, "127.0.0.1\n"},
                                     std::pair{&WarcExchange::dateUtc, "2026-12-16T21:00:00Z\x7f"}}) {
    WarcExchange exchange = Exchange("a", "first");
    // The loop holds pointers to members, so one body can spoil a different field each time.
    exchange.*field = value;
    EXPECT_FALSE(writer.Add(exchange, error));
    EXPECT_EQ(error, std::string("a control character in a WARC header field: ") + value);
  }
  // A refusal leaves nothing behind: the summary shows only the exchange added after the three bad
  // ones.
  ASSERT_TRUE(writer.Add(Exchange("b", "second"), error)) << error;
  ASSERT_TRUE(writer.Close(error)) << error;
  EXPECT_EQ(Summary(dir / "run.warc.gz"), (std::vector<std::string>{"warcinfo (none)", "request http://example.test/b",
                                                                    "response http://example.test/b"}));
}

TYPED_TEST(AnyWarcWriterTest, ReportsAFileThatCannotBeCreated) {
  TempDir dir;
  TypeParam writer;
  std::string error;
  // The folder "missing" does not exist, and the writer does not create folders.
  EXPECT_FALSE(writer.Open(dir / "missing/run", 0, "Trawler test", error));
  EXPECT_EQ(error, "cannot create " + (dir / "missing/run.warc.gz") + ": No such file or directory");
  // After a failed Open the writer has no file, and Add has to say so instead of trying to write.
  EXPECT_FALSE(writer.Add(Exchange("a", "first"), error));
  EXPECT_EQ(error, "no WARC file is open");
}

}  // namespace
}  // namespace trawler
