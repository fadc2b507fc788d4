// The Trawler program from its command line to the end of start-up.
#include <gtest/gtest.h>

#include "tests/meta_fixture.h"
#include "tests/process.h"
#include "tests/trawler_run.h"

namespace trawler::testkit {
namespace {

const std::string kBanner = "\nTrawler/2: The Command Line Grabber\tVersion 1.5\n\r\n\n";
const std::string kUsage =
    "Usage: Trawler <config> [switches]\nSwitches:\n\t-i -  ignore default configuration file\n"
    "\t-c<0|1> - don't grab, check only\n\t-o - continue mode\n";

TEST(Startup, UsageCases) {
  TempDir dir;
  // The list's element type is deduced from the first entry, so that one spells out its type and
  // the bare braces after it convert to it.
  for (std::vector<std::string> args : {std::vector<std::string>{}, {"a", "b"}, {"/home.cfg"}, {"my.cfg", "-s"}}) {
    ProcessResult r = RunTrawler({.dir = dir.path(), .args = args});
    EXPECT_EQ(r.exitStatus, 1);
    EXPECT_EQ(r.out, kBanner + kUsage);
  }
}

TEST(Startup, ConfigurationFaults) {
  struct Case {
    const char* config;
    const char* err;
    const char* outTail;
  } cases[] = {
      {"LOP x\nEXT HTM\n", "", "! You must define any URL\n\n"},
      {"#endif\n", "! Missing #if at line 1\n", ""},
      {"URL http://h/\n#ifdef A\n#else\n#else\n", "! Missing #if at line 4\n", ""},
      {"#ifdef A\n#ifdef A\n#ifdef A\n#ifdef A\n#ifdef A\n#ifdef A\n#ifdef A\n#ifdef A\n#ifdef A\n",
       "! Too many nested #ifs at line 9", ""},
      {"LOP\n", "! String required at line 1\n", ""},
      {"INCLUDE missing.trw\n", "! Couldn't open config file missing.trw", ""},
  };
  for (const Case& c : cases) {
    TempDir dir;
    WriteFile(dir / "t.trw", c.config);
    ProcessResult r = RunTrawler({.dir = dir.path(), .args = {"t.trw"}});
    EXPECT_EQ(r.exitStatus, 1) << c.config;
    EXPECT_EQ(r.err, c.err) << c.config;
    EXPECT_EQ(r.out, kBanner + c.outTail) << c.config;
  }
}

TEST(Startup, MissingNamedConfiguration) {
  TempDir dir;
  ProcessResult r = RunTrawler({.dir = dir.path(), .args = {"nothere.trw"}});
  EXPECT_EQ(r.exitStatus, 1);
  EXPECT_EQ(r.err, "! Couldn't open config file nothere.trw");
}

TEST(Startup, RunWithoutPassesWritesTheMetaFile) {
  TempDir dir;
  // Only the first word of LOCALPATH counts: the META file is read from out. ADD targets are
  // resolved against the start URL, so b.html becomes /a/b.html while /c/ replaces the whole path.
  // The start URL page.html has no base and leaves just a warning.
  WriteFile(dir / "t.trw",
            "LOCALPATH out dir\nURL http://example.test/a/ page.html\nMAXTRIES 0\nEXT HTM\n"
            "ADD b.html /c/\n");
  ProcessResult r = RunTrawler({.dir = dir.path(), .args = {"t.trw"}});
  EXPECT_EQ(r.exitStatus, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, kBanner + "! Warning: URL syntax error -> page.html\n" +
                       "\n\nGrab complete, total 0 bytes\n\nCreating a META file...Done.\n\n");
  EXPECT_EQ(
      ReadFile(dir / "out/Meta.Dat"),
      MetaFileText({"http://example.test/a/\t#", "http://example.test/a/b.html\t#", "http://example.test/c/\t#"}));
}

TEST(Startup, StartUrlsThatCannotBeFetchedAreNamed) {
  TempDir dir;
  // No MAXTRIES is needed: with no usable start URL the run ends by itself, still with status 0.
  WriteFile(dir / "t.trw", "URL ftp://h/x MAILTO:me@h page.html\nEXT HTM\n");
  ProcessResult r = RunTrawler({.dir = dir.path(), .args = {"t.trw"}});
  EXPECT_EQ(r.exitStatus, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, kBanner + "Warning: Start URL \"ftp://h/x\" cannot be fetched: unsupported scheme\n" +
                       "Warning: Start URL \"MAILTO:me@h\" cannot be fetched: unsupported scheme\n" +
                       "! Warning: URL syntax error -> page.html\n" +
                       "\n\nGrab complete, total 0 bytes\n\nCreating a META file...Done.\n\n");
}

TEST(Startup, DefaultFileRefusalsAndStandardInput) {
  TempDir dir;
  WriteFile(dir / "default.trw", "URL http://refused/\nLOCALPATH fromdefault\nSITELIST x\nINCLUDE y\n");
  ProcessResult r =
      RunTrawler({.dir = dir.path(), .args = {"-s"}, .stdinText = "URL http://h:8080/x\nMAXTRIES 0\nEXT HTM\n"});
  EXPECT_EQ(r.exitStatus, 0);
  EXPECT_EQ(r.err,
            "(1) ! \"URL\" couldn't be used in the default configuration file.\n"
            "(3) ! \"SiteList\" couldn't be used in the default configuration file.\n"
            "(4) ! \"Include\" couldn't be used in the default configuration file.\n");
  EXPECT_EQ(ReadFile(dir / "fromdefault/Meta.Dat"), MetaFileText({"http://h:8080/x\t#"}));

  // default.trw is still in the directory, so an empty standard error and a META file under
  // grabbed show that -i left it unread.
  ProcessResult skipped =
      RunTrawler({.dir = dir.path(), .args = {"-s", "-i"}, .stdinText = "URL http://h/\nMAXTRIES 0\nEXT HTM\n"});
  EXPECT_EQ(skipped.err, "");
  EXPECT_TRUE(FileExists(dir / "grabbed/Meta.Dat"));
}

TEST(Startup, ExistingMetaFileIsKeptAndExtended) {
  TempDir dir;
  WriteFile(dir / "t.trw", "URL http://h/new.html\nMAXTRIES 0\nEXT HTM\nMETA m.dat\n");
  // Each line tries one reading rule: leading blanks are dropped, a time of 0 comes back as #, and
  // a line with no tab and time is discarded. The new URL goes after the kept ones.
  WriteFile(dir / "m.dat", kMetaHeader + "  http://h/old.html\t784111777\nhttp://h/zero.html\t0\ngarbage\n");
  ProcessResult r = RunTrawler({.dir = dir.path(), .args = {"t.trw"}});
  EXPECT_EQ(r.exitStatus, 0);
  EXPECT_EQ(ReadFile(dir / "m.dat"),
            MetaFileText({"http://h/old.html\t784111777", "http://h/zero.html\t#", "http://h/new.html\t#"}));
  EXPECT_FALSE(FileExists(dir / "m.BaK"));
}

TEST(Startup, CheckOnlyModeLeavesTheMetaFileAlone) {
  TempDir dir;
  const std::string meta = MetaFileText({"http://h/old.html\t784111777"});
  WriteFile(dir / "t.trw", "URL http://h/new.html\nMAXTRIES 0\nEXT HTM\nMETA m.dat\n");
  WriteFile(dir / "m.dat", meta);
  // Written beforehand so that its absence afterwards proves a removal: check-only mode keeps the
  // META file's bytes but still deletes this file.
  WriteFile(dir / "trawl.chg", "old list");
  ProcessResult r = RunTrawler({.dir = dir.path(), .args = {"t.trw", "-c"}});
  EXPECT_EQ(r.exitStatus, 0);
  EXPECT_EQ(ReadFile(dir / "m.dat"), meta);
  EXPECT_FALSE(FileExists(dir / "trawl.chg"));
}

TEST(Startup, HostileConfigurationsEndCleanly) {
  std::string longLine(100 * 1024, 'x');
  std::string garbage;
  // Fixed bytes keep a failure repeatable. 7919 is 239 modulo 256, an odd step, so the values run
  // 0, 239, 222 and on through all 256 before they repeat.
  for (int i = 0; i < 4096; ++i) garbage += static_cast<char>((i * 7919) & 0xff);
  // The explicit length carries the first entry past its embedded NUL, where a plain literal would
  // end. The third entry includes itself.
  const std::string configs[] = {
      std::string("URL http://h/\0x\nMAXTRIES 0\n", 26),
      "URL http://h/\nMAXTRIES 0\n" + longLine + "\n",
      "URL http://h/\nMAXTRIES 0\nINCLUDE t.trw\n",
      garbage,
      "URL $(URL)$(URL)$(URL) http://h/\nMAXTRIES 0\nEXT @t.trw\n",
  };
  for (const std::string& config : configs) {
    TempDir dir;
    WriteFile(dir / "t.trw", config);
    ProcessResult r = RunTrawler({.dir = dir.path(), .args = {"t.trw"}});
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(r.termSignal, 0);
    // Whether such input is accepted or refused is left open; a hang, a death by signal or another
    // status fails.
    EXPECT_TRUE(r.exitStatus == 0 || r.exitStatus == 1) << r.exitStatus;
  }
}

TEST(Startup, HupfFileIsCreatedAtExit) {
  TempDir dir;
  WriteFile(dir / "t.trw", "URL http://h/\nMAXTRIES 0\nEXT HTM\nHUPF done.flag\n");
  // The old content gives the empty read below its meaning: an existing file must be emptied, not
  // just left in place.
  WriteFile(dir / "done.flag", "stale");
  ProcessResult r = RunTrawler({.dir = dir.path(), .args = {"t.trw"}});
  EXPECT_EQ(r.exitStatus, 0);
  EXPECT_TRUE(FileExists(dir / "done.flag"));
  EXPECT_EQ(ReadFile(dir / "done.flag"), "");
}

}  // namespace
}  // namespace trawler::testkit
