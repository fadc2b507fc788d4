/*
 * Tests the reading of configurations from the bottom up: cutting text into logical lines,
 * expanding $(NAME) references, then whole configurations with directives, includes and messages,
 * and last the loader that reads from disk. The first two groups call ReadConfigLine and
 * ExpandLine directly. Many of the later tests give ConfigHarness a text under a file name and
 * compare the resulting settings and the exact text on the error stream. Line numbers in the
 * expected messages count logical lines within the file being read.
 */
#include "config/reader.h"

#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "config/line_reader.h"
#include "config/symbols.h"
#include "tests/config_harness.h"
#include "tests/process.h"

namespace trawler {
namespace {

using testing_support::ConfigHarness;

// ---- logical lines ----

struct LineCase {
  const char* label;
  std::string input;
  size_t bufferSize;
  std::vector<std::string> lines;  // every logical line up to the end of the input
};

class ReadConfigLineTest : public ::testing::TestWithParam<LineCase> {};

TEST_P(ReadConfigLineTest, CutsLogicalLines) {
  const LineCase& c = GetParam();
  LineCursor in{c.input};
  std::vector<std::string> lines;
  std::string line;
  bool atEnd = false;
  // The limit of 100 lines ends the test if ReadConfigLine never reports the end of the text.
  while (!atEnd && lines.size() < 100) {
    atEnd = ReadConfigLine(in, c.bufferSize, line);
    lines.push_back(line);
  }
  EXPECT_EQ(lines, c.lines);
}

// A buffer of 4 holds 3 characters: "abcdef" gives "abc", the d is dropped and "ef" is the next
// line. With a buffer of 3, "a  bcd" stores the a and one blank, drops the b and then trims the
// blank, leaving "a" and "cd". A text that ends in a line feed yields one more, empty line,
// because the end is seen only by the next read. The NUL case passes its length of 7, or the
// string would stop at the NUL.
INSTANTIATE_TEST_SUITE_P(
    Lexical, ReadConfigLineTest,
    ::testing::Values(LineCase{"empty input", "", 1023, {""}},
                      LineCase{"last line without line end", "a b", 1023, {"a b"}},
                      LineCase{"line end then end", "a\n", 1023, {"a", ""}},
                      LineCase{"blanks collapse", "   URL   word   ;c", 1023, {"URL word ;c"}},
                      LineCase{"tabs are blanks", "\t a\t\t b \t", 1023, {"a b"}},
                      LineCase{"CR LF and a lone CR", "a\r\nb\rc\r\n", 1023, {"a", "bc", ""}},
                      LineCase{"0x04 ends a line", "a\x04 b", 1023, {"a", "b"}},
                      LineCase{"full line drops one character", "abcdef", 4, {"abc", "ef"}},
                      LineCase{"exactly full line", "abc\nd", 4, {"abc", "d"}},
                      LineCase{"collapsed blank counts", "a  bcd", 3, {"a", "cd"}},
                      LineCase{"blank arriving at the limit is dropped", "ab  cd", 3, {"ab", "cd"}},
                      LineCase{"NUL ends the text", std::string("ab\0cd\nx", 7), 1023, {"ab", "x"}},
                      LineCase{"other white space is kept", "a\vb", 1023, {"a\vb"}}),
    [](const auto& info) {
      // Test names may hold only letters, digits and underscores and must differ within the suite,
      // so labels that differ only in punctuation would collide.
      std::string name;
      for (char ch : std::string(info.param.label)) name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
      return name;
    });

TEST(ReadConfigLine, SplitsLongPhysicalLine) {
  std::string physical;
  for (int i = 0; i < 1500; ++i) physical += char('a' + i % 26);
  LineCursor in{physical};
  std::string line;
  // 1022 characters are stored and one is dropped, so 1500 - 1023 = 477 remain for the second
  // call, which meets the end of the text.
  EXPECT_FALSE(ReadConfigLine(in, kConfigLineBuffer, line));
  EXPECT_EQ(line, physical.substr(0, 1022));
  EXPECT_TRUE(ReadConfigLine(in, kConfigLineBuffer, line));
  EXPECT_EQ(line, physical.substr(1023));  // the 1023rd character is lost
}

// ---- variable expansion ----

struct ExpandCase {
  std::string line;
  std::string expanded;
  std::string warnings;
};

class ExpandLineTest : public ::testing::TestWithParam<ExpandCase> {};

TEST_P(ExpandLineTest, Expands) {
  SymbolTable symbols;
  symbols.Add("X", "abc def");
  symbols.Add("V", "v");
  symbols.Add("NEST", "$(V)");
  std::ostringstream err;
  EXPECT_EQ(ExpandLine(GetParam().line, symbols, 12, err), GetParam().expanded);
  EXPECT_EQ(err.str(), GetParam().warnings);
}

// A reference needs $ and ( side by side, and its name ends at a closing parenthesis, a blank or
// the end of the line. An undefined name is written back with a closing parenthesis in place of
// whatever ended it: "$(FOO bar" becomes "$(FOO)bar" and loses the blank. $(x) is undefined
// although X exists, since names are case-sensitive.
INSTANTIATE_TEST_SUITE_P(
    References, ExpandLineTest,
    ::testing::Values(ExpandCase{"no reference $ ( )", "no reference $ ( )", ""},
                      ExpandCase{"a $(X) b", "a abc def b", ""},
                      ExpandCase{"$(V rest", "vrest", ""},  // the blank that ends the name is consumed
                      ExpandCase{"$(V)$(V)", "vv", ""},
                      ExpandCase{"$(NEST)", "$(V)", ""},  // values are not scanned again
                      ExpandCase{"x$(FOO)y", "x$(FOO)y", "Warning: Undefined variable $(FOO) [12]\n"},
                      ExpandCase{"$(FOO bar", "$(FOO)bar", "Warning: Undefined variable $(FOO) [12]\n"},
                      ExpandCase{"end $(FOO", "end $(FOO)", "Warning: Undefined variable $(FOO) [12]\n"},
                      ExpandCase{"$(x)", "$(x)", "Warning: Undefined variable $(x) [12]\n"}));

TEST(ExpandLine, CutsTo1023Characters) {
  SymbolTable symbols;
  symbols.Add("L", std::string(600, 'x'));
  std::ostringstream err;
  // The full result would have 1800 characters; the cut falls inside the second value, after 423
  // of its 600.
  std::string expanded = ExpandLine("$(L)$(L)$(L)", symbols, 1, err);
  EXPECT_EQ(expanded, std::string(1023, 'x'));
}

// ---- reading configurations ----

class ReaderTest : public ::testing::Test {
 protected:
  ConfigHarness h;
};

// The blanks collapse first, giving "LOG file a b ; comment". Trailing blanks are trimmed while
// the comment is still there, so cutting the comment leaves one blank at the end.
TEST_F(ReaderTest, LineReachesDispatchCollapsedAndWithoutComment) {
  EXPECT_EQ(h.ReadText("   LOG   file   a  \t b   ; comment\n"), ConfigStatus::kOk);
  EXPECT_EQ(h.settings.LOGFILE, "file");
  EXPECT_EQ(h.settings.LOGFORMAT, "a b ");  // the blank before the semicolon stays
  EXPECT_EQ(h.err.str(), "");
}

// The seven symbols from $(URL) to $(RFILE) stand for log placeholders such as %u, which stay in
// LOGFORMAT as text; $(LHOST) is the host name handed to the reader.
TEST_F(ReaderTest, PredefinedSymbols) {
  EXPECT_EQ(h.ReadText("LOG f $(OS)|$(__OS2__)|$(VER)|$(URL)$(LFILE)$(TIME)$(HOST)$(DEPTH)$(PARENT)$(RFILE)|"
                       "$(LHOST)\n$(UHTP)www.example.org/\n"),
            ConfigStatus::kOk);
  EXPECT_EQ(h.settings.LOGFORMAT, "OS/2|1|Trawler/2 1.5|%u%l%t%h%d%p%r|myhost");
  EXPECT_EQ(h.settings.URL, WordList{"http://www.example.org/"});
}

TEST_F(ReaderTest, LocalHostIsCutTo256Bytes) {
  Settings settings;
  std::ostringstream out, err;
  std::map<std::string, std::string> files{{"c", "LOG f $(LHOST)"}};
  ConfigReader reader(settings, {out, err}, testing_support::MemoryLoader(files), std::string(300, 'h'));
  EXPECT_EQ(reader.ReadConfig("c"), ConfigStatus::kOk);
  EXPECT_EQ(settings.LOGFORMAT, std::string(256, 'h'));
}

// Comments are cut before variables are expanded, so the first semicolon survives in the value. In
// the second line it comes to the front, and ReadFile skips the line without an unknown-keyword
// warning.
TEST_F(ReaderTest, SemicolonFromVariable) {
  EXPECT_EQ(h.ReadText("LOG f a$(SEM)b\n$(SEM)URL x\n"), ConfigStatus::kOk);
  EXPECT_EQ(h.settings.LOGFORMAT, "a;b");
  EXPECT_TRUE(h.settings.URL.empty());  // the dispatch sees ";URL x": no keyword
}

// X takes everything after the blank behind its name, inner blanks included, and Y without a value
// becomes "1". OSNAME begins with the predefined OS, yet both keep their own values, so names are
// compared whole.
TEST_F(ReaderTest, DefineValues) {
  EXPECT_EQ(h.ReadText("#define X abc def\n#define Y\n#define OSNAME mine\nLOG f $(X)|$(Y)|$(OSNAME)|$(OS)\n"),
            ConfigStatus::kOk);
  EXPECT_EQ(h.settings.LOGFORMAT, "abc def|1|mine|OS/2");
  EXPECT_EQ(h.err.str(), "");
}

TEST_F(ReaderTest, RedefinitionWarnsAndKeepsOldValue) {
  EXPECT_EQ(h.ReadText("#define X one\n#define X two\nLOG f $(X)\n"), ConfigStatus::kOk);
  EXPECT_EQ(h.err.str(), "Warning: Symbol X is already defined [2]\n");
  EXPECT_EQ(h.settings.LOGFORMAT, "one");
}

TEST_F(ReaderTest, DirectivesIgnoreCaseButNamesDoNot) {
  EXPECT_EQ(h.ReadText("#IFDEF OS\nURL a\n#ELSE\nURL b\n#EndIf\n#ifdef os\nURL c\n#endif\nURL $(os)\n"),
            ConfigStatus::kOk);
  EXPECT_EQ(h.settings.URL, (WordList{"a", "$(os)"}));
  EXPECT_EQ(h.err.str(), "Warning: Undefined variable $(os) [9]\n");
}

TEST_F(ReaderTest, SkippedLinesStillWarnAndAreIgnored) {
  EXPECT_EQ(h.ReadText("#ifdef NOPE\nURL $(UNDEF)\n#define D 1\n#endif\n#ifdef D\nURL d\n#endif\n"), ConfigStatus::kOk);
  EXPECT_TRUE(h.settings.URL.empty());  // neither the URL nor the #define was applied
  EXPECT_EQ(h.err.str(), "Warning: Undefined variable $(UNDEF) [2]\n");
}

TEST_F(ReaderTest, IfndefAndElse) {
  EXPECT_EQ(h.ReadText("#ifndef NOPE\nURL a\n#else\nURL b\n#endif\n#ifndef OS\nURL c\n#else\nURL d\n#endif\n"),
            ConfigStatus::kOk);
  EXPECT_EQ(h.settings.URL, (WordList{"a", "d"}));
}

// Level B is pushed as kInsideSkip, so its #else leaves the flag alone and its #endif keeps
// skipping on; URL 3 is therefore skipped too. Only the outer #else, on a kNotTaken level, turns
// reading on.
TEST_F(ReaderTest, ElseInsideSkippedLevelDoesNothing) {
  // A undefined: the inner #else is inside a skipped level, the outer one ends the skip.
  EXPECT_EQ(h.ReadText("#ifdef A\n#ifdef B\nURL 1\n#else\nURL 2\n#endif\nURL 3\n#else\nURL 4\n#endif\nURL 5\n"),
            ConfigStatus::kOk);
  EXPECT_EQ(h.settings.URL, (WordList{"4", "5"}));
}

TEST_F(ReaderTest, EightLevelsAreAccepted) {
  std::string text;
  for (int i = 0; i < 8; ++i) text += "#ifdef OS\n";
  text += "URL deep\n";
  for (int i = 0; i < 8; ++i) text += "#endif\n";
  EXPECT_EQ(h.ReadText(text), ConfigStatus::kOk);
  EXPECT_EQ(h.settings.URL, WordList{"deep"});
}

struct FatalCase {
  const char* label;
  std::string text;
  std::string message;
};

class ReaderFatalTest : public ::testing::TestWithParam<FatalCase> {};

// The line added after each text would set a URL if reading went on after the error.
TEST_P(ReaderFatalTest, EndsReadingAsFatal) {
  ConfigHarness h;
  EXPECT_EQ(h.ReadText(GetParam().text + "URL after\n"), ConfigStatus::kFatal);
  EXPECT_EQ(h.err.str(), GetParam().message);
  EXPECT_TRUE(h.settings.URL.empty());  // nothing after the fatal line is applied
}

INSTANTIATE_TEST_SUITE_P(
    Preprocessor, ReaderFatalTest,
    ::testing::Values(
        FatalCase{"NinthLevel",
                  ";c\n#ifdef A\n#ifdef A\n#ifdef A\n#ifdef A\n#ifdef A\n#ifdef A\n#ifdef A\n#ifdef A\n#ifndef A\n",
                  "! Too many nested #ifs at line 10"},
        FatalCase{"StrayEndif", "#endif\n", "! Missing #if at line 1\n"},
        FatalCase{"StrayElse", "\n#else\n", "! Missing #if at line 2\n"},
        FatalCase{"SecondElse", "#ifdef OS\n#else\n#else\n", "! Missing #if at line 3\n"},
        FatalCase{"EndifAfterBalancedLevels", "#ifdef OS\n#endif\n#endif\n", "! Missing #if at line 3\n"},
        FatalCase{"IncludeWithoutName", "INCLUDE\n", "! String required at line 1\n"},
        FatalCase{"MissingInclude", "INCLUDE nothere.trw\n", "! Couldn't open config file nothere.trw"}),
    [](const auto& info) { return std::string(info.param.label); });

TEST_F(ReaderTest, LineCountIncludesSplitAndCommentLines) {
  EXPECT_EQ(h.ReadText(std::string(1500, 'z') + "\n; comment\n\n#else\n"), ConfigStatus::kFatal);
  // the long line counts twice
  EXPECT_EQ(h.err.str(), "Warning: Unknown keyword \"" + std::string(1022, 'z') + "\" in main.trw [1]\n" +
                             "Warning: Unknown keyword \"" + std::string(477, 'z') + "\" in main.trw [2]\n" +
                             "! Missing #if at line 5\n");
}

// Symbols pass both ways: the included file uses OUTER, and the including file uses INNER
// afterwards. Words after the file name are ignored.
TEST_F(ReaderTest, IncludeSharesSymbols) {
  h.files["inc.trw"] = "#define INNER in\nLOG f $(OUTER)\n";
  EXPECT_EQ(h.ReadText("#define OUTER out\nINCLUDE inc.trw trailing words\nURL $(OUTER) $(INNER)\n"),
            ConfigStatus::kOk);
  EXPECT_EQ(h.settings.LOGFORMAT, "out");
  EXPECT_EQ(h.settings.URL, (WordList{"out", "in"}));
  EXPECT_EQ(h.err.str(), "");
}

TEST_F(ReaderTest, IncludedFileHasItsOwnLineCountAndSkipping) {
  h.files["inc.trw"] = "\n\n#define DUP 2\n";
  EXPECT_EQ(h.ReadText("#define DUP 1\nINCL inc.trw\n"), ConfigStatus::kOk);
  EXPECT_EQ(h.err.str(), "Warning: Symbol DUP is already defined [3]\n");
}

// Settings applied before the error are kept: "in" stays, while the rest of both files is unread.
TEST_F(ReaderTest, FatalErrorInIncludedFilePropagates) {
  h.files["inc.trw"] = "URL in\n#endif\nURL late\n";
  EXPECT_EQ(h.ReadText("INCLUDE inc.trw\nURL after\n"), ConfigStatus::kFatal);
  EXPECT_EQ(h.err.str(), "! Missing #if at line 2\n");
  EXPECT_EQ(h.settings.URL, WordList{"in"});
}

// main.trw is level 0 and l1 to l3 are levels 1 to 3. At level 3 the INCLUDE of l4 is passed over
// in silence and the file goes on with 3b.
TEST_F(ReaderTest, FourthIncludeIsIgnored) {
  h.files["l1"] = "URL 1\nINCLUDE l2\n";
  h.files["l2"] = "URL 2\nINCLUDE l3\n";
  h.files["l3"] = "URL 3\nINCLUDE l4\nURL 3b\n";
  h.files["l4"] = "URL 4\n";
  EXPECT_EQ(h.ReadText("INCLUDE l1\nURL 0\nREALM h \"r\" c\n"), ConfigStatus::kOk);
  EXPECT_EQ(h.settings.URL, (WordList{"1", "2", "3", "3b", "0"}));
  EXPECT_EQ(h.settings.realms.size(), 1u);  // the level is back to 0: REALM is allowed
  EXPECT_EQ(h.err.str(), "");
}

// At level -1 the include is refused with a message, yet reading goes on, as LOCALPATH shows.
// ReadConfig empties the symbol table at the end, so FROMDEFAULT is unknown to the next reading.
TEST_F(ReaderTest, DefaultFileRefusesIncludeAndKeepsItsSymbols) {
  h.files["default.trw"] = "#define FROMDEFAULT 1\nINCLUDE other.trw\nLOCALPATH grab\n";
  h.files["other.trw"] = "URL nope\n";
  EXPECT_EQ(h.Read("default.trw", -1), ConfigStatus::kOk);
  EXPECT_EQ(h.err.str(), "(2) ! \"Include\" couldn't be used in the default configuration file.\n");
  EXPECT_EQ(h.settings.LOCALPATH, "grab");
  EXPECT_TRUE(h.settings.URL.empty());

  h.err.str("");
  EXPECT_EQ(h.ReadText("#ifdef FROMDEFAULT\nURL seen\n#endif\n"), ConfigStatus::kOk);
  EXPECT_TRUE(h.settings.URL.empty());
}

// If the level opened by the default file were kept, the lone #endif would close it and the result
// would be kOk.
TEST_F(ReaderTest, UnclosedLevelDoesNotLeakIntoNextTopLevelReading) {
  h.files["default.trw"] = "#ifdef OS\n";
  EXPECT_EQ(h.Read("default.trw", -1), ConfigStatus::kOk);
  EXPECT_EQ(h.ReadText("#endif\n"), ConfigStatus::kFatal);  // a fresh, empty stack
}

TEST_F(ReaderTest, MissingFiles) {
  EXPECT_EQ(h.Read("default.trw", -1), ConfigStatus::kOk);
  EXPECT_EQ(h.err.str(), "");
  EXPECT_EQ(h.Read("named.trw", 0), ConfigStatus::kFatal);
  EXPECT_EQ(h.err.str(), "! Couldn't open config file named.trw");
}

TEST_F(ReaderTest, UnknownKeywordsWarnAndDirectivesAreIgnored) {
  EXPECT_EQ(h.ReadText("BOGUS 1\n#pragma x\n#\nURL a\n"), ConfigStatus::kOk);
  EXPECT_EQ(h.settings.URL, WordList{"a"});
  EXPECT_EQ(h.err.str(), "Warning: Unknown keyword \"BOGUS\" in main.trw [1]\n");
}

struct UnknownCase {
  const char* label;
  std::string text;
  std::string warnings;
};

class UnknownKeywordTest : public ::testing::TestWithParam<UnknownCase> {};

TEST_P(UnknownKeywordTest, WarnsOnlyForLinesThatNameNoKeyword) {
  ConfigHarness h;
  EXPECT_EQ(h.ReadText(GetParam().text), ConfigStatus::kOk);
  EXPECT_EQ(h.err.str(), GetParam().warnings);
}

// A keyword matches as a prefix, so ALLOWED and NOAPPLETS give no warning. The check runs on the
// expanded line: $(K) holding MAXDEEP passes, and BOGUS from a variable is reported by its
// expanded name. An undefined variable gives two warnings, because the reference stays in the line
// and is then taken for a keyword.
INSTANTIATE_TEST_SUITE_P(
    Lines, UnknownKeywordTest,
    ::testing::Values(
        UnknownCase{"misspelt", "URL a\nMAXDEPTH 3\n", "Warning: Unknown keyword \"MAXDEPTH\" in main.trw [2]\n"},
        UnknownCase{"shorter than a keyword", "REDIRECT 5", "Warning: Unknown keyword \"REDIRECT\" in main.trw [1]\n"},
        UnknownCase{"blanks and comment around", " \t bogus;URL x",
                    "Warning: Unknown keyword \"bogus\" in main.trw [1]\n"},
        UnknownCase{"keyword as a prefix", "ALLOWED x\nNOAPPLETS\n", ""},
        UnknownCase{"blank and comment lines", "\n \t\n; MAXDEPTH 3\n", ""},
        UnknownCase{"other directives", "#pragma x\n#\n# MAXDEPTH\n", ""},
        UnknownCase{"inside a false branch", "#ifdef NONE\nBOGUS\n#else\nURL a\n#endif\n", ""},
        UnknownCase{"inside a true branch", "#ifndef NONE\nBOGUS\n#endif\n",
                    "Warning: Unknown keyword \"BOGUS\" in main.trw [2]\n"},
        UnknownCase{"made a comment by a variable", "$(SEM)BOGUS\n", ""},
        UnknownCase{"keyword from a variable", "#define K MAXDEEP\n$(K) 3\n", ""},
        UnknownCase{"unknown word from a variable", "#define K BOGUS\n$(K) 3\n",
                    "Warning: Unknown keyword \"BOGUS\" in main.trw [2]\n"},
        UnknownCase{"undefined variable", "$(NONE) 3\n",
                    "Warning: Undefined variable $(NONE) [1]\nWarning: Unknown keyword \"$(NONE)\" in main.trw [1]\n"}),
    [](const auto& info) {
      std::string name;
      for (char ch : std::string(info.param.label)) name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
      return name;
    });

TEST_F(ReaderTest, UnknownKeywordNamesTheFileItStandsIn) {
  h.files["default.trw"] = "NICE 2\nDEPTH 3\n";
  h.files["inc.trw"] = "\nSPEED x\n";
  h.files[kStdInName] = "URL a\nINCLUDE inc.trw\nSTDIN\n";
  EXPECT_EQ(h.Read("default.trw", -1), ConfigStatus::kOk);
  EXPECT_EQ(h.Read(kStdInName), ConfigStatus::kOk);
  EXPECT_EQ(h.err.str(),
            "Warning: Unknown keyword \"DEPTH\" in default.trw [2]\n"
            "Warning: Unknown keyword \"SPEED\" in inc.trw [2]\n"
            "Warning: Unknown keyword \"STDIN\" in standard input [3]\n");
  EXPECT_EQ(h.settings.NICE, 2);  // the rest of each file is read as before
  EXPECT_EQ(h.settings.URL, WordList{"a"});
}

TEST_F(ReaderTest, HostileInputNeverCrashes) {
  std::string garbage;
  // The fixed seed gives the same bytes on each run, so a failure can be repeated.
  std::mt19937 random(7);
  for (int i = 0; i < 200000; ++i) garbage += static_cast<char>(random() & 0xFF);
  // The first input has its length of 36 spelled out because it contains NULs. The last opens nine
  // levels after nine empty lines, which ends as fatal.
  const std::vector<std::string> inputs = {
      std::string("URL a\0b\nLOCALPATH \0\n#define\0X\nURL c\0", 36),
      "URL " + std::string(100000, 'u') + "\n",
      std::string(100000, ' ') + std::string(100000, '$') + "(" + std::string(3000, '('),
      "INCLUDE main.trw\nURL again\n",
      garbage,
      std::string(9, '\n') +
          "#ifdef OS\n#ifdef OS\n#ifdef OS\n#ifdef OS\n#ifdef OS\n#ifdef OS\n#ifdef OS\n#ifdef "
          "OS\n#ifdef OS\n",
  };
  for (const std::string& input : inputs) {
    ConfigHarness local;
    if (local.ReadText(input) == ConfigStatus::kOk) continue;
    // A fatal end comes with its message, the last thing written.
    std::string written = local.err.str();
    // Some fatal messages end in a line feed and some do not; removing it lets rfind find the
    // start of the last message in either case.
    if (written.ends_with('\n')) written.pop_back();
    const size_t lastLine = written.rfind('\n') + 1;  // 0 when there is one line
    EXPECT_EQ(written.substr(lastLine, 1), "!") << local.err.str();
  }
}

// Level 3 reads its URL and then has its own INCLUDE ignored, which ends the recursion.
TEST_F(ReaderTest, SelfIncludeStopsAtLevelThree) {
  EXPECT_EQ(h.ReadText("URL x\nINCLUDE main.trw\n"), ConfigStatus::kOk);
  EXPECT_EQ(h.settings.URL.size(), 4u);  // levels 0 to 3
}

// ---- the disk loader ----

class DiskLoaderTest : public ::testing::Test {
 protected:
  // Must stay declared before dir, which is initialised from it; members are built in the order of
  // their declaration.
  testkit::TempDir tempDir;
  const std::filesystem::path dir = tempDir.path();
};

TEST_F(DiskLoaderTest, ReadsWholeFilesBinary) {
  std::string bytes(200000, 'a');
  bytes += "\r\n\0end";
  bytes.push_back('\0');
  // The temporary stream is destroyed at the end of the statement, which closes the file before
  // the loader opens it.
  std::ofstream(dir / "big.trw", std::ios::binary) << bytes;
  FileLoader loader = DiskLoader();
  EXPECT_EQ(loader((dir / "big.trw").string()), bytes);
  EXPECT_EQ(loader((dir / "missing.trw").string()), std::nullopt);
  EXPECT_EQ(loader(dir.string()), std::nullopt);  // a directory is not a configuration
}

TEST_F(DiskLoaderTest, ReadConfigFromDisk) {
  std::ofstream(dir / "list.txt", std::ios::binary) << "x\r\ny\r\n";
  // Both files use CR LF, but no URL may end in a carriage return. The @ word adds the entries of
  // the list file after "a".
  std::ofstream(dir / "main.trw", std::ios::binary) << "URL a @" << (dir / "list.txt").string() << "\r\n";
  Settings settings;
  std::ostringstream out, err;
  ConfigReader reader(settings, {out, err}, DiskLoader(), "host");
  EXPECT_EQ(reader.ReadConfig((dir / "main.trw").string()), ConfigStatus::kOk);
  EXPECT_EQ(settings.URL, (WordList{"a", "x", "y"}));
}

}  // namespace
}  // namespace trawler
