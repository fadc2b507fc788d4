/*
 * Checks reading, formatting and saving of the META file against real files in a temporary
 * directory. Most tests put bytes at metaFile or fill a MetaRegistry, call the functions under
 * test, then compare the registry's entries, the file's bytes or the directory listing. The
 * listing matters because a save must leave no helper file behind, whether it succeeds or fails.
 * Problems are expected as text on the stream passed to SaveMetaFile, so an empty stream stands
 * for a save without complaint.
 */
#include "storage/meta_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "tests/meta_fixture.h"
#include "tests/process.h"

namespace trawler {
namespace {

namespace fs = std::filesystem;
using testkit::ReadFile;
using testkit::WriteFile;

const std::string& kHeader = testkit::kMetaHeader;

class MetaFileTest : public ::testing::Test {
 protected:
  // GoogleTest runs this even after a failed ASSERT and before the members are destroyed, so a
  // directory made read-only by a test is writable again when `temp` goes.
  void TearDown() override { chmod(dir.c_str(), 0700); }  // the directory can be removed

  // Sorted because directory_iterator promises no order, and the result is compared with a fixed
  // list.
  std::vector<std::string> DirNames() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
  // The registry's entries as (url, lastModified) pairs.
  static std::vector<std::pair<std::string, int32_t>> Entries(const MetaRegistry& registry) {
    std::vector<std::pair<std::string, int32_t>> list;
    for (const Meta& meta : registry) list.emplace_back(meta.url, meta.lastModified);
    return list;
  }
  // Overwrites metaFile and reads into a new registry, so one test can call it repeatedly without
  // entries adding up.
  std::vector<std::pair<std::string, int32_t>> ReadBack(const std::string& bytes) {
    WriteFile(metaFile, bytes);
    MetaRegistry registry;
    ReadMetaFile(metaFile, registry, nullptr);
    return Entries(registry);
  }

  // The order of these three matters: dir is built from temp, and metaFile from dir.
  testkit::TempDir temp;
  fs::path dir{temp.path()};
  std::string metaFile = (dir / "Meta.Dat").string();
};

TEST_F(MetaFileTest, ReadsEntryLines) {
  using List = std::vector<std::pair<std::string, int32_t>>;
  // A date is read as far as its digits go, so "12abc" gives 12, while "#", "abc", a negative
  // number or a missing field gives 0. 99999999999 is held at 2147483647, the int32_t maximum.
  // Lines whose first nonblank character is not a lower-case "h" give no entry here, yet a bare
  // "h" does. Duplicate URLs stay separate entries in file order.
  const std::pair<std::string, List> cases[] = {
      {kHeader + "http://a/\t784111777\r\nhttp://b/x\t#\r\n", {{"http://a/", 784111777}, {"http://b/x", 0}}},
      {"http://a/\t784111777\nhttp://b/\t5\n", {{"http://a/", 784111777}, {"http://b/", 5}}},
      {"http://zero/\t0\r\n", {{"http://zero/", 0}}},
      {"http://letter/\tabc\r\nhttp://digits/\t12abc\r\n", {{"http://letter/", 0}, {"http://digits/", 12}}},
      {"http://missing/\r\nhttp://bare/", {{"http://missing/", 0}, {"http://bare/", 0}}},
      {"http://last/\t784111777", {{"http://last/", 784111777}}},
      {" \t http://blanks/ \t 784111777\r\n", {{"http://blanks/", 784111777}}},
      {"http://d/\t1\r\nhttp://d/\t2\r\n", {{"http://d/", 1}, {"http://d/", 2}}},
      {"Http://upper/\t1\n# http://comment/\t1\n\n;\nxhttp://x/\t1\nh\t3\n", {{"h", 3}}},
      {"http://negative/\t-5\nhttp://huge/\t99999999999\n", {{"http://negative/", 0}, {"http://huge/", 2147483647}}},
      {"", {}},
  };
  for (const auto& [bytes, expected] : cases) {
    SCOPED_TRACE(bytes);
    EXPECT_EQ(ReadBack(bytes), expected);
  }
}

TEST_F(MetaFileTest, LongLinesAreReadInPiecesOf2047) {
  // The piece after the first 2047 characters counts as a line of its own.
  EXPECT_EQ(ReadBack(std::string(2047, 'x') + "http://cut/\t7\r\n"),
            (std::vector<std::pair<std::string, int32_t>>{{"http://cut/", 7}}));
  // A line of exactly 2047 characters leaves only its line end behind.
  std::string url = "http://a/" + std::string(2047 - 9 - 2, 'p');
  // The URL has 9 + 2036 = 2045 characters; the tab and the "9" bring the line to 2047. The next
  // piece is then just the newline and must add no entry.
  auto entries = ReadBack(url + "\t9\nhttp://next/\t4\n");
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].first, url);
  EXPECT_EQ(entries[0].second, 9);
  EXPECT_EQ(entries[1].first, "http://next/");
  // A URL longer than a piece is cut, and its tail is not taken for an entry.
  entries = ReadBack("http://" + std::string(3000, 'u') + "\t5\n");
  // The first piece ends inside the URL, before the tab, so its date is 0. The second begins with
  // "u" and is skipped, which also loses the 5.
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].first.size(), 2047u);
  EXPECT_EQ(entries[0].second, 0);
}

TEST_F(MetaFileTest, BinaryGarbageIsHarmless) {
  // The literal is split after "\0" because "\06" would be read as one octal escape instead of a
  // NUL followed by the digit 6.
  const char raw[] =
      "http://a/\0junk\t5\nhttp://b/\t\0"
      "6\n";
  // The explicit length keeps the embedded NULs, and the - 1 drops just the terminator. On
  // reading, a NUL ends the text of its line: the first entry loses "junk" and its date, the
  // second its 6.
  std::string bytes(raw, sizeof raw - 1);
  EXPECT_EQ(ReadBack(bytes), (std::vector<std::pair<std::string, int32_t>>{{"http://a/", 0}, {"http://b/", 0}}));
  std::string noise;
  unsigned state = 12345;
  for (int i = 0; i < 100000; ++i) {
    // A fixed seed and well-defined unsigned wraparound make the noise the same on every run. Bits
    // 16 to 23 are used since the low bits of such a generator repeat quickly.
    state = state * 1103515245u + 12345u;
    noise += static_cast<char>((state >> 16) & 0xFF);
    if (i % 5000 == 0) noise += "\nhttp://n/\t1\n";
  }
  // A good line goes in at i = 0, 5000, ... 95000, which makes 20. The noise may happen to form
  // entries too, hence "at least".
  EXPECT_GE(ReadBack(noise).size(), 20u);
}

TEST_F(MetaFileTest, MissingFileLeavesRegistryAlone) {
  MetaRegistry registry;
  registry.Append("http://kept/", 3, std::nullopt);
  ReadMetaFile((dir / "absent").string(), registry, nullptr);
  ReadMetaFile(dir.string(), registry, nullptr);  // a directory reads as nothing
  // The entry added beforehand shows that a failed read neither clears the registry nor adds to
  // it.
  EXPECT_EQ(registry.size(), 1u);
}

TEST_F(MetaFileTest, ReadingNamesEveryEntryInOrder) {
  WriteFile(metaFile, "http://a/\t1\nhttp://b/\t2\n");
  MetaRegistry registry;
  std::vector<size_t> sizesSeen;
  ShortNamer namer = [&](std::string_view url, const MetaRegistry& r) {
    sizesSeen.push_back(r.size());
    return std::optional<std::string>(std::string(url.substr(7, 1)) + ".htm");
  };
  ReadMetaFile(metaFile, registry, namer);
  // The namer runs before its entry is appended, so it sees just the earlier entries: 0 for the
  // first, 1 for the second. A namer that looks for taken names depends on this.
  EXPECT_EQ(sizesSeen, (std::vector<size_t>{0, 1}));
  ASSERT_EQ(registry.size(), 2u);
  ASSERT_NE(registry[1].localName, nullptr);
  EXPECT_EQ(*registry[1].localName, "b.htm");
  // The stored name is "a.htm"; the lookup ignores case, as FAT names do.
  EXPECT_TRUE(registry.ShortNameTaken("A.HTM"));
}

TEST(FormatMetaFile, HeaderAndOneLinePerEntry) {
  MetaRegistry registry;
  EXPECT_EQ(FormatMetaFile(registry), kHeader);
  registry.Append("http://a/", 784111777, std::nullopt);
  registry.Append("http://h:8080/x?y", 0, "X.HTM");
  registry.Append("http://a/", 5, std::nullopt);
  // A date of 0 is written as "#", the local name X.HTM is not written at all, and the repeated
  // URL keeps its own line.
  EXPECT_EQ(FormatMetaFile(registry), kHeader + "http://a/\t784111777\r\nhttp://h:8080/x?y\t#\r\nhttp://a/\t5\r\n");
}

TEST_F(MetaFileTest, WriteAndReadBackRoundTrip) {
  WriteFile(metaFile, kHeader + "http://a/\t0\nhttp://b/\tabc\nhttp://c/\t12abc\n  http://a/\t784111777");
  MetaRegistry registry;
  ReadMetaFile(metaFile, registry, nullptr);
  std::ostringstream out;
  SaveMetaFile(metaFile, registry, false, out);
  EXPECT_EQ(out.str(), "");
  std::string written = ReadFile(metaFile);
  // Saving normalizes what was read: "0" and "abc" both come back as "#", "12abc" as 12, and the
  // leading blanks and bare newlines are gone.
  EXPECT_EQ(written, kHeader + "http://a/\t#\r\nhttp://b/\t#\r\nhttp://c/\t12\r\nhttp://a/\t784111777\r\n");
  MetaRegistry again;
  ReadMetaFile(metaFile, again, nullptr);
  EXPECT_EQ(Entries(again), Entries(registry));
}

// A followed redirect is a third field; readers that know two fields read
// the same URL and date from such a line.
TEST_F(MetaFileTest, RedirectTargetIsAThirdField) {
  MetaRegistry registry;
  registry.Append("http://h/old", 0, std::nullopt).redirectTarget = "https://h:8443/new";
  registry.Append("http://h/dated", 7, std::nullopt).redirectTarget = "http://h/x";
  registry.Append("http://h/plain", 5, std::nullopt);
  // One too long for a line of 2047 characters is not written.
  const std::string longUrl = "http://h/" + std::string(1010, 'u');
  // 1019 characters of URL, two tabs, "#" and 1029 of target make 2051, over the limit of 2047.
  // The entry is still written, without its target.
  registry.Append(longUrl, 0, std::nullopt).redirectTarget = "http://h/" + std::string(1020, 't');
  const std::string text = FormatMetaFile(registry);
  EXPECT_EQ(text, kHeader + "http://h/old\t#\thttps://h:8443/new\r\nhttp://h/dated\t7\thttp://h/x\r\n" +
                      "http://h/plain\t5\r\n" + longUrl + "\t#\r\n");
  EXPECT_EQ(ReadBack(text), Entries(registry));
  // A third field that is no URL is dropped, but its entry is kept with an empty target.
  WriteFile(metaFile, text + "http://h/odd\t#\tnot-a-url\r\n");
  MetaRegistry again;
  ReadMetaFile(metaFile, again, nullptr);
  ASSERT_EQ(again.size(), 5u);
  EXPECT_EQ(again[0].redirectTarget, "https://h:8443/new");
  EXPECT_EQ(again[1].redirectTarget, "http://h/x");
  EXPECT_EQ(again[2].redirectTarget, "");
  EXPECT_EQ(again[3].redirectTarget, "");
  EXPECT_EQ(again[4].redirectTarget, "");
}

TEST_F(MetaFileTest, SaveReplacesOldFileAndLeavesNothingElse) {
  WriteFile(metaFile, "old content\n");
  MetaRegistry registry;
  registry.Append("http://a/", 7, std::nullopt);
  std::ostringstream out;
  SaveMetaFile(metaFile, registry, false, out);
  EXPECT_EQ(out.str(), "");
  EXPECT_EQ(ReadFile(metaFile), FormatMetaFile(registry));
  EXPECT_EQ(DirNames(), std::vector<std::string>{"Meta.Dat"});
  registry.Append("http://b/", 8, std::nullopt);
  SaveMetaFile(metaFile, registry, false, out, /*durable=*/true);  // the last save of a run
  EXPECT_EQ(out.str(), "");
  EXPECT_EQ(ReadFile(metaFile), FormatMetaFile(registry));
  EXPECT_EQ(DirNames(), std::vector<std::string>{"Meta.Dat"});
  // umask can be read only by setting it, so it is set to 0 and put back at once.
  mode_t mask = umask(0);
  umask(mask);
  struct stat info;
  ASSERT_EQ(stat(metaFile.c_str(), &info), 0);
  // The replacement must get the permissions of an ordinarily created file; one made by mkstemp
  // would have 0600.
  EXPECT_EQ(info.st_mode & 0777, 0666 & ~mask);
}

// A save in the course of a run that would write what the file holds leaves
// the file alone (the same file, not a copy); the last save of a run always
// writes it. A change that keeps the size is no such case.
TEST_F(MetaFileTest, SaveOfWhatTheFileHoldsLeavesItAlone) {
  MetaRegistry registry;
  registry.Append("http://a/", 7, std::nullopt);
  registry.Append("http://b/", 0, std::nullopt).redirectTarget = "http://c/";
  std::ostringstream out;
  SaveMetaFile(metaFile, registry, false, out, /*durable=*/true);
  const std::string other = (dir / "same-file").string();
  // The second hard link tells the cases apart: an untouched file keeps a link count of 2, while a
  // new file renamed into place has 1.
  ASSERT_EQ(link(metaFile.c_str(), other.c_str()), 0);
  auto links = [&] {
    struct stat info {};
    // A failed stat gives 0, which none of the expectations accepts.
    return stat(metaFile.c_str(), &info) == 0 ? info.st_nlink : 0;
  };
  SaveMetaFile(metaFile, registry, false, out);
  EXPECT_EQ(links(), 2u);
  // From 7 to 8 the file's size stays equal, so comparing sizes alone would miss the change.
  registry[0].lastModified = 8;
  SaveMetaFile(metaFile, registry, false, out);
  EXPECT_EQ(links(), 1u);
  EXPECT_EQ(ReadFile(metaFile), FormatMetaFile(registry));
  // `other` still names the replaced file, and link() fails on an existing name.
  ASSERT_EQ(unlink(other.c_str()), 0);
  ASSERT_EQ(link(metaFile.c_str(), other.c_str()), 0);
  SaveMetaFile(metaFile, registry, false, out, /*durable=*/true);
  EXPECT_EQ(links(), 1u);
  EXPECT_EQ(ReadFile(metaFile), FormatMetaFile(registry));
  EXPECT_EQ(out.str(), "");
}

TEST_F(MetaFileTest, FirstSaveCreatesFile) {
  MetaRegistry registry;
  std::ostringstream out;
  SaveMetaFile(metaFile, registry, false, out);
  EXPECT_EQ(out.str(), "");
  EXPECT_EQ(ReadFile(metaFile), kHeader);
  EXPECT_EQ(DirNames(), std::vector<std::string>{"Meta.Dat"});
}

TEST_F(MetaFileTest, CheckOnlyWritesNothing) {
  WriteFile(metaFile, "unchanged");
  MetaRegistry registry;
  registry.Append("http://a/", 7, std::nullopt);
  std::ostringstream out;
  SaveMetaFile(metaFile, registry, true, out);
  EXPECT_EQ(ReadFile(metaFile), "unchanged");
  SaveMetaFile((dir / "new.dat").string(), registry, true, out);
  EXPECT_EQ(DirNames(), std::vector<std::string>{"Meta.Dat"});
  EXPECT_EQ(out.str(), "");
}

TEST_F(MetaFileTest, UnwritableDirectoryKeepsOldFile) {
  if (geteuid() == 0) GTEST_SKIP() << "root ignores directory permissions";
  WriteFile(metaFile, "old content\n");
  // The old file itself stays writable; what is refused is creating a new file beside it.
  ASSERT_EQ(chmod(dir.c_str(), 0555), 0);
  MetaRegistry registry;
  registry.Append("http://a/", 7, std::nullopt);
  std::ostringstream out;
  SaveMetaFile(metaFile, registry, false, out);
  EXPECT_EQ(out.str(), "! Couldn't create META file \"" + metaFile + "\"\n");
  EXPECT_EQ(ReadFile(metaFile), "old content\n");
  EXPECT_EQ(DirNames(), std::vector<std::string>{"Meta.Dat"});
}

TEST_F(MetaFileTest, MissingDirectoryIsReported) {
  std::string name = (dir / "none" / "Meta.Dat").string();
  std::ostringstream out;
  SaveMetaFile(name, MetaRegistry(), false, out);
  EXPECT_EQ(out.str(), "! Couldn't create META file \"" + name + "\"\n");
  EXPECT_TRUE(DirNames().empty());
}

TEST_F(MetaFileTest, TargetThatIsADirectoryIsReported) {
  // A regular file cannot be renamed over a directory, so the save must report failure and leave
  // no helper file.
  ASSERT_EQ(mkdir(metaFile.c_str(), 0700), 0);
  std::ostringstream out;
  SaveMetaFile(metaFile, MetaRegistry(), false, out);
  EXPECT_EQ(out.str(), "! Couldn't create META file \"" + metaFile + "\"\n");
  EXPECT_EQ(DirNames(), std::vector<std::string>{"Meta.Dat"});
}

TEST_F(MetaFileTest, ForeignFileAtBackupNameIsLeftAlone) {
  WriteFile(metaFile, "old\n");
  WriteFile((dir / "Meta.BaK").string(), "not ours\n");
  MetaRegistry registry;
  std::ostringstream out;
  SaveMetaFile(metaFile, registry, false, out);
  EXPECT_EQ(ReadFile(metaFile), kHeader);
  EXPECT_EQ(ReadFile((dir / "Meta.BaK").string()), "not ours\n");
}

TEST_F(MetaFileTest, MetaFileNamedLikeItsBackupSurvivesSave) {
  std::string name = (dir / "meta.BaK").string();
  // Here the backup name is the file's own name, so moving or deleting anything at that name would
  // hit the META file itself.
  ASSERT_EQ(MetaBackupName(name), name);
  WriteFile(name, "old\n");
  MetaRegistry registry;
  registry.Append("http://a/", 1, std::nullopt);
  std::ostringstream out;
  SaveMetaFile(name, registry, false, out);
  EXPECT_EQ(ReadFile(name), FormatMetaFile(registry));
}

TEST(MetaBackupName, LastDotOfWholePath) {
  // The last dot counts even when it is in a directory name: "/srv/grab.old/meta" loses everything
  // from ".old" on.
  const std::pair<std::string, std::string> cases[] = {
      {"Meta.Dat", "Meta.BaK"},
      {"/srv/grab/Meta.Dat", "/srv/grab/Meta.BaK"},
      {"meta", "meta.BaK"},
      {"/srv/grab/meta", "/srv/grab/meta.BaK"},
      {"/srv/grab.old/meta", "/srv/grab.BaK"},
      {"D:\\grab.old\\meta", "D:\\grab.BaK"},
      {"a.b.c", "a.b.BaK"},
      {"", ".BaK"},
  };
  for (const auto& [name, backup] : cases) EXPECT_EQ(MetaBackupName(name), backup) << name;
}

TEST_F(MetaFileTest, LargeRegistryRoundTrip) {
  MetaRegistry registry;
  // Every third entry has date 0 and so passes through "#"; the largest date, 784311776, fits
  // int32_t.
  for (int i = 0; i < 200000; ++i)
    registry.Append("http://h/doc" + std::to_string(i) + ".html", i % 3 == 0 ? 0 : 784111777 + i, std::nullopt);
  std::ostringstream out;
  SaveMetaFile(metaFile, registry, false, out);
  EXPECT_EQ(out.str(), "");
  MetaRegistry again;
  ReadMetaFile(metaFile, again, nullptr);
  EXPECT_EQ(Entries(again), Entries(registry));
}

}  // namespace
}  // namespace trawler
