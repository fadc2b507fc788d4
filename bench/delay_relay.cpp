// A loopback TCP relay that makes a local server look far away.
//
//   delay_relay --listen PORT --to HOST:PORT [--rtt-ms N] [--jitter-ms J] [--seed S] [--port-file F]
//
// Listens on 127.0.0.1:PORT (0: any free port; its number is written to F) and
// opens one upstream connection to HOST:PORT for every client. Each chunk read
// from either side is delivered half a round trip later; a connection's first
// request bytes wait for the handshake a real network would cost (one round
// trip from the client's connect). With jitter, each chunk read from the
// server waits a further random 0..J ms, but no chunk overtakes an earlier one
// of its direction. An end of stream travels as a chunk of its own and becomes
// a shutdown(SHUT_WR) of the other side; a reset or any other error closes
// both sides at once. One thread, non-blocking sockets, epoll and a timerfd.
// Runs until SIGTERM or SIGINT; prints only errors.
#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <sys/epoll.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace {

using Nanos = int64_t;  // CLOCK_MONOTONIC time

constexpr size_t kReadBlock = 64 * 1024;
// A side is not read while its direction holds more than this, so that a fast
// sender cannot fill the relay's memory.
constexpr size_t kQueueLimit = 4 * 1024 * 1024;
constexpr Nanos kMillisecond = 1000 * 1000;

Nanos Now() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<Nanos>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

struct Settings {
  int listenPort = -1;
  std::string upstreamHost;
  std::string upstreamPort;
  Nanos rtt = 0;
  Nanos jitter = 0;
  uint64_t seed = 1;
  std::string portFile;
};

void Usage() {
  std::fprintf(stderr,
               "usage: delay_relay --listen PORT --to HOST:PORT [--rtt-ms N] [--jitter-ms J] [--seed S] "
               "[--port-file F]\n");
}

std::optional<int64_t> NonNegative(const char* text) {
  char* end = nullptr;
  errno = 0;
  const long long value = std::strtoll(text, &end, 10);
  if (errno != 0 || end == text || *end != '\0' || value < 0) return std::nullopt;
  return value;
}

std::optional<Settings> ParseArguments(int argc, char** argv) {
  Settings settings;
  for (int i = 1; i < argc; ++i) {
    const std::string name = argv[i];
    if (i + 1 >= argc) return std::nullopt;
    const char* value = argv[++i];
    if (name == "--to") {
      const std::string target = value;
      const size_t colon = target.rfind(':');
      if (colon == std::string::npos || colon == 0 || colon + 1 == target.size()) return std::nullopt;
      settings.upstreamHost = target.substr(0, colon);
      settings.upstreamPort = target.substr(colon + 1);
      continue;
    }
    if (name == "--port-file") {
      settings.portFile = value;
      continue;
    }
    const std::optional<int64_t> number = NonNegative(value);
    if (!number) return std::nullopt;
    if (name == "--listen" && *number <= 65535) {
      settings.listenPort = static_cast<int>(*number);
    } else if (name == "--rtt-ms") {
      settings.rtt = *number * kMillisecond;
    } else if (name == "--jitter-ms") {
      settings.jitter = *number * kMillisecond;
    } else if (name == "--seed") {
      settings.seed = static_cast<uint64_t>(*number);
    } else {
      return std::nullopt;
    }
  }
  if (settings.listenPort < 0 || settings.upstreamHost.empty()) return std::nullopt;
  return settings;
}

void SetNoDelay(int fd) {
  const int one = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

// Closes `fd` with a reset rather than an orderly end: a peer that broke off
// should look broken on the other side too.
void CloseWithReset(int fd) {
  const linger abort{1, 0};
  setsockopt(fd, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
  close(fd);
}

struct Chunk {
  Nanos due;
  std::string bytes;  // empty: the end of the stream
  size_t sent = 0;
};

// The bytes on their way from one socket to the other.
struct Direction {
  std::deque<Chunk> queue;
  size_t queuedBytes = 0;
  Nanos lastDue = 0;
  bool endRead = false;       // the source reached its end (or its read side was shut)
  bool endDelivered = false;  // the destination's write side is shut
};

struct Connection;

// Which socket of which connection an epoll event is about.
struct Endpoint {
  Connection* connection;
  bool upstream;
};

struct Connection {
  int client = -1;
  int server = -1;
  Nanos accepted = 0;
  bool connecting = true;  // the upstream connect is still under way
  bool clientReadable = false, clientWritable = false;
  bool serverReadable = false, serverWritable = false;
  bool failed = false;
  Direction toServer, toClient;
  Endpoint clientEnd{this, false}, serverEnd{this, true};

  bool Done() const { return failed || (toServer.endDelivered && toClient.endDelivered); }
};

class Relay {
 public:
  explicit Relay(const Settings& settings) : settings_(settings), random_(settings.seed) {}

  ~Relay() {
    for (auto& connection : connections_) Close(*connection);
    for (int fd : {listener_, epoll_, timer_, signals_})
      if (fd >= 0) close(fd);
  }

  bool Start() {
    if (!ResolveUpstream()) return false;
    sigset_t stopping;
    sigemptyset(&stopping);
    sigaddset(&stopping, SIGTERM);
    sigaddset(&stopping, SIGINT);
    sigprocmask(SIG_BLOCK, &stopping, nullptr);
    signal(SIGPIPE, SIG_IGN);
    signals_ = signalfd(-1, &stopping, SFD_NONBLOCK | SFD_CLOEXEC);
    epoll_ = epoll_create1(EPOLL_CLOEXEC);
    timer_ = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
    listener_ = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (signals_ < 0 || epoll_ < 0 || timer_ < 0 || listener_ < 0) return Fail("setting up", errno);
    const int one = 1;
    setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(settings_.listenPort));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
      return Fail("binding 127.0.0.1:" + std::to_string(settings_.listenPort), errno);
    if (listen(listener_, SOMAXCONN) != 0) return Fail("listening", errno);
    socklen_t length = sizeof address;
    getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    if (!settings_.portFile.empty() && !WritePortFile(ntohs(address.sin_port))) return false;
    Watch(listener_, &listener_, EPOLLIN);
    Watch(timer_, &timer_, EPOLLIN);
    Watch(signals_, &signals_, EPOLLIN);
    return true;
  }

  void Run() {
    epoll_event events[64];
    for (bool stopping = false; !stopping;) {
      ArmTimer();
      const int n = epoll_wait(epoll_, events, 64, -1);
      if (n < 0) {
        if (errno == EINTR) continue;
        Fail("waiting", errno);
        return;
      }
      for (int i = 0; i < n; ++i) {
        void* tag = events[i].data.ptr;
        if (tag == &signals_) {
          stopping = true;
        } else if (tag == &listener_) {
          AcceptAll();
        } else if (tag == &timer_) {
          uint64_t expirations;
          ssize_t ignored = read(timer_, &expirations, sizeof expirations);
          (void)ignored;
        } else {
          Note(*static_cast<Endpoint*>(tag), events[i].events);
        }
      }
      PumpAll();
    }
  }

 private:
  bool Fail(const std::string& what, int error) {
    std::fprintf(stderr, "delay_relay: %s: %s\n", what.c_str(), std::strerror(error));
    return false;
  }

  bool ResolveUpstream() {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const int status = getaddrinfo(settings_.upstreamHost.c_str(), settings_.upstreamPort.c_str(), &hints, &found);
    if (status != 0 || found == nullptr) {
      std::fprintf(stderr, "delay_relay: cannot resolve %s: %s\n", settings_.upstreamHost.c_str(),
                   gai_strerror(status));
      return false;
    }
    std::memcpy(&upstream_, found->ai_addr, found->ai_addrlen);
    upstreamLength_ = found->ai_addrlen;
    upstreamFamily_ = found->ai_family;
    freeaddrinfo(found);
    return true;
  }

  // Written under another name and renamed, so that a reader never sees half a number.
  bool WritePortFile(int port) {
    const std::string temporary = settings_.portFile + ".tmp";
    FILE* file = std::fopen(temporary.c_str(), "w");
    if (file == nullptr) return Fail("writing " + temporary, errno);
    std::fprintf(file, "%d\n", port);
    if (std::fclose(file) != 0) return Fail("writing " + temporary, errno);
    if (std::rename(temporary.c_str(), settings_.portFile.c_str()) != 0) return Fail("renaming " + temporary, errno);
    return true;
  }

  void Watch(int fd, void* tag, uint32_t events) {
    epoll_event event{};
    event.events = events;
    event.data.ptr = tag;
    epoll_ctl(epoll_, EPOLL_CTL_ADD, fd, &event);
  }

  void AcceptAll() {
    for (;;) {
      const int client = accept4(listener_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
      if (client < 0) {
        if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR && errno != ECONNABORTED)
          Fail("accepting", errno);
        if (errno == EINTR || errno == ECONNABORTED) continue;
        return;
      }
      const int server = socket(upstreamFamily_, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
      if (server < 0) {
        Fail("opening an upstream socket", errno);
        CloseWithReset(client);
        continue;
      }
      SetNoDelay(client);
      SetNoDelay(server);
      if (connect(server, reinterpret_cast<const sockaddr*>(&upstream_), upstreamLength_) != 0 &&
          errno != EINPROGRESS) {
        Fail("connecting to " + settings_.upstreamHost + ":" + settings_.upstreamPort, errno);
        close(server);
        CloseWithReset(client);
        continue;
      }
      auto connection = std::make_unique<Connection>();
      connection->client = client;
      connection->server = server;
      connection->accepted = Now();
      // Edge-triggered: readiness is remembered in the connection until a
      // read or write meets EAGAIN.
      Watch(client, &connection->clientEnd, EPOLLIN | EPOLLOUT | EPOLLRDHUP | EPOLLET);
      Watch(server, &connection->serverEnd, EPOLLIN | EPOLLOUT | EPOLLRDHUP | EPOLLET);
      connections_.push_back(std::move(connection));
    }
  }

  void Note(const Endpoint& end, uint32_t events) {
    Connection& c = *end.connection;
    const bool readable = events & (EPOLLIN | EPOLLRDHUP | EPOLLHUP | EPOLLERR);
    const bool writable = events & (EPOLLOUT | EPOLLHUP | EPOLLERR);
    if (end.upstream) {
      c.serverReadable |= readable;
      c.serverWritable |= writable;
    } else {
      c.clientReadable |= readable;
      c.clientWritable |= writable;
    }
  }

  void PumpAll() {
    const Nanos now = Now();
    for (auto& connection : connections_) Pump(*connection, now);
    for (size_t i = 0; i < connections_.size();) {
      if (connections_[i]->Done()) {
        Close(*connections_[i]);
        connections_[i] = std::move(connections_.back());
        connections_.pop_back();
      } else {
        ++i;
      }
    }
  }

  void Pump(Connection& c, Nanos now) {
    if (c.connecting && c.serverWritable) {
      int error = 0;
      socklen_t length = sizeof error;
      getsockopt(c.server, SOL_SOCKET, SO_ERROR, &error, &length);
      if (error != 0) {
        Fail("connecting to " + settings_.upstreamHost + ":" + settings_.upstreamPort, error);
        c.failed = true;
        return;
      }
      c.connecting = false;
    }
    // Delivering first makes room for the reads of a side held back by a full queue.
    if (!c.connecting && (!Deliver(c.toServer, c.server, c.serverWritable, now) ||
                          !Deliver(c.toClient, c.client, c.clientWritable, now))) {
      c.failed = true;
      return;
    }
    // The request bytes leave once the client's handshake would be over.
    const Nanos handshakeDone = c.accepted + settings_.rtt;
    if (!Receive(c.client, c.clientReadable, c.toServer, std::max(now, handshakeDone) + settings_.rtt / 2, false) ||
        !Receive(c.server, c.serverReadable, c.toClient, now + settings_.rtt / 2, true))
      c.failed = true;
  }

  Nanos Jitter() {
    if (settings_.jitter <= 0) return 0;
    return std::uniform_int_distribution<Nanos>(0, settings_.jitter)(random_);
  }

  // Reads what `fd` has into `direction`, each read a chunk due at `due` (plus
  // its jitter), or with the chunk before it when that is due later. False on
  // an error.
  bool Receive(int fd, bool& readable, Direction& direction, Nanos due, bool jittered) {
    while (readable && !direction.endRead && direction.queuedBytes <= kQueueLimit) {
      const ssize_t n = recv(fd, readBuffer_.data(), readBuffer_.size(), 0);
      if (n < 0) {
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
          readable = false;
          return true;
        }
        return false;
      }
      // A copy of the size read: a small chunk does not keep a whole block.
      std::string bytes(readBuffer_.data(), static_cast<size_t>(n));
      if (n == 0) direction.endRead = true;
      direction.lastDue = std::max(direction.lastDue, due + (jittered ? Jitter() : 0));
      direction.queuedBytes += bytes.size();
      direction.queue.push_back(Chunk{direction.lastDue, std::move(bytes)});
    }
    return true;
  }

  // Writes the chunks of `direction` that are due. False on an error.
  bool Deliver(Direction& direction, int fd, bool& writable, Nanos now) {
    while (!direction.queue.empty() && direction.queue.front().due <= now) {
      Chunk& chunk = direction.queue.front();
      if (chunk.bytes.empty()) {
        shutdown(fd, SHUT_WR);
        direction.endDelivered = true;
        direction.queue.pop_front();
        continue;
      }
      if (!writable) return true;
      const ssize_t n = send(fd, chunk.bytes.data() + chunk.sent, chunk.bytes.size() - chunk.sent, MSG_NOSIGNAL);
      if (n < 0) {
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
          writable = false;
          return true;
        }
        return false;
      }
      chunk.sent += static_cast<size_t>(n);
      direction.queuedBytes -= static_cast<size_t>(n);
      if (chunk.sent == chunk.bytes.size()) direction.queue.pop_front();
    }
    return true;
  }

  // The timer fires when the earliest chunk that could be written becomes due;
  // a destination that cannot take bytes wakes the loop by itself when it can.
  void ArmTimer() {
    Nanos earliest = 0;
    for (const auto& c : connections_) {
      if (c->connecting) continue;
      const std::pair<const Direction*, bool> directions[] = {{&c->toServer, c->serverWritable},
                                                              {&c->toClient, c->clientWritable}};
      for (const auto& [d, writable] : directions) {
        if (d->queue.empty() || (!writable && !d->queue.front().bytes.empty())) continue;
        const Nanos due = d->queue.front().due;
        if (earliest == 0 || due < earliest) earliest = due;
      }
    }
    itimerspec alarm{};
    if (earliest != 0) {
      // A zero time would disarm the timer: a time already past fires at once.
      earliest = std::max<Nanos>(earliest, 1);
      alarm.it_value.tv_sec = earliest / 1000000000;
      alarm.it_value.tv_nsec = earliest % 1000000000;
    }
    timerfd_settime(timer_, TFD_TIMER_ABSTIME, &alarm, nullptr);
  }

  void Close(Connection& c) {
    if (c.failed) {
      CloseWithReset(c.client);
      CloseWithReset(c.server);
    } else {
      close(c.client);
      close(c.server);
    }
  }

  Settings settings_;
  std::mt19937_64 random_;
  sockaddr_storage upstream_{};
  socklen_t upstreamLength_ = 0;
  int upstreamFamily_ = AF_INET;
  int listener_ = -1, epoll_ = -1, timer_ = -1, signals_ = -1;
  std::vector<std::unique_ptr<Connection>> connections_;
  std::vector<char> readBuffer_ = std::vector<char>(kReadBlock);
};

}  // namespace

int main(int argc, char** argv) {
  const std::optional<Settings> settings = ParseArguments(argc, argv);
  if (!settings) {
    Usage();
    return 2;
  }
  Relay relay(*settings);
  if (!relay.Start()) return 1;
  relay.Run();
  return 0;
}
