/*
 * Fills the set with repeating keys through many growths, then checks that lookups still give
 * first positions.
 */
#include "base/index_set.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace trawler {
namespace {

// Points at the vector, not its elements, so keys stay readable after push_back reallocates.
struct WordAt {
  const std::vector<std::string>* words;
  std::string_view operator()(uint32_t i) const { return (*words)[i]; }
};

TEST(IndexSet, FindsTheFirstPositionOfEachKeyThroughGrowth) {
  std::vector<std::string> words;
  IndexSet<std::string_view, WordAt, std::hash<std::string_view>> set{WordAt{&words}};
  EXPECT_FALSE(set.Find("absent"));
  for (int i = 0; i < 50000; ++i) {
    words.push_back("w" + std::to_string(i % 20000));  // every key three times (the last 10000 only twice)
    // The word must be stored first, since Insert reads its key by position.
    set.Insert(static_cast<uint32_t>(words.size() - 1));
  }
  for (int i = 0; i < 20000; ++i) EXPECT_EQ(set.Find("w" + std::to_string(i)), static_cast<uint32_t>(i)) << i;
  EXPECT_FALSE(set.Find("w20000"));
  set.clear();
  EXPECT_FALSE(set.Find("w1"));
}

}  // namespace
}  // namespace trawler
