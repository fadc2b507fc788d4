#include "html/srcset.h"

#include <gtest/gtest.h>

#include <string>

namespace trawler {
namespace {

// The value with each candidate's URL in brackets, so that one string shows
// where every span starts and ends.
std::string Marked(std::string_view value) {
  std::string marked;
  size_t done = 0;
  for (const SrcsetCandidate& candidate : ParseSrcset(value)) {
    EXPECT_LE(done, candidate.start);
    EXPECT_LT(candidate.start, candidate.end);
    EXPECT_LE(candidate.end, value.size());
    marked.append(value.substr(done, candidate.start - done));
    marked.append("[").append(value.substr(candidate.start, candidate.end - candidate.start)).append("]");
    done = candidate.end;
  }
  return marked.append(value.substr(done));
}

TEST(ParseSrcsetTest, UrlSpans) {
  struct Case {
    const char* value;
    const char* marked;
  } cases[] = {
      {"a.png", "[a.png]"},
      {"a.png 1x, b.png 2x", "[a.png] 1x, [b.png] 2x"},
      {"a.png 100w,b.png 200w", "[a.png] 100w,[b.png] 200w"},
      {"a.png 1x , b.png", "[a.png] 1x , [b.png]"},
      {"a.png\t,b.png", "[a.png]\t,[b.png]"},
      // Commas inside the URL's run of non-white bytes belong to the URL.
      {"data:image/png;base64,iVBO= 1x, b.png 2x", "[data:image/png;base64,iVBO=] 1x, [b.png] 2x"},
      {"a,b.png 1x", "[a,b.png] 1x"},
      {"a.png,b.png 2x", "[a.png,b.png] 2x"},
      {"a(1,2).png 1x", "[a(1,2).png] 1x"},
      // Commas ending the run end the candidate; what follows is the next URL.
      {"a.png,", "[a.png],"},
      {"a.png, b.png", "[a.png], [b.png]"},
      {"a.png,,, b.png 2x", "[a.png],,, [b.png] 2x"},
      {"a(1, b).png", "[a(1], [b).png]"},
      // Commas and white space before a candidate are skipped.
      {",, a.png 1x,,b.png", ",, [a.png] 1x,,[b.png]"},
      {" , a.png", " , [a.png]"},
      // Without a comma, everything after the URL is descriptors.
      {"a.png 1x b.png 2x", "[a.png] 1x b.png 2x"},
      // A comma inside parentheses does not end the descriptors; parentheses
      // do not nest, and one that is never closed runs to the end.
      {"a.png f(a, b) 1x, b.png", "[a.png] f(a, b) 1x, [b.png]"},
      {"a.png ((x), b.png) 1x, c.png", "[a.png] ((x), [b.png)] 1x, [c.png]"},
      {"a.png )x, b.png", "[a.png] )x, [b.png]"},
      {"a.png (a, b.png 2x", "[a.png] (a, b.png 2x"},
      // White space is tab, LF, FF, CR and space; a vertical tab is not.
      {"\ta.png\n1x,\r\nb.png\f2x ", "\t[a.png]\n1x,\r\n[b.png]\f2x "},
      {"a.png\v1x, b.png", "[a.png\v1x], [b.png]"},
      // Character references are not decoded: "&#44;" is no comma.
      {"a.png&#44; b.png", "[a.png&#44;] b.png"},
      {"", ""},
      {" \t\n\r\f", " \t\n\r\f"},
      {",", ","},
      {" ,, , ", " ,, , "},
  };
  for (const Case& c : cases) EXPECT_EQ(Marked(c.value), c.marked) << c.value;
}

TEST(ParseSrcsetTest, ManyCandidatesInOnePass) {
  // A rescan per candidate would take minutes on this value.
  std::string value;
  for (int i = 0; i < 100000; ++i) value += "a.png 1x,b,, ";
  value += "c.png (";
  value.append(200000, ',');
  const auto candidates = ParseSrcset(value);
  ASSERT_EQ(candidates.size(), 200001u);
  EXPECT_EQ(value.substr(candidates[1].start, candidates[1].end - candidates[1].start), "b");
  EXPECT_EQ(value.substr(candidates.back().start, candidates.back().end - candidates.back().start), "c.png");
}

}  // namespace
}  // namespace trawler
