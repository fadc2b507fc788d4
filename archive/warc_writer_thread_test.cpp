#include "archive/warc_writer_thread.h"

#include <gtest/gtest.h>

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
using testkit::WaitUntil;
using warc_test::Exchange;
using warc_test::ParseFile;
using warc_test::Summary;

// Exchanges of many sizes: one larger than all the queue may hold, one of
// more than half of it, and both larger than a file may hold.
std::vector<WarcExchange> MixedExchanges() {
  std::vector<WarcExchange> exchanges;
  for (int i = 0; i < 300; ++i) {
    const size_t size = i == 7 ? 17 * 1024 * 1024 : i == 150 ? 9 * 1024 * 1024 : static_cast<size_t>(i * 97 % 20000);
    exchanges.push_back(Exchange("page" + std::to_string(i), Noise(size)));
  }
  return exchanges;
}

std::vector<std::vector<std::string>> FileSummaries(const std::string& base) {
  std::vector<std::vector<std::string>> files{Summary(base + ".warc.gz")};
  for (int number = 1;; ++number) {
    char suffix[32];
    std::snprintf(suffix, sizeof suffix, "-%05d.warc.gz", number);
    if (!FileExists(base + suffix)) return files;
    files.push_back(Summary(base + suffix));
  }
}

TEST(WarcWriterThreadTest, WritesWhatTheWriterWritesInTheSameOrderAndFiles) {
  TempDir dir;
  const std::vector<WarcExchange> exchanges = MixedExchanges();
  std::string error;
  WarcWriter direct;
  ASSERT_TRUE(direct.Open(dir / "direct", 3 * 1024 * 1024, "Trawler test", error)) << error;
  for (const WarcExchange& exchange : exchanges) ASSERT_TRUE(direct.Add(exchange, error)) << error;
  ASSERT_TRUE(direct.Close(error)) << error;

  WarcWriterThread threaded;
  ASSERT_TRUE(threaded.Open(dir / "threaded", 3 * 1024 * 1024, "Trawler test", error)) << error;
  for (const WarcExchange& exchange : exchanges) ASSERT_TRUE(threaded.Add(exchange, error)) << error;
  ASSERT_TRUE(threaded.Close(error)) << error;

  const auto expected = FileSummaries(dir / "direct");
  EXPECT_GT(expected.size(), 3u);
  EXPECT_EQ(FileSummaries(dir / "threaded"), expected);
  EXPECT_EQ(ParseFile(ReadFile(dir / "threaded.warc.gz"))[2].block,
            exchanges[0].responseHead + exchanges[0].responseBody);
}

TEST(WarcWriterThreadTest, AFewSmallExchangesReachTheFileWithoutWaitingForClose) {
  TempDir dir;
  WarcWriterThread writer;
  std::string error;
  ASSERT_TRUE(writer.Open(dir / "run", 0, "Trawler test", error)) << error;
  const size_t warcinfoSize = ReadFile(dir / "run.warc.gz").size();
  ASSERT_TRUE(writer.Add(Exchange("a", "first"), error)) << error;
  // The thread wakes by itself within a second; the bound only ends a wait
  // for a thread that never writes.
  EXPECT_TRUE(WaitUntil([&] { return ReadFile(dir / "run.warc.gz").size() > warcinfoSize; }));
  ASSERT_TRUE(writer.Close(error)) << error;
  EXPECT_EQ(Summary(dir / "run.warc.gz"), (std::vector<std::string>{"warcinfo (none)", "request http://example.test/a",
                                                                    "response http://example.test/a"}));
}

TEST(WarcWriterThreadTest, AFailedWriteIsReportedOnceAndEndsTheArchive) {
  TempDir dir;
  WarcWriterThread writer;
  std::string error;
  ASSERT_TRUE(writer.Open(dir / "run", 0, "Trawler test", error)) << error;
  ASSERT_TRUE(writer.Add(Exchange("a", "first"), error)) << error;
  {
    FileSizeLimit limit(20000);
    ASSERT_TRUE(writer.Add(Exchange("big", Noise(40000)), error)) << error;
    // Close waits for the write, so that it fails under the limit.
    EXPECT_FALSE(writer.Close(error));
  }
  EXPECT_EQ(error.rfind("cannot write " + (dir / "run.warc.gz") + ": ", 0), 0u) << error;
  EXPECT_EQ(Summary(dir / "run.warc.gz"), (std::vector<std::string>{"warcinfo (none)", "request http://example.test/a",
                                                                    "response http://example.test/a"}));
  error.clear();
  EXPECT_TRUE(writer.Close(error)) << error;
  EXPECT_FALSE(writer.Add(Exchange("b", "second"), error));
  EXPECT_EQ(error, "no WARC file is open");
}

TEST(WarcWriterThreadTest, ALaterAddReportsAFailedWrite) {
  TempDir dir;
  WarcWriterThread writer;
  std::string error;
  ASSERT_TRUE(writer.Open(dir / "run", 0, "Trawler test", error)) << error;
  FileSizeLimit limit(20000);
  ASSERT_TRUE(writer.Add(Exchange("big", Noise(40000)), error)) << error;
  // The failure arrives while exchanges are being added, however long the
  // thread takes to get to it (the queue's bound keeps what waits small);
  // from then on every Add says so and nothing more is written.
  ASSERT_TRUE(WaitUntil([&] { return !writer.Add(Exchange("small", "x"), error); }));
  EXPECT_EQ(error.rfind("cannot write " + (dir / "run.warc.gz") + ": ", 0), 0u) << error;
  EXPECT_FALSE(writer.Add(Exchange("small", "x"), error));
  error.clear();
  EXPECT_TRUE(writer.Close(error)) << error;
  EXPECT_EQ(Summary(dir / "run.warc.gz"), std::vector<std::string>{"warcinfo (none)"});
}

}  // namespace
}  // namespace trawler
