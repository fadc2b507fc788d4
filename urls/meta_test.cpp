#include "urls/meta.h"

#include <gtest/gtest.h>

namespace trawler {
namespace {

TEST(AddMeta, ConvertsDateText) {
  MetaRegistry registry;
  EXPECT_EQ(AddMeta(registry, "http://a/", "#", nullptr).lastModified, 0);
  EXPECT_EQ(AddMeta(registry, "http://b/", "Sun, 06 Nov 1994 08:49:37 GMT", nullptr).lastModified, 784111777);
  EXPECT_EQ(registry[1].localName, nullptr);
  EXPECT_EQ(registry.Find("http://b/"), &registry[1]);
}

}  // namespace
}  // namespace trawler
