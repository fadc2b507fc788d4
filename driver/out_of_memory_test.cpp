#include "driver/out_of_memory.h"

#include <gtest/gtest.h>

#include <sstream>

#include "tests/process.h"

namespace trawler {
namespace {

TEST(OutOfMemory, AMarkedRoutineNamesTheFailureAndItsStatus) {
  testkit::TempDir dir;
  std::ostringstream out, err;
  RunContext ctx{out, err};
  ctx.settings.METAFILE = dir / "Meta.Dat";
  ctx.exitStepInstalled = true;
  EXPECT_EQ(BlameOutOfMemoryOn(ctx, "ShortNameFor", 2, [] { return 7; }), 7);
  EXPECT_STREQ(ctx.outOfMemory.routine, "main");  // no failure: nothing marked
  EXPECT_THROW(BlameOutOfMemoryOn(ctx, "ShortNameFor", 2, []() -> int { throw std::bad_alloc(); }), std::bad_alloc);
  testing::internal::CaptureStderr();
  EXPECT_EQ(EndOutOfMemory(ctx), 2);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "!ShortNameFor Memory allocation error\n");
  EXPECT_TRUE(testkit::FileExists(dir / "Meta.Dat"));  // the exit step ran
}

TEST(OutOfMemory, AnyOtherFailureIsMains) {
  std::ostringstream out, err;
  RunContext ctx{out, err};
  testing::internal::CaptureStderr();
  EXPECT_EQ(EndOutOfMemory(ctx), 1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "!main Memory allocation error\n");
  EXPECT_EQ(out.str(), "");  // before the exit step is installed, nothing is saved
}

}  // namespace
}  // namespace trawler
