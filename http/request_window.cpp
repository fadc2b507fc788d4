#include "http/request_window.h"

#include <algorithm>

#include "base/limits.h"
#include "http/answer_extent.h"

namespace trawler {

void RequestWindow::Add(SentRequest sent, size_t position) {
  sent.position = position;
  sent_.push_back(std::move(sent));
}

std::optional<SentRequest> RequestWindow::Take(const Node& document) {
  for (auto it = sent_.begin(); it != sent_.end(); ++it) {
    if (it->document != &document) continue;
    SentRequest sent = std::move(*it);
    sent_.erase(it);
    return sent;
  }
  return std::nullopt;
}

void RequestWindow::DropBefore(size_t position) {
  while (!sent_.empty() && sent_.front().position < position) sent_.pop_front();
}

size_t RequestWindow::Unanswered() const {
  return static_cast<size_t>(std::count_if(sent_.begin(), sent_.end(), [](const SentRequest& s) { return !s.answered; }));
}

void RequestWindow::Tend(ConnectionPool* pool, size_t bytesBound) {
  // One answer may take a quarter of the bound; a larger one waits in its connection.
  const size_t answerLimit = std::max<size_t>(bytesBound / 4, kSocketBufferSize);
  size_t held = 0;
  for (SentRequest& sent : sent_) {
    if (!sent.conn) continue;
    if (!pool) {
      (void)sent.conn->Advance();
      continue;
    }
    if (sent.answered) {
      held += sent.conn->Buffered().size();
      continue;
    }
    if (held >= bytesBound) break;
    const size_t buffered = sent.conn->ReceiveAvailable(std::min(answerLimit, bytesBound - held));
    // Nothing new since the last look: the answer is no nearer its end.
    if (buffered == 0 || buffered == sent.measured) continue;
    sent.measured = buffered;
    const AnswerExtent extent = MeasureAnswer(sent.conn->Buffered(), sent.request.starts_with("HEAD "));
    if (extent.state != AnswerExtent::State::kComplete || extent.length != buffered) continue;
    std::unique_ptr<Connection> answer = sent.conn->TakeBuffered(extent.length);
    if (!answer) continue;
    pool->Keep(sent.place, std::move(sent.conn));
    sent.conn = std::move(answer);
    sent.answered = true;
    held += extent.length;
  }
}

}  // namespace trawler
