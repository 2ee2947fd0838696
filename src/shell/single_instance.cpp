/*
 * Keeps one instance per user and display, using an abstract-namespace Unix stream socket. acquire
 * binds and listens when the name is free. When the name is taken, forward connects, checks the
 * peer's uid, sends the launch as one JSON object with "args" and "cwd", half-closes, and waits
 * for the listener to close. A first instance then calls listen to add a GLib fd watch.
 * on_readable accepts each pending connection, reads and parses it on a detached thread, and posts
 * the result to the main loop, where on_launch_ runs.
 */
#include "shell/single_instance.h"
#include "core/json.h"

#include <fcntl.h>
#include <glib-unix.h>
#include <glib.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <nlohmann/json.hpp>
#include <thread>

namespace velk::shell {
namespace {

// Reading stops once at least 256 KiB has arrived. A longer message is cut off, fails to parse,
// and is delivered as an empty launch.
constexpr size_t kMaxMessage = 256 * 1024;

// sun_path[0] stays zero from value-initialisation, which marks the abstract namespace. The name
// follows it, cut to fit the array. `len` counts only the used bytes because abstract names are
// not NUL-terminated, and any extra bytes would become part of the name.
sockaddr_un address(const std::string& name, socklen_t* len) {
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  // Abstract namespace: leading NUL, no file left behind.
  size_t n = std::min(name.size(), sizeof(a.sun_path) - 1);
  std::memcpy(a.sun_path + 1, name.data(), n);
  *len = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + n);
  return a;
}

bool peer_is_us(int fd) {
  ucred cred{};
  socklen_t len = sizeof cred;
  // Any getsockopt failure counts as "not us".
  return getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0 && cred.uid == getuid();
}

// Reads until EOF, the size limit or the deadline.
std::string read_all(int fd, std::chrono::milliseconds limit) {
  std::string data;
  auto deadline = std::chrono::steady_clock::now() + limit;
  char buf[4096];
  while (data.size() < kMaxMessage) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
    ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) break;
    data.append(buf, static_cast<size_t>(n));
  }
  return data;
}

bool write_all(int fd, const std::string& s) {
  size_t off = 0;
  while (off < s.size()) {
    // MSG_NOSIGNAL stops a peer that has closed from raising SIGPIPE. EINTR is retried; any other
    // error, or a zero send, fails.
    ssize_t n = send(fd, s.data() + off, s.size() - off, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    off += static_cast<size_t>(n);
  }
  return true;
}

// Hands the launch to the running instance; false when it cannot be reached
// or is not ours.
bool forward(const std::string& name, const SecondLaunch& launch) {
  socklen_t len;
  sockaddr_un a = address(name, &len);
  // Between the first instance's bind and listen a connect is refused: retry briefly.
  for (int attempt = 0; attempt < 20; ++attempt) {
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    if (connect(fd, reinterpret_cast<sockaddr*>(&a), len) != 0) {
      int err = errno;
      close(fd);
      if (err != ECONNREFUSED) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      continue;
    }
    // A listener running under another uid is never sent the arguments.
    if (!peer_is_us(fd)) {
      close(fd);
      return false;
    }
    velk::Json msg{{"args", launch.args}, {"cwd", launch.cwd}};
    // The replace handler substitutes invalid UTF-8 in the arguments instead of letting dump
    // throw.
    bool ok = write_all(fd, msg.dump(-1, ' ', false, velk::Json::error_handler_t::replace));
    // Closing the write side gives the listener's read_all its EOF.
    shutdown(fd, SHUT_WR);
    // The running instance closes once it has read everything.
    if (ok) read_all(fd, std::chrono::milliseconds(1500));
    close(fd);
    // The result reflects only whether the write succeeded, not the listener's reply.
    return ok;
  }
  return false;
}

}  // namespace

// With uid 1000 and DISPLAY ":1.0" the name is identifier + ".1000.:1"; "localhost:10.0" keeps
// "localhost:10". With DISPLAY unset the name ends in ".".
std::string instance_name(const std::string& identifier) {
  std::string display;
  if (const char* d = std::getenv("DISPLAY")) display = d;
  // ":0" and ":0.0" are the same display.
  if (auto colon = display.rfind(':'); colon != std::string::npos) {
    if (auto dot = display.find('.', colon); dot != std::string::npos) display.resize(dot);
  }
  return identifier + "." + std::to_string(getuid()) + "." + display;
}

SingleInstance::Outcome SingleInstance::acquire(const std::string& name, const SecondLaunch& launch,
                                                SingleInstance* out) {
  // Non-blocking, so the accept loop in on_readable stops when no connection is waiting.
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return Outcome::Unguarded;
  socklen_t len;
  sockaddr_un a = address(name, &len);
  if (bind(fd, reinterpret_cast<sockaddr*>(&a), len) == 0 && ::listen(fd, 16) == 0) {
    // On success `out` takes the fd; listen still has to be called before launches are served.
    out->fd_ = fd;
    return Outcome::First;
  }
  // errno is saved before close can overwrite it. Only EADDRINUSE leads to forwarding.
  int err = errno;
  close(fd);
  if (err == EADDRINUSE && forward(name, launch)) return Outcome::Forwarded;
  return Outcome::Unguarded;
}

SingleInstance::~SingleInstance() {
  // The watch is removed before the fd is closed, so on_readable stops firing with this object.
  if (source_) g_source_remove(source_);
  if (fd_ >= 0) close(fd_);
}

// Only meaningful after acquire returned First, when fd_ is the listening socket.
void SingleInstance::listen(std::function<void(SecondLaunch)> on_launch) {
  on_launch_ = std::move(on_launch);
  source_ = g_unix_fd_add(fd_, G_IO_IN, reinterpret_cast<GUnixFDSourceFunc>(&SingleInstance::on_readable), this);
}

int SingleInstance::on_readable(int fd, unsigned, void* p) {
  auto* self = static_cast<SingleInstance*>(p);
  for (;;) {
    // Loops until accept4 fails, which on this non-blocking socket drains every waiting connection
    // on each wakeup.
    int client = accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) break;
    if (!peer_is_us(client)) {
      close(client);
      continue;
    }
    // The message is read off the main thread; the launch is then handled on it.
    std::thread([client, self] {
      SecondLaunch launch;
      // Parsed with exceptions off, so malformed input yields a non-object, and the launch stays
      // empty but is still posted.
      auto msg = velk::Json::parse(read_all(client, std::chrono::milliseconds(2000)), nullptr, false);
      close(client);
      if (msg.is_object()) {
        if (auto a = msg.find("args"); a != msg.end() && a->is_array()) {
          for (auto& v : *a) {
            if (v.is_string()) launch.args.push_back(v.get<std::string>());
          }
        }
        if (auto c = msg.find("cwd"); c != msg.end() && c->is_string()) launch.cwd = c->get<std::string>();
      }
      auto* data = new std::pair<SingleInstance*, SecondLaunch>(self, std::move(launch));
      // The idle source owns the pair; its destroy notify frees it whether or not the callback
      // ran.
      g_idle_add_full(
          G_PRIORITY_DEFAULT,
          [](gpointer d) -> gboolean {
            auto* pair = static_cast<std::pair<SingleInstance*, SecondLaunch>*>(d);
            if (pair->first->on_launch_) pair->first->on_launch_(std::move(pair->second));
            return G_SOURCE_REMOVE;
          },
          data, [](gpointer d) { delete static_cast<std::pair<SingleInstance*, SecondLaunch>*>(d); });
    }).detach();
  }
  // Keeps the watch installed for later launches.
  return G_SOURCE_CONTINUE;
}

}  // namespace velk::shell
