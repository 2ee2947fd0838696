#pragma once
// One running instance per user and display: an abstract Unix socket named
// from the identifier, the uid and the display. The first start listens on
// it; a later start hands over its arguments and folder and ends.
#include <functional>
#include <string>
#include <vector>

namespace velk::shell {

struct SecondLaunch {
  std::vector<std::string> args;
  std::string cwd;
};

class SingleInstance {
 public:
  enum class Outcome { First, Forwarded, Unguarded };

  // Binds the name, or forwards `launch` to the instance that holds it.
  // Unguarded: the name is held by someone that is not us (another uid) or
  // the socket cannot be made; the program then runs on without the guard.
  static Outcome acquire(const std::string& name, const SecondLaunch& launch, SingleInstance* out);

  SingleInstance() = default;
  ~SingleInstance();
  SingleInstance(const SingleInstance&) = delete;
  SingleInstance& operator=(const SingleInstance&) = delete;

  // Calls `on_launch` on the main loop for each later launch by the same user.
  void listen(std::function<void(SecondLaunch)> on_launch);

  int fd() const { return fd_; }

 private:
  int fd_ = -1;
  unsigned source_ = 0;
  std::function<void(SecondLaunch)> on_launch_;
  static int on_readable(int fd, unsigned condition, void* self);
};

// The socket name of this program for the current user and display.
std::string instance_name(const std::string& identifier);

}  // namespace velk::shell
