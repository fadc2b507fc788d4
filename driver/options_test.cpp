#include "driver/options.h"

#include <gtest/gtest.h>

#include <utility>

namespace trawler {
namespace {

// Every setting distinct from its default and from its neighbours, so that a
// field taken from the wrong keyword shows.
Settings DistinctSettings() {
  Settings s;
  s.CHAM = 3;
  s.TIMC = 11;
  s.TIMP = 22;
  s.METAFILE = "Meta.Dat";
  s.ALL = true;
  s.I401 = true;
  s.PROXYAUTH = "cHJveHk6cHc=";
  s.MAXDL = 12345;
  s.SITELIST = {"site"};
  s.EXCL = {"excl"};
  s.ALLOW = {"allow*"};
  s.DENY = {"deny*"};
  s.TOP = {"top*"};
  s.MASK = {"*.mask"};
  s.EXTENSIONS = {"EXT"};
  s.REPL = "/prefix";
  return s;
}

TEST(Options, FetchOptionsTakeTheirKeywords) {
  const FetchOptions o = FetchOptionsFrom(DistinctSettings());
  EXPECT_EQ(o.userAgent, 3);
  EXPECT_EQ(o.connectTimeout, 11);
  EXPECT_EQ(o.readTimeout, 22);
  EXPECT_TRUE(o.hasMetaFile);
  EXPECT_TRUE(o.fetchAll);
  EXPECT_TRUE(o.unauthorizedIsUnchanged);
  EXPECT_EQ(o.proxyAuthorization, std::optional<std::string>("cHJveHk6cHc="));
  EXPECT_EQ(o.maxDownload, 12345);

  const FetchOptions defaults = FetchOptionsFrom(Settings{});
  EXPECT_FALSE(defaults.hasMetaFile);
  EXPECT_FALSE(defaults.proxyAuthorization);
  EXPECT_EQ(defaults.connectTimeout, 60);
  EXPECT_EQ(defaults.readTimeout, 60);
}

TEST(Options, ScanOptionsTakeTheirKeywords) {
  const ScanOptions o = ScanOptionsFrom(DistinctSettings());
  EXPECT_EQ(o.follow.sites, WordList{"site"});
  EXPECT_EQ(o.follow.excludedSites, WordList{"excl"});
  EXPECT_EQ(o.follow.allowed, WordList{"allow*"});
  EXPECT_EQ(o.follow.denied, WordList{"deny*"});
  EXPECT_EQ(o.follow.top, WordList{"top*"});
  EXPECT_EQ(o.follow.fileMasks, WordList{"*.mask"});
  EXPECT_EQ(o.follow.extensions, WordList{"EXT"});
  EXPECT_EQ(o.page.linkPrefix, std::optional<std::string>("/prefix"));
  EXPECT_FALSE(ScanOptionsFrom(Settings{}).page.linkPrefix);
}

// Each flag alone, so that two flags swapped between fields show.
TEST(Options, EachFlagSetsItsOwnField) {
  using RefusedField = bool RefusedKinds::*;
  using PageField = bool PageOptions::*;
  const RefusedField refusedFields[] = {&RefusedKinds::image, &RefusedKinds::audio, &RefusedKinds::binary,
                                        &RefusedKinds::application, &RefusedKinds::video};
  const PageField pageFields[] = {&PageOptions::noImages,    &PageOptions::noSounds,  &PageOptions::noApplets,
                                  &PageOptions::removeTags,  &PageOptions::fixSlash,  &PageOptions::relativeLinks,
                                  &PageOptions::backslashes, &PageOptions::shortNames};
  struct Case {
    const char* keyword;
    bool Settings::*flag;
    RefusedField refused;  // nullptr: none
    PageField page;        // nullptr: none
  };
  const Case cases[] = {
      {"NOIMG", &Settings::NOIMG, &RefusedKinds::image, &PageOptions::noImages},
      {"NOSND", &Settings::NOSND, &RefusedKinds::audio, &PageOptions::noSounds},
      {"NOAPPLET", &Settings::NOAPPLET, &RefusedKinds::binary, &PageOptions::noApplets},
      {"NOOTH", &Settings::NOOTH, &RefusedKinds::application, nullptr},
      {"NOVIDEO", &Settings::NOVIDEO, &RefusedKinds::video, nullptr},
      {"REMOVE", &Settings::REMOVE, nullptr, &PageOptions::removeTags},
      {"FIXSL", &Settings::FIXSL, nullptr, &PageOptions::fixSlash},
      {"CLIENT", &Settings::CLIENT, nullptr, &PageOptions::relativeLinks},
      {"SWSLASH", &Settings::SWSLASH, nullptr, &PageOptions::backslashes},
      {"FAT", &Settings::FAT, nullptr, &PageOptions::shortNames},
  };
  for (const Case& c : cases) {
    Settings s;
    s.*c.flag = true;
    const RefusedKinds refused = FetchOptionsFrom(s).refusedKinds;
    for (RefusedField f : refusedFields) EXPECT_EQ(refused.*f, f == c.refused) << c.keyword;
    const PageOptions page = ScanOptionsFrom(s).page;
    for (PageField f : pageFields) EXPECT_EQ(page.*f, f == c.page) << c.keyword;
  }
}

TEST(ConnectionsAllowed, AtLeastOneAndAtMostSixtyFour) {
  for (auto [configured, allowed] : {std::pair{-3, 1}, {0, 1}, {1, 1}, {8, 8}, {64, 64}, {1000, 64}}) {
    Settings s;
    s.CONNECTIONS = configured;
    EXPECT_EQ(ConnectionsAllowed(s), size_t(allowed)) << configured;
  }
}

}  // namespace
}  // namespace trawler
