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
ConfigStatus Words(KeywordContext& c, std::string_view argument) {
  AppendWords(c.settings.*List, argument, c.loader);
  return ConfigStatus::kOk;
}

ConfigStatus SiteList(KeywordContext& c, std::string_view argument) {
  AppendWords(c.settings.SITELIST, argument, c.loader);
  if (c.settings.siteListCount < std::numeric_limits<int32_t>::max()) ++c.settings.siteListCount;
  return ConfigStatus::kOk;
}

template <Text Settings::*Member>
ConfigStatus String(KeywordContext& c, std::string_view argument) {
  return ReadString(c.settings.*Member, argument, c.line, c.streams.err);
}

template <bool Settings::*... Flags>
ConfigStatus SetFlags(KeywordContext& c, std::string_view) {
  ((c.settings.*Flags = true), ...);
  return ConfigStatus::kOk;
}

template <int32_t Settings::*Member>
ConfigStatus Number(KeywordContext& c, std::string_view argument) {
  c.settings.*Member = ReadNumber(argument);
  return ConfigStatus::kOk;
}

template <int64_t Settings::*Member>
ConfigStatus Kilobytes(KeywordContext& c, std::string_view argument) {
  c.settings.*Member = KilobytesToBytes(ReadNumber64(argument));
  return ConfigStatus::kOk;
}

template <int32_t Settings::*Member>
ConfigStatus AtLeastTen(KeywordContext& c, std::string_view argument) {
  c.settings.*Member = std::max(10, ReadNumber(argument));
  return ConfigStatus::kOk;
}

ConfigStatus Nice(KeywordContext& c, std::string_view argument) {
  int32_t seconds = ReadNumber(argument);
  c.settings.NICE = seconds == 0 ? 10 : seconds;
  return ConfigStatus::kOk;
}

ConfigStatus Cham(KeywordContext& c, std::string_view argument) {
  int32_t index = ReadNumber(argument);
  c.settings.CHAM = index > 9 ? 0 : index;
  return ConfigStatus::kOk;
}

ConfigStatus Hup(KeywordContext& c, std::string_view argument) {
  // Capped before the multiplication, so it cannot overflow.
  c.settings.HUP = int64_t{std::min(600, ReadNumber(argument))} * 60;
  return ConfigStatus::kOk;
}

ConfigStatus Realm(KeywordContext& c, std::string_view argument) {
  AddRealm(c.settings.realms, argument, c.streams.err);
  return ConfigStatus::kOk;
}

ConfigStatus Include(KeywordContext& c, std::string_view argument) {
  return c.include ? c.include(argument) : ConfigStatus::kOk;
}

ConfigStatus Log(KeywordContext& c, std::string_view argument) {
  return ReadTwoStrings(c.settings.LOGFILE, c.settings.LOGFORMAT, argument, c.line, c.streams.err);
}

// "WARC file [megabytes]": the archive's name, and the size past which the
// next file begins (none: no limit).
ConfigStatus Warc(KeywordContext& c, std::string_view argument) {
  const ConfigStatus read = ReadString(c.settings.WARC, argument, c.line, c.streams.err);
  if (read == ConfigStatus::kFatal) return read;
  const std::string_view rest = SkipWhite(argument);
  c.settings.WARCMEGABYTES = ReadNumber(rest.substr(FirstWord(rest).size()));
  return read;
}

ConfigStatus Do(KeywordContext& c, std::string_view argument) {
  Text kind, command;
  if (ReadTwoStrings(kind, command, argument, c.line, c.streams.err) == ConfigStatus::kFatal)
    return ConfigStatus::kFatal;
  DoCommands& commands = c.settings.DO;
  Text* slot = EqualsNoCase(*kind, "DEF")    ? &commands.DEF
               : EqualsNoCase(*kind, "HTML") ? &commands.HTML
               : EqualsNoCase(*kind, "IMG")  ? &commands.IMG
               : EqualsNoCase(*kind, "SND")  ? &commands.SND
                                             : nullptr;
  if (!slot) {
    c.streams.out << "Unknown \"DO\" type: " << *kind << "\n";
    return ConfigStatus::kOk;
  }
  *slot = std::string(TrimTrailingWhite(*command));
  return ConfigStatus::kOk;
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
    // https: further trusted certificates (a PEM bundle), and no certificate check at all.
    Keyword{"CAFILE", String<&S::CAFILE>, nullptr},
    Keyword{"INSECURE", SetFlags<&S::INSECURE>, nullptr},
    // How many redirects one document may take; 0: redirects are logged, not followed.
    Keyword{"REDIRECTS", Number<&S::REDIRECTS>, nullptr},
    // Today's markup: srcset, stylesheets, scripts, media, CSS; requisites fetched with their page.
    Keyword{"MODERN", SetFlags<&S::MODERN>, nullptr},
    // The longest one document may take, in seconds; 0: no limit.
    Keyword{"DEADLINE", Number<&S::DEADLINE>, nullptr},
    // Pages named as HTML asked with If-Modified-Since too; a 304 page is scanned from its copy.
    Keyword{"REVALIDATE", SetFlags<&S::REVALIDATE>, nullptr},
    // HTTP/1.1 with connections kept and reused per scheme, host and port.
    Keyword{"KEEPALIVE", SetFlags<&S::KEEPALIVE>, nullptr},
    // How many documents may be in flight at once; their results are handled in queue order.
    Keyword{"CONNECTIONS", Number<&S::CONNECTIONS>, nullptr},
    // robots.txt as RFC 9309 reads it.
    Keyword{"RFC9309", SetFlags<&S::RFC9309>, nullptr},
    // Accept-Encoding: gzip, deflate, br; the decoded body is stored.
    Keyword{"COMPRESS", SetFlags<&S::COMPRESS>, nullptr},
    // Why every URL met was followed or not, and what came of each document: JSON lines.
    Keyword{"REPORT", String<&S::REPORT>, nullptr},
    // The exit status of a run that ended names the gravest kind of document failure.
    Keyword{"FAILSTATUS", SetFlags<&S::FAILSTATUS>, nullptr},
    // On a terminal, one status line rewritten in place for the per-document lines.
    Keyword{"PROGRESS", SetFlags<&S::PROGRESS>, nullptr},
    // A WARC 1.1 archive of every exchange as it happened.
    Keyword{"WARC", Warc, nullptr},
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

ConfigStatus DispatchKeyword(KeywordContext& context, const Keyword& keyword, std::string_view line) {
  if (keyword.refusedName && NotInDefault(context, keyword.refusedName)) return ConfigStatus::kOk;
  return keyword.handler(context, line.substr(keyword.text.size()));
}

}  // namespace trawler
