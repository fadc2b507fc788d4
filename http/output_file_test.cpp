#include "http/output_file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "tests/process.h"

namespace trawler {
namespace {

namespace fs = std::filesystem;
using testkit::ReadFile;
using testkit::WriteFile;

// A symbolic link at a document's name is a redirect stub of an earlier run:
// the document replaces it and the file it leads to stays as it was.
TEST(OutputFile, ReplacesALinkToAFileOrToNothing) {
  testkit::TempDir dir;
  WriteFile(dir / "target", "kept");
  fs::create_symlink("target", dir / "stub");
  fs::create_symlink("missing", dir / "dangling");
  for (const char* name : {"stub", "dangling"}) {
    SCOPED_TRACE(name);
    {
      OutputFile file(dir / name);
      ASSERT_TRUE(file.ok());
      EXPECT_TRUE(file.WriteAll("new"));
    }
    EXPECT_FALSE(fs::is_symlink(dir / name));
    EXPECT_EQ(ReadFile(dir / name), "new");
  }
  EXPECT_EQ(ReadFile(dir / "target"), "kept");
  EXPECT_FALSE(fs::exists(dir / "missing"));
}

TEST(OutputFile, WritesOverAnExistingFileAndThroughALinkToADevice) {
  testkit::TempDir dir;
  WriteFile(dir / "page", "a longer old body");
  {
    OutputFile file(dir / "page");
    EXPECT_TRUE(file.WriteAll("short"));
  }
  EXPECT_EQ(ReadFile(dir / "page"), "short");
  fs::create_symlink("/dev/null", dir / "device");
  {
    OutputFile file(dir / "device");
    EXPECT_TRUE(file.WriteAll("x"));
  }
  EXPECT_TRUE(fs::is_symlink(dir / "device"));
}

}  // namespace
}  // namespace trawler
