#include "tests/loopback_server.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <iostream>
#include <thread>

#include "tests/loopback_listener.h"
#include "tests/request_log.h"

namespace trawler::testkit {
namespace {

// No wait of the server thread sleeps longer than this, so a stop is seen soon.
constexpr int kSliceMilliseconds = 200;
// How long a client may take to send its request head.
constexpr int kRequestMilliseconds = 5000;

enum class Event { kReady, kTimedOut, kStopping };

bool HasRequestEnd(const std::string& bytes) {
  return bytes.find("\r\n\r\n") != std::string::npos || bytes.find("\n\n") != std::string::npos;
}

// Closes normally. Unread request bytes would turn the close into a reset,
// so they are read and dropped first.
void CloseGracefully(int fd) {
  char chunk[4096];
  while (recv(fd, chunk, sizeof chunk, MSG_DONTWAIT) > 0) {
  }
  shutdown(fd, SHUT_WR);
  close(fd);
}

}  // namespace

ServerStep Send(std::string bytes) { return {ServerStep::kSend, std::move(bytes), 0}; }
ServerStep Sleep(int milliseconds) { return {ServerStep::kSleep, {}, milliseconds}; }
ServerStep Drip(std::string bytes, int milliseconds) { return {ServerStep::kDrip, std::move(bytes), milliseconds}; }
ServerStep Close() { return {ServerStep::kClose, {}, 0}; }
ServerStep Reset() { return {ServerStep::kReset, {}, 0}; }
ServerStep HoldOpen() { return {ServerStep::kHoldOpen, {}, 0}; }
ServerStep NextRequest() { return {ServerStep::kNextRequest, {}, 0}; }
ServerStep AwaitRelease() { return {ServerStep::kAwaitRelease, {}, 0}; }

std::string Answer(const std::string& statusLine, const std::vector<std::string>& headers, const std::string& body) {
  std::string answer = statusLine + "\r\n";
  for (const std::string& header : headers) answer += header + "\r\n";
  return answer + "\r\n" + body;
}

struct LoopbackServer::Impl {
  std::vector<Script> scripts;
  LoopbackListener listener;  // outlives `thread`, which is joined before it closes
  RequestLog log;
  // One byte for each Release(): readable while a release is owed.
  int releaseRead = -1;
  int releaseWrite = -1;
  std::thread thread;

  bool stopping() const { return listener.stopping(); }
  void Run();
  void Serve(int fd, const Script& script);

  // Waits up to `milliseconds` for `events` on `fd` (-1: only the stop).
  Event WaitFor(int fd, short events, int milliseconds);
  std::string ReadRequest(int fd);
  bool SendAll(int fd, const char* bytes, size_t size);
  void HoldUntilClosed(int fd);
  // True once released; false when the server stops first.
  bool AwaitRelease();
};

Event LoopbackServer::Impl::WaitFor(int fd, short events, int milliseconds) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(std::max(milliseconds, 0));
  for (;;) {
    if (stopping()) return Event::kStopping;
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    pollfd entries[2] = {{listener.wakeFd(), POLLIN, 0}, {fd, events, 0}};
    const int ready =
        poll(entries, fd >= 0 ? 2 : 1, static_cast<int>(std::clamp<int64_t>(left, 0, kSliceMilliseconds)));
    if (ready < 0 && errno != EINTR) return Event::kStopping;
    if (entries[0].revents != 0 || stopping()) return Event::kStopping;
    if (ready > 0) return Event::kReady;
    if (Clock::now() >= deadline) return Event::kTimedOut;
  }
}

std::string LoopbackServer::Impl::ReadRequest(int fd) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(kRequestMilliseconds);
  std::string request;
  char chunk[4096];
  while (!HasRequestEnd(request)) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0 || WaitFor(fd, POLLIN, static_cast<int>(left)) != Event::kReady) break;
    const ssize_t received = recv(fd, chunk, sizeof chunk, 0);
    if (received < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
    if (received <= 0) break;
    request.append(chunk, static_cast<size_t>(received));
  }
  return request;
}

bool LoopbackServer::Impl::SendAll(int fd, const char* bytes, size_t size) {
  while (size > 0) {
    const ssize_t sent = send(fd, bytes, size, MSG_NOSIGNAL);
    if (sent > 0) {
      bytes += sent;
      size -= static_cast<size_t>(sent);
    } else if (sent < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) {
      if (WaitFor(fd, POLLOUT, kSliceMilliseconds) == Event::kStopping) return false;
    } else {
      return false;
    }
  }
  return true;
}

void LoopbackServer::Impl::HoldUntilClosed(int fd) {
  char chunk[4096];
  for (;;) {
    const Event event = WaitFor(fd, POLLIN, kSliceMilliseconds);
    if (event == Event::kStopping) return;
    if (event == Event::kTimedOut) continue;
    const ssize_t received = recv(fd, chunk, sizeof chunk, 0);
    if (received == 0) return;
    if (received < 0 && errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK) return;
  }
}

bool LoopbackServer::Impl::AwaitRelease() {
  for (;;) {
    const Event event = WaitFor(releaseRead, POLLIN, kSliceMilliseconds);
    if (event == Event::kStopping) return false;
    if (event == Event::kTimedOut) continue;
    char release;
    if (read(releaseRead, &release, 1) == 1) return true;
  }
}

void LoopbackServer::Impl::Serve(int fd, const Script& script) {
  log.Record(ReadRequest(fd));
  for (const ServerStep& step : script) {
    if (stopping()) break;
    if (step.kind == ServerStep::kSleep) {
      WaitFor(-1, 0, step.milliseconds);
      continue;
    }
    if (step.kind == ServerStep::kAwaitRelease) {
      if (!AwaitRelease()) break;
      continue;
    }
    if (fd < 0) continue;  // the connection was already closed by an earlier step
    switch (step.kind) {
      case ServerStep::kSend: SendAll(fd, step.bytes.data(), step.bytes.size()); break;
      case ServerStep::kDrip:
        for (char byte : step.bytes) {
          if (!SendAll(fd, &byte, 1)) break;
          if (WaitFor(-1, 0, step.milliseconds) == Event::kStopping) break;
        }
        break;
      case ServerStep::kClose:
        CloseGracefully(fd);
        fd = -1;
        break;
      case ServerStep::kReset: {
        const linger abort{1, 0};
        setsockopt(fd, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
        close(fd);
        fd = -1;
        break;
      }
      case ServerStep::kHoldOpen: HoldUntilClosed(fd); break;
      case ServerStep::kNextRequest: log.Record(ReadRequest(fd)); break;
      case ServerStep::kSleep:
      case ServerStep::kAwaitRelease: break;
    }
  }
  if (fd >= 0) CloseGracefully(fd);
}

void LoopbackServer::Impl::Run() {
  while (!stopping()) {
    if (WaitFor(listener.fd(), POLLIN, kSliceMilliseconds) != Event::kReady) continue;
    const int fd = accept4(listener.fd(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0) continue;
    const int index = log.CountConnection();
    static const Script kNothing;
    const Script& script =
        scripts.empty() ? kNothing : scripts[std::min<size_t>(static_cast<size_t>(index), scripts.size() - 1)];
    Serve(fd, script);
  }
}

LoopbackServer::LoopbackServer(std::vector<Script> scripts, bool ipv6) : impl_(std::make_unique<Impl>()) {
  impl_->scripts = std::move(scripts);
  int release[2];
  if (pipe2(release, O_CLOEXEC | O_NONBLOCK) != 0) {
    std::cerr << "LoopbackServer: no release pipe: " << std::strerror(errno) << "\n";
    return;
  }
  impl_->releaseRead = release[0];
  impl_->releaseWrite = release[1];
  if (!impl_->listener.Open(ipv6)) {
    std::cerr << "LoopbackServer: cannot listen on " << (ipv6 ? "::1" : "127.0.0.1") << ": " << std::strerror(errno)
              << "\n";
    return;
  }
  impl_->thread = std::thread([impl = impl_.get()] { impl->Run(); });
}

LoopbackServer::~LoopbackServer() {
  impl_->listener.Stop();
  if (impl_->thread.joinable()) impl_->thread.join();
  for (int fd : {impl_->releaseRead, impl_->releaseWrite})
    if (fd >= 0) close(fd);
}

int LoopbackServer::port() const { return impl_->listener.port(); }

std::vector<std::string> LoopbackServer::requests() const { return impl_->log.requests(); }

int LoopbackServer::connections() const { return impl_->log.connections(); }

void LoopbackServer::Release() {
  const char release = 1;
  [[maybe_unused]] const ssize_t written = write(impl_->releaseWrite, &release, 1);
}

}  // namespace trawler::testkit
