#include "config/keywords.h"

#include <algorithm>
#include <array>
#include <limits>

#include "base/text.h"
#include "config/arguments.h"
#include "config/realms.h"
#include "config/word_list.h"

namespace trawler {
namespace {

using Text = std::optional<std::string>;

template <WordList Settings::*List>
int Words(KeywordContext& c, std::string_view argument) {
  AppendWords(c.settings.*List, argument, c.loader);
  return 0;
}

int SiteList(KeywordContext& c, std::string_view argument) {
  AppendWords(c.settings.SITELIST, argument, c.loader);
  if (c.settings.siteListCount < std::numeric_limits<int32_t>::max()) ++c.settings.siteListCount;
  return 0;
}

template <Text Settings::*Member>
int String(KeywordContext& c, std::string_view argument) {
  return ReadString(c.settings.*Member, argument, c.line, c.streams.err);
}

template <bool Settings::*... Flags>
int SetFlags(KeywordContext& c, std::string_view) {
  ((c.settings.*Flags = true), ...);
  return 0;
}

template <int32_t Settings::*Member>
int Number(KeywordContext& c, std::string_view argument) {
  c.settings.*Member = ReadNumber(argument);
  return 0;
}

template <int64_t Settings::*Member>
int Kilobytes(KeywordContext& c, std::string_view argument) {
  c.settings.*Member = KilobytesToBytes(ReadNumber64(argument));
  return 0;
}

template <int32_t Settings::*Member>
int AtLeastTen(KeywordContext& c, std::string_view argument) {
  c.settings.*Member = std::max(10, ReadNumber(argument));
  return 0;
}

int Nice(KeywordContext& c, std::string_view argument) {
  int32_t seconds = ReadNumber(argument);
  c.settings.NICE = seconds == 0 ? 10 : seconds;
  return 0;
}

int Cham(KeywordContext& c, std::string_view argument) {
  int32_t index = ReadNumber(argument);
  c.settings.CHAM = index > 9 ? 0 : index;
  return 0;
}

int Hup(KeywordContext& c, std::string_view argument) {
  // Capped before the multiplication, so it cannot overflow.
  c.settings.HUP = int64_t{std::min(600, ReadNumber(argument))} * 60;
  return 0;
}

int Realm(KeywordContext& c, std::string_view argument) {
  AddRealm(c.settings.realms, argument, c.streams.err);
  return 0;
}

int Include(KeywordContext& c, std::string_view argument) { return c.include ? c.include(argument) : 0; }

int Log(KeywordContext& c, std::string_view argument) {
  return ReadTwoStrings(c.settings.LOGFILE, c.settings.LOGFORMAT, argument, c.line, c.streams.err);
}

int Do(KeywordContext& c, std::string_view argument) {
  Text kind, command;
  if (int status = ReadTwoStrings(kind, command, argument, c.line, c.streams.err)) return status;
  DoCommands& commands = c.settings.DO;
  Text* slot = EqualsNoCase(*kind, "DEF")    ? &commands.DEF
               : EqualsNoCase(*kind, "HTML") ? &commands.HTML
               : EqualsNoCase(*kind, "IMG")  ? &commands.IMG
               : EqualsNoCase(*kind, "SND")  ? &commands.SND
                                             : nullptr;
  if (!slot) {
    c.streams.out << "Unknown \"DO\" type: " << *kind << "\n";
    return 0;
  }
  *slot = std::string(TrimTrailingWhite(*command));
  return 0;
}

using S = Settings;

constexpr std::array kKeywords = {
    Keyword{"URL", Words<&S::URL>, "URL"},
    Keyword{"LOCALPATH", String<&S::LOCALPATH>, nullptr},
    Keyword{"LOP", String<&S::LOCALPATH>, nullptr},
    Keyword{"EXTENSIONS", Words<&S::EXTENSIONS>, nullptr},
    Keyword{"EXT", Words<&S::EXTENSIONS>, nullptr},
    Keyword{"MAXDEEP", Number<&S::MAXDEEP>, nullptr},
    Keyword{"MDP", Number<&S::MAXDEEP>, nullptr},
    Keyword{"MAXTRIES", Number<&S::MAXTRIES>, nullptr},
    Keyword{"MTR", Number<&S::MAXTRIES>, nullptr},
    Keyword{"DEFAULTNAME", String<&S::DEFAULTNAME>, nullptr},
    Keyword{"DEF", String<&S::DEFAULTNAME>, nullptr},
    Keyword{"ALLOW", Words<&S::ALLOW>, "Allow"},
    Keyword{"EXCL", Words<&S::EXCL>, "Excl"},
    Keyword{"ALL", SetFlags<&S::ALL>, "All"},
    Keyword{"CHANGESITE", Number<&S::CHANGESITE>, "ChangeSite"},
    Keyword{"CHSIT", Number<&S::CHANGESITE>, "ChangeSite"},
    Keyword{"SITELIST", SiteList, "SiteList"},
    Keyword{"SLIST", SiteList, "SiteList"},
    Keyword{"PROXYAUTH", String<&S::PROXYAUTH>, nullptr},
    Keyword{"PROXY", String<&S::PROXY>, nullptr},
    Keyword{"PPORT", Number<&S::PPORT>, nullptr},
    Keyword{"REALM", Realm, "Realm"},
    Keyword{"OHTML", SetFlags<&S::NOIMG, &S::NOSND, &S::NOAPPLET, &S::NOOTH, &S::NOVIDEO>, nullptr},
    Keyword{"NOIMG", SetFlags<&S::NOIMG>, nullptr},
    Keyword{"NOSND", SetFlags<&S::NOSND>, nullptr},
    Keyword{"MAXDL", Kilobytes<&S::MAXDL>, nullptr},
    Keyword{"NICE", Nice, nullptr},
    Keyword{"NOAPPLET", SetFlags<&S::NOAPPLET>, nullptr},
    Keyword{"NOAPP", SetFlags<&S::NOAPPLET>, nullptr},
    Keyword{"MASK", Words<&S::MASK>, nullptr},
    Keyword{"CHAM", Cham, nullptr},
    Keyword{"DENY", Words<&S::DENY>, "Deny"},
    Keyword{"I401", SetFlags<&S::I401>, nullptr},
    Keyword{"ADD", Words<&S::ADD>, "Add"},
    Keyword{"TOP", Words<&S::TOP>, "Top"},
    Keyword{"INCLUDE", Include, "Include"},
    Keyword{"INCL", Include, "Include"},
    Keyword{"METAFILE", String<&S::METAFILE>, "Meta"},
    Keyword{"META", String<&S::METAFILE>, "Meta"},
    Keyword{"FAT", SetFlags<&S::FAT>, nullptr},
    Keyword{"REPL", String<&S::REPL>, nullptr},
    Keyword{"REMOVE", SetFlags<&S::REMOVE>, nullptr},
    Keyword{"CLIENT", SetFlags<&S::CLIENT>, nullptr},
    Keyword{"FIXSL", SetFlags<&S::FIXSL>, nullptr},
    Keyword{"SWSLASH", SetFlags<&S::SWSLASH>, nullptr},
    Keyword{"MAXFSIZE", Kilobytes<&S::MAXFSIZE>, nullptr},
    Keyword{"TIMC", AtLeastTen<&S::TIMC>, nullptr},
    Keyword{"TIMP", AtLeastTen<&S::TIMP>, nullptr},
    Keyword{"LOG", Log, nullptr},
    Keyword{"DO", Do, nullptr},
    Keyword{"MAP", SetFlags<&S::MAP>, nullptr},
    Keyword{"HUPF", String<&S::HUPF>, nullptr},
    Keyword{"NOOTH", SetFlags<&S::NOOTH>, nullptr},
    Keyword{"NOVIDEO", SetFlags<&S::NOVIDEO>, nullptr},
    Keyword{"ISO9660", SetFlags<&S::ISO9660, &S::FAT>, nullptr},
    Keyword{"HUP", Hup, nullptr},
    Keyword{"IRO", SetFlags<&S::IRO>, nullptr},
    // Pause after each request in milliseconds; takes the place of NICE.
    Keyword{"PAUSE", Number<&S::PAUSE>, nullptr},
};

}  // namespace

std::span<const Keyword> KeywordTable() { return kKeywords; }

const Keyword* FindKeyword(std::string_view line) {
  for (const Keyword& keyword : kKeywords)
    if (StartsWithNoCase(line, keyword.text)) return &keyword;
  return nullptr;
}

bool NotInDefault(const KeywordContext& context, std::string_view displayName) {
  if (!context.inDefaultFile) return false;
  context.streams.err << "(" << context.line << ") ! \"" << displayName
                      << "\" couldn't be used in the default configuration file.\n";
  return true;
}

int DispatchKeyword(KeywordContext& context, std::string_view line) {
  const Keyword* keyword = FindKeyword(line);
  if (!keyword) return 0;
  if (keyword->refusedName && NotInDefault(context, keyword->refusedName)) return 0;
  return keyword->handler(context, line.substr(keyword->text.size()));
}

}  // namespace trawler
