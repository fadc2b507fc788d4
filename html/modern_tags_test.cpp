#include "html/modern_tags.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/kinds.h"

namespace trawler {
namespace {

// name=value pairs as the tokenizer reads them ("name" alone: no value).
std::vector<std::string> Attributes(std::string_view tag) {
  std::vector<std::string> list;
  for (const TagAttribute& a : ParseTagAttributes(tag))
    list.push_back(std::string(a.name) +
                   (a.hasValue ? "=" + std::string(tag.substr(a.valueStart, a.valueEnd - a.valueStart)) : ""));
  return list;
}

TEST(ParseTagAttributes, QuotedUnquotedAndBareValues) {
  using List = std::vector<std::string>;
  const std::pair<std::string, List> cases[] = {
      {"img src=a.gif alt='x y' title=\"q'r\">", {"src=a.gif", "alt=x y", "title=q'r"}},
      {"a\thref = \"b.html\"\nchecked data-x=>", {"href=b.html", "checked", "data-x="}},
      {"link/ rel=icon href=/f.ico/>", {"rel=icon", "href=/f.ico/"}},
      {"x a=\"unclosed>", {"a=unclosed>"}},
      {"x =odd b>", {"=odd", "b"}},
      {"br>", {}},
      {"", {}},
  };
  for (const auto& [tag, expected] : cases) EXPECT_EQ(Attributes(tag), expected) << tag;
  EXPECT_EQ(TagName("IMG src=x>"), "IMG");
  EXPECT_EQ(TagName("br/>"), "br");
}

// "syntax role kind value" for each reference value of a tag.
std::vector<std::string> References(std::string_view tag, bool legacy = false) {
  std::vector<std::string> list;
  for (const ReferenceValue& v : FindModernReferences(tag, legacy)) {
    const char* syntax[] = {"url", "srcset", "refresh", "css"};
    const char* role[] = {"link", "requisite", "base"};
    list.push_back(std::string(syntax[static_cast<int>(v.syntax)]) + " " + role[static_cast<int>(v.role)] + " " +
                   std::to_string(v.tagKind) + " " + std::string(tag.substr(v.start, v.end - v.start)));
  }
  return list;
}

TEST(FindModernReferences, TodaysTagsAndTheirRoles) {
  using List = std::vector<std::string>;
  const std::string image = std::to_string(TAG_IMAGE), link = std::to_string(TAG_LINK),
                    sound = std::to_string(TAG_SOUND);
  const std::pair<std::string, List> cases[] = {
      {"link rel=\"stylesheet\" href=\"s.css\">", {"url requisite " + link + " s.css"}},
      // Icons are images, for NOIMG as for the site map.
      {"LINK REL='shortcut icon' HREF=f.ico>", {"url requisite " + image + " f.ico"}},
      {"link rel=apple-touch-icon href=t.png>", {"url requisite " + image + " t.png"}},
      {"link rel=\"icon preload\" href=p.png>", {"url requisite " + link + " p.png"}},
      {"link rel=next href=n.html>", {"url link " + link + " n.html"}},
      {"link rel=canonical href=c.html>", {"url link " + link + " c.html"}},
      {"script src=a.js>", {"url requisite " + link + " a.js"}},
      {"video src=v.mp4 poster=p.jpg>", {"url link " + sound + " v.mp4", "url requisite " + image + " p.jpg"}},
      {"source srcset=\"a.png 1x, b.png 2x\" src=c.ogg>",
       {"srcset requisite " + image + " a.png 1x, b.png 2x", "url link " + sound + " c.ogg"}},
      {"input type=IMAGE src=go.gif>", {"url requisite " + image + " go.gif"}},
      {"input type=text src=no.gif>", {}},
      {"meta http-equiv=Refresh content=\"5; url=x.html\">", {"refresh link " + link + " 5; url=x.html"}},
      {"meta name=description content=x>", {}},
      {"base href=\"http://h/d/\">", {"url base " + link + " http://h/d/"}},
      {"object data=o.svg>", {"url link " + link + " o.svg"}},
      {"div style=\"background:url(d.png)\">", {"css requisite " + link + " background:url(d.png)"}},
      {"iframe src=\"\">", {}},
      {"/link href=x.css>", {}},
      // The legacy table's tags, single quotes too.
      {"img src='a b.gif'>", {"url requisite " + image + " a b.gif"}},
      {"A HREF='x.html' class=y>", {"url link " + link + " x.html"}},
      {"body background=bg.gif>", {"url requisite " + std::to_string(TAG_BACKGROUND) + " bg.gif"}},
      {"bgsound src=s.wav>", {"url link " + sound + " s.wav"}},
  };
  for (const auto& [tag, expected] : cases) EXPECT_EQ(References(tag), expected) << tag;
  // Of a tag the legacy table reads, only srcset and style are ours.
  EXPECT_EQ(References("img src=a.gif srcset=\"b.gif 2x\" style=\"x:url(c.gif)\">", true),
            (List{"srcset requisite " + image + " b.gif 2x", "css requisite " + link + " x:url(c.gif)"}));
  for (const char* tag : {"LINK href=x>", "div STYLE='a'>", "p sTyLe=x>", "style>", "source>"})
    EXPECT_TRUE(MayHoldModernReferences(tag)) << tag;
  for (const char* tag : {"p title=yes>", "p>", "y>", "links>", "td styl=x>"})
    EXPECT_FALSE(MayHoldModernReferences(tag)) << tag;
  EXPECT_TRUE(OpensStyleBlock("STYLE type=text/css>"));
  EXPECT_FALSE(OpensStyleBlock("styles>"));
}

}  // namespace
}  // namespace trawler
