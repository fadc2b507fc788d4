/*
 * Turns a document's turn into one ActionDocument and hands it to the change list, the log or a DO
 * command. RunDocumentActions builds that record once, so the log line and the command see the
 * same values. CommandFor picks the command, and a null result means that nothing is run.
 */
#include "driver/document_actions.h"

#include "base/kinds.h"
#include "base/legacy_texts.h"
#include "base/text.h"
#include "driver/actions.h"
#include "driver/startup.h"
#include "urls/url.h"

namespace trawler {
namespace {

ActionDocument ActionDocumentOf(const DocumentTurn& turn) {
  const Node& node = turn.node;
  return ActionDocument{
      .url = CanonicalUrlOf(node),
      .localFile = turn.localName,
      .lastModified = node.lastModified,
      .host = std::string(node.host),
      .depth = node.depth,
      .parentUrl = node.parent
                       ? CanonicalUrl(node.parent->scheme, node.parent->host, node.parent->path, node.parent->port)
                       : "Top",
      .path = std::string(node.path),
  };
}

}  // namespace

const std::optional<std::string>* CommandFor(const DoCommands& commands, uint8_t kind) {
  // Any other kind has no slot of its own and goes straight to DEF.
  const std::optional<std::string>* own = kind == KIND_TEXT    ? &commands.HTML
                                          : kind == KIND_IMAGE ? &commands.IMG
                                          : kind == KIND_AUDIO ? &commands.SND
                                                               : nullptr;
  // "NOTHING", in any letter case, ends the search instead of falling back: with IMG "nothing" and
  // DEF set, an image runs no command.
  if (own && *own) return EqualsNoCase(**own, "NOTHING") ? nullptr : own;
  return commands.DEF ? &commands.DEF : nullptr;
}

void RunDocumentActions(RunContext& ctx, const DocumentTurn& turn) {
  const Settings& s = ctx.settings;
  const Node& node = turn.node;
  const ActionDocument doc = ActionDocumentOf(turn);
  // Returns before the log and the DO command: in check-only mode the local name is empty, so
  // there is no file for them to work on.
  if (ctx.modes.checkOnly) {
    AppendLogLine(kChangeListName, "%u\n", doc);
    return;
  }
  if (s.LOGFILE && s.LOGFORMAT) AppendLogLine(*s.LOGFILE, *s.LOGFORMAT, doc);
  if (const std::optional<std::string>* command = CommandFor(s.DO, node.kind)) RunCommand(**command, doc, ctx.out);
}

}  // namespace trawler
