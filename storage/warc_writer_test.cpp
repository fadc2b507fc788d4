#include "storage/warc_writer.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>

#include "storage/warc_test_fixture.h"
#include "tests/process.h"

namespace trawler {
namespace {

using testkit::FileExists;
using testkit::ReadFile;
using testkit::TempDir;
using warc_test::ParsedRecord;
using warc_test::ParseFile;

WarcExchange Exchange(const std::string& path, const std::string& body) {
  WarcExchange exchange;
  exchange.targetUri = "http://example.test/" + path;
  exchange.requestBytes = "GET /" + path + " HTTP/1.1\r\nHost: example.test\r\n\r\n";
  exchange.responseHead = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n";
  exchange.responseBody = body;
  exchange.dateUtc = "2026-12-16T21:00:00Z";
  return exchange;
}

// Bytes that deflate does not shrink, so that file sizes follow body sizes.
std::string Noise(size_t size) {
  std::string bytes(size, '\0');
  uint32_t state = 12345;
  for (char& c : bytes) {
    state = state * 1103515245 + 12345;
    c = static_cast<char>(state >> 24);
  }
  return bytes;
}

// "type target" of each record of a file, and checks that every exchange
// record names the file's warcinfo record.
std::vector<std::string> Summary(const std::string& file) {
  std::vector<std::string> lines;
  std::string warcinfoId;
  for (const ParsedRecord& record : ParseFile(ReadFile(file))) {
    const std::string type = record.Field("WARC-Type");
    if (type == "warcinfo") {
      warcinfoId = record.Field("WARC-Record-ID");
      EXPECT_EQ(record.Field("WARC-Filename"), file.substr(file.rfind('/') + 1));
    } else {
      EXPECT_EQ(record.Field("WARC-Warcinfo-ID"), warcinfoId) << file;
    }
    lines.push_back(type + " " + record.Field("WARC-Target-URI"));
  }
  return lines;
}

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
  EXPECT_EQ(ParseFile(ReadFile(dir / "run.warc.gz"))[4].block, large.responseHead + large.responseBody);
}

TEST(WarcWriterTest, RollsOverToNumberedFilesKeepingEachExchangeWhole) {
  TempDir dir;
  WarcWriter writer;
  std::string error;
  // Room for about two exchanges of 3000 bytes; one of 20000 bytes is over
  // the limit alone and still goes into a file, by itself.
  ASSERT_TRUE(writer.Open(dir / "run", 9000, "Trawler test", error)) << error;
  for (const char* path : {"a", "b", "c"}) ASSERT_TRUE(writer.Add(Exchange(path, Noise(3000)), error)) << error;
  ASSERT_TRUE(writer.Add(Exchange("big", Noise(20000)), error)) << error;
  ASSERT_TRUE(writer.Add(Exchange("d", Noise(10)), error)) << error;
  EXPECT_EQ(writer.fileName(), dir / "run-00003.warc.gz");
  ASSERT_TRUE(writer.Close(error)) << error;

  const auto pair = [](const std::string& path) {
    return std::vector<std::string>{"request http://example.test/" + path, "response http://example.test/" + path};
  };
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
  for (const char* name : {"run.warc.gz", "run-00001.warc.gz"}) {
    struct stat info {};
    ASSERT_EQ(stat((dir / name).c_str(), &info), 0);
    EXPECT_LE(info.st_size, 9000) << name;
  }
}

// A file size limit makes the write of a large exchange fail part way, as a
// full disk would.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    getrlimit(RLIMIT_FSIZE, &saved_);
    oldHandler_ = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit = saved_;
    limit.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &saved_);
    std::signal(SIGXFSZ, oldHandler_);
  }

 private:
  rlimit saved_{};
  void (*oldHandler_)(int) = nullptr;
};

TEST(WarcWriterTest, AFailedWriteIsCutOffAndTheFileStaysWhole) {
  TempDir dir;
  WarcWriter writer;
  std::string error;
  ASSERT_TRUE(writer.Open(dir / "run", 0, "Trawler test", error)) << error;
  ASSERT_TRUE(writer.Add(Exchange("a", "first"), error)) << error;
  const std::string before = ReadFile(dir / "run.warc.gz");
  {
    FileSizeLimit limit(before.size() + 5000);
    EXPECT_FALSE(writer.Add(Exchange("big", Noise(20000)), error));
  }
  EXPECT_EQ(error.rfind("cannot write " + (dir / "run.warc.gz") + ": ", 0), 0u) << error;
  EXPECT_EQ(ReadFile(dir / "run.warc.gz"), before);
  // The writer goes on after the failed exchange.
  ASSERT_TRUE(writer.Add(Exchange("b", "second"), error)) << error;
  ASSERT_TRUE(writer.Close(error)) << error;
  EXPECT_EQ(
      Summary(dir / "run.warc.gz"),
      (std::vector<std::string>{"warcinfo (none)", "request http://example.test/a", "response http://example.test/a",
                                "request http://example.test/b", "response http://example.test/b"}));
}

TEST(WarcWriterTest, RefusesAnExchangeThatWouldBreakAHeaderLine) {
  TempDir dir;
  WarcWriter writer;
  std::string error;
  ASSERT_TRUE(writer.Open(dir / "run", 0, "Trawler test", error)) << error;
  WarcExchange exchange = Exchange("a", "first");
  exchange.targetUri += "\r\nWARC-Type: resource";
  EXPECT_FALSE(writer.Add(exchange, error));
  EXPECT_EQ(error, "a control character in a WARC header field: " + exchange.targetUri);
  ASSERT_TRUE(writer.Close(error)) << error;
  EXPECT_EQ(Summary(dir / "run.warc.gz"), std::vector<std::string>{"warcinfo (none)"});
}

TEST(WarcWriterTest, ReportsAFileThatCannotBeCreated) {
  TempDir dir;
  WarcWriter writer;
  std::string error;
  EXPECT_FALSE(writer.Open(dir / "missing/run", 0, "Trawler test", error));
  EXPECT_EQ(error, "cannot create " + (dir / "missing/run.warc.gz") + ": No such file or directory");
  EXPECT_FALSE(writer.Add(Exchange("a", "first"), error));
  EXPECT_EQ(error, "no WARC file is open");
}

}  // namespace
}  // namespace trawler
