#include "driver/grabloop.h"
#include "driver/local_name.h"

#include <gtest/gtest.h>

namespace trawler {
namespace {

TEST(GrabLoop, HtmlByName) {
  struct Case {
    const char* name;
    bool html;
  } cases[] = {{"grabbed/h/index.html", true},
               {"grabbed/h/A.HTML", true},
               {"x.htmx", true},
               {"x.shtml", true},
               {"x.htm.bak", false},
               {"grabbed/h/noext", false},
               {"grabbed.d/h/file", false},
               {"x.ht", false},
               {"x.SHTM", true}};
  for (const Case& c : cases) EXPECT_EQ(IsHtmlByName(c.name), c.html) << c.name;
}

TEST(GrabLoop, FailureTextNamesTheFirstReference) {
  Node top;
  top.host = "h";
  top.path = "/";
  EXPECT_EQ(FailureText(top), "! Fail: http://h/\n\tfirst reference: [Top]");
  Node child;
  child.host = "g";
  child.path = "/x.html";
  child.port = 8080;
  child.parent = &top;
  EXPECT_EQ(FailureText(child), "! Fail: http://g/x.html\n\tfirst reference: http://h/");
}

}  // namespace
}  // namespace trawler
