#include "storage/probe.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/process.h"

namespace trawler {
namespace {

namespace fs = std::filesystem;

// A fresh temporary directory that is also the current directory while the
// test runs, so relative LOCALPATHs are resolved inside it.
class ProbeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    oldCwd_ = fs::current_path();
    fs::current_path(root_);
  }
  // Leaves the directory before tempDir_ removes it.
  void TearDown() override { fs::current_path(oldCwd_); }

  std::vector<std::string> Entries(const std::string& dir) const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
    return names;
  }

  testkit::TempDir tempDir_;
  const std::string root_ = tempDir_.path();
  fs::path oldCwd_;
};

TEST_F(ProbeTest, DirectoryIsTheNearestExistingOne) {
  fs::create_directories(root_ + "/grab/sub");
  fs::create_directories(root_ + "/my_grabs");
  std::ofstream(root_ + "/plain") << "x";

  struct Case {
    std::string localPath;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {root_, root_},
      {root_ + "/", root_},
      {root_ + "/new/deeper/still", root_},
      {root_ + "//new//", root_},
      {root_ + "/grab/sub/new", root_ + "/grab/sub"},
      {root_ + "\\grab\\sub", root_ + "/grab/sub"},    // backslashes are separators
      {root_ + "/my grabs/new", root_ + "/my_grabs"},  // cleaned as the grab will use it
      {root_ + "/plain/new", root_},                   // a file in place of a directory
      {root_ + "/plain", root_},
      {"grab/new", "grab"},
      {"grab", "grab"},
      {"grabbed", "."},
      {"not-here/at/all", "."},
      {"./grab/sub/x", "./grab/sub"},
      {"/", "/"},
      {"/proc/trawler-probe/x", "/proc"},
  };
  for (const auto& c : cases) EXPECT_EQ(ProbeDirectory(c.localPath), c.expected) << c.localPath;
}

TEST_F(ProbeTest, WritableDirectoryTakesLongNamesAndKeepsNothing) {
  EXPECT_EQ(ProbeFileSystem(root_ + "/grab/h"), ProbeResult::kLongNames);
  EXPECT_TRUE(Entries(root_).empty());
  EXPECT_FALSE(fs::exists(root_ + "/grab"));  // the probe creates no directories
}

TEST_F(ProbeTest, RelativePathProbesTheCurrentDirectory) {
  EXPECT_EQ(ProbeFileSystem("grabbed"), ProbeResult::kLongNames);
  EXPECT_TRUE(Entries(root_).empty());
}

TEST_F(ProbeTest, FileInPlaceOfTheDirectoryProbesItsParentAndLeavesTheFile) {
  std::ofstream(root_ + "/grab") << "keep me";
  EXPECT_EQ(ProbeFileSystem(root_ + "/grab/h"), ProbeResult::kLongNames);
  EXPECT_EQ(Entries(root_), std::vector<std::string>{"grab"});
  std::ifstream in(root_ + "/grab");
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_EQ(text.str(), "keep me");
}

TEST_F(ProbeTest, DirectoryThatRefusesNewFilesIsReadOnly) {
  // /proc refuses new files even for root, where permission bits would not.
  EXPECT_EQ(ProbeFileSystem("/proc/trawler-probe/x"), ProbeResult::kReadOnly);
  EXPECT_FALSE(fs::exists("/proc/BudemePouzivat.Dlouha.Jmena"));
  EXPECT_FALSE(fs::exists("/proc/Pouzij.Fat"));
}

}  // namespace
}  // namespace trawler
