/*
 * Turns the events of one fetch into text, choosing for each notice between the console, the error
 * stream and the error log. The event's fields change meaning with the notice: number is a port,
 * an errno value, a status or a count of seconds. The streams and the document are held by
 * reference, so they must outlive the object.
 */
#include "driver/fetch_texts.h"

#include <cstring>

#include "base/text.h"

namespace trawler {

// Calling an empty std::function throws, so without a log callback the text is dropped.
void FetchTexts::Log(std::string_view text) {
  if (logError_) logError_(text);
}

void FetchTexts::OnEvent(const FetchEvent& e) {
  const Node& doc = document_;
  // Each case returns and there is no default: a notice added without a case here would pass
  // silently.
  switch (e.notice) {
    case FetchNotice::kConnectFailed: out_ << "[Socket] Connect error!\n"; return;
    case FetchNotice::kTlsFailed: out_ << "! TLS connection to " << e.text << " failed: " << e.detail << "\n"; return;
    case FetchNotice::kTunnelRefused: out_ << "! Proxy refused CONNECT to " << e.text << ": " << e.detail << "\n"; return;
    case FetchNotice::kNoConnection: out_ << "! Couldn't connect to " << e.text << " - port " << e.number << "\n"; return;
    case FetchNotice::kSendFailed: out_ << "! Couldn't send request\n\n"; return;
    case FetchNotice::kConditional: out_ << "If-Modified-Since: " << e.text << "\r\n"; return;
    case FetchNotice::kReceiveError:
      err_ << "[Socket] Error on socket recv: " << std::strerror(static_cast<int>(e.number)) << "\n";
      return;
    case FetchNotice::kTimeout: out_ << "Timeout.\n"; return;
    case FetchNotice::kNoAnswer: out_ << "No answer.\n"; return;
    case FetchNotice::kUnknownHttp: out_ << "! Unknown HTTP\n\n"; return;
    case FetchNotice::kStatus: out_ << "Resp: " << e.text << "\n"; return;
    case FetchNotice::kNoHeaders: out_ << "No data?!\n\n"; return;
    case FetchNotice::kHeadersTooLarge: out_ << "! Header block too large\n"; return;
    case FetchNotice::kNotModified: out_ << "Not modified, skip.\n"; return;
    // This notice and kMoved go through Log alone, so neither shows on the streams here. For host
    // h and realm r the hint reads REALM h "r", ready to paste into the configuration.
    case FetchNotice::kAuthorizationFailed:
      return Log(Concat({"! Authorization failed: ", SchemeName(doc.scheme), "://", doc.host, doc.path,
                         "\nTry insert into your config file: REALM ", doc.host, " \"", e.text, "\" "}));
    case FetchNotice::kMoved:
      return Log(Concat({SchemeName(doc.scheme), "://", doc.host, doc.path, " is moved ",
                         e.number == 301 ? "permanently" : "temporarily", " to:\n", e.text, "\n"}));
    case FetchNotice::kAnnouncedOverLimit: out_ << "! MAXDL exceeded\n"; return;
    case FetchNotice::kCannotCreate: out_ << "! Couldn't create " << e.text << "\n"; return;
    // From here to kBodyEnded the texts begin with a newline because OnBodyProgress leaves its
    // line open.
    case FetchNotice::kWriteFailed: err_ << "\n! Couldn't write to file '" << e.text << "'"; return;
    case FetchNotice::kDecodedOverLimit: out_ << "\n! " << e.text << " exceeded\n"; return;
    case FetchNotice::kUndecodable: out_ << "\n! Couldn't decode the body (" << e.text << "\n"; return;
    case FetchNotice::kBodyCut: out_ << "\n! Couldn't read body\n\n"; return;
    case FetchNotice::kBodyEnded: out_ << '\n'; return;
    case FetchNotice::kClosedInstead:
      out_ << "The server was about to send the document,\nbut it closed the connection instead.\n\n";
      return;
    case FetchNotice::kStored: out_ << "Done.\n\n"; return;
    case FetchNotice::kDeadlinePassed:
      out_ << "! The document took longer than DEADLINE (" << e.number << " seconds)\n";
      return;
  }
}

// The carriage return makes each count overwrite the one before. An announced length of 0 counts
// as unknown: 500 of 2000 shows both numbers, 500 of 0 only "500 bytes".
void FetchTexts::OnBodyProgress(int64_t received, int64_t announced) {
  if (announced != 0)
    out_ << "\rLoaded " << received << " of " << announced << '.';
  else
    out_ << "\rLoaded " << received << " bytes.";
}

}  // namespace trawler
