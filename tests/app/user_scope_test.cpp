// A person's program gets control groups for its engines' runs from the
// person's own service manager: a transient scope with delegation, asked for
// over the session bus. The test runs a real systemd user manager for an
// ordinary user (nobody), on a session bus of its own, in control groups
// made for it as the system would for user@.service, and starts velk-invoke
// as that person from a group that is not the person's to manage.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "sandbox/child_process.h"
#include "support/test_support.h"

namespace velk {
namespace {
namespace fs = std::filesystem;
using json = velk::Json;
using test::shell_quote;

constexpr uid_t kPerson = 65534;
constexpr const char* kNoGroup = "no control group for its engines";

// The hierarchies this test is in that a person's manager is given: each
// by its controller ("" for the unified one) and "<mount folder><own group>".
using Hierarchy = std::pair<std::string, fs::path>;
std::vector<Hierarchy> own_groups() {
  std::vector<std::pair<std::string, std::string>> own;  // controllers, path
  std::ifstream self("/proc/self/cgroup");
  for (std::string line; std::getline(self, line);) {
    const size_t a = line.find(':'), b = line.find(':', a + 1);
    if (b != std::string::npos) own.emplace_back(line.substr(a + 1, b - a - 1), line.substr(b + 1));
  }
  std::vector<Hierarchy> groups;
  std::ifstream mounts("/proc/self/mounts");
  for (std::string dev, dir, type, options, rest; mounts >> dev >> dir >> type >> options && std::getline(mounts, rest);) {
    for (const auto& [controllers, path] : own) {
      const bool unified = type == "cgroup2" && controllers.empty();
      // Those a user manager uses: its own, and the controllers runs take.
      bool listed = false;
      if (type == "cgroup" && (controllers == "name=systemd" || controllers == "pids" || controllers == "memory"))
        for (size_t at = 0; at <= options.size();) {
          const size_t end = std::min(options.find(',', at), options.size());
          listed = listed || options.substr(at, end - at) == controllers;
          at = end + 1;
        }
      // The unified one first.
      if (unified) groups.insert(groups.begin(), {"", fs::path(dir) / path.substr(1)});
      if (listed) groups.emplace_back(controllers, fs::path(dir) / path.substr(1));
    }
  }
  return groups;
}

class UserScope : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::getuid() != 0) GTEST_SKIP() << "making the groups a system gives a person's service manager takes root";
    if (fs::exists("/run/systemd/system"))
      GTEST_SKIP() << "systemd manages this system: the test runs a user manager only where no system manager does";
    for (const char* p : {"/lib/systemd/systemd", "/usr/bin/dbus-daemon", "/usr/bin/gdbus", "/usr/bin/setpriv",
                          "/usr/bin/unshare", "/usr/lib/systemd/user/dbus.socket"})
      if (!fs::exists(p)) GTEST_SKIP() << p << " is missing";
    groups_ = own_groups();
    if (groups_.empty() || !fs::exists(groups_.front().second / "cgroup.subtree_control"))
      GTEST_SKIP() << "no unified control group hierarchy";
    for (const auto& d : {out_, tmp_, bin_, marks_, run_, home_, dir_ / "fake" / "system"}) fs::create_directories(d);
    test::write_file(dir_ / "notes.md", "# Notes\n");
    ASSERT_EQ(test::run_shell("chown -R " + std::to_string(kPerson) + ":" + std::to_string(kPerson) + " " +
                              shell_quote(dir_.path().string()) + " && chmod 755 " + shell_quote(dir_.path().string()) +
                              " && chmod 700 " + shell_quote(run_.string()))
                  .exit_code,
              0);
    if (test::run_shell(as_person("true")).exit_code != 0)
      GTEST_SKIP() << "the person cannot be refused user namespaces here";
  }

  void TearDown() override {
    if (idle_bus_) {
      ::kill(idle_bus_->pid(), SIGTERM);
      idle_bus_->wait();
    }
    // Everything the manager started ends with its groups.
    if (made_.empty()) return;
    std::ofstream(made_.front() / "cgroup.kill") << "1";
    test::eventually([&] {
      std::ifstream events(made_.front() / "cgroup.events");
      for (std::string k, v; events >> k >> v;)
        if (k == "populated") return v == "0";
      return true;
    });
    if (manager_) manager_->wait();
    for (const auto& g : made_) test::run_shell("find " + shell_quote(g.string()) + " -depth -type d -exec rmdir {} +");
  }

  // What the system gives user@.service: a group the person owns, holding
  // the manager, beside the group of the person's session. Where both sit
  // in one group the person owns, as here, the manager moves a process of
  // the session into its scopes itself (under systemd, the system manager
  // moves it when the user manager asks). Without `bound_tasks` the manager
  // is given no pids controller to hand on.
  void start_manager(bool bound_tasks = true) {
    const std::string name = "velk-person-" + std::to_string(::getpid());
    const std::string person = std::to_string(kPerson) + ":" + std::to_string(kPerson);
    std::string join_user, join_session;
    for (const auto& [controller, own] : groups_) {
      if (controller == "pids" && !bound_tasks) continue;
      const fs::path g = own / name;
      fs::create_directories(g / "user");
      fs::create_directories(g / "session");
      made_.push_back(g);
      // The controllers a manager is given, where this hierarchy has them.
      for (const auto& down : {own, g})
        for (const char* c : {"+pids", "+memory"})
          if (bound_tasks || c != std::string_view("+pids")) std::ofstream(down / "cgroup.subtree_control") << c;
      ASSERT_EQ(test::run_shell("chown " + person + " " + shell_quote(g.string()) + " " +
                                shell_quote((g / "cgroup.procs").string()) + " && chown -R " + person + " " +
                                shell_quote((g / "user").string()))
                    .exit_code,
                0);
      join_user += "echo $$ > " + shell_quote((g / "user" / "cgroup.procs").string()) + " && ";
      join_session += "echo $$ > " + shell_quote((g / "session" / "cgroup.procs").string()) + " && ";
    }
    session_ = join_session;
    sessions_ = made_;
    const std::string u = std::to_string(kPerson);
    const std::string as_user = "setpriv --reuid=" + u + " --regid=" + u + " --clear-groups env -i " + person_env();
    // A manager that believes it runs under systemd: a mount view of its
    // own tells it so.
    const std::string manager = "mount --bind " + shell_quote((dir_ / "fake").string()) + " /run/systemd && exec " +
                                as_user + "/lib/systemd/systemd --user";
    // A child of the test's own, out of this run's group as soon as it starts.
    auto spawned = ChildProcess::spawn(test::NotAnEngine::command(
        "/bin/sh", {"-c", join_user + "exec unshare -m --propagation private sh -c " + shell_quote(manager) + " > " +
                              shell_quote((dir_ / "manager.log").string()) + " 2>&1 < /dev/null"}));
    ASSERT_TRUE(spawned) << spawned.error().text();
    manager_.emplace(std::move(spawned).value());
    manager_->close_stdout();
    manager_->close_stderr();
    // The manager's own socket for the session bus (dbus.socket), then the
    // manager on that bus.
    ASSERT_TRUE(test::eventually([&] { 
      siginfo_t ended{};
      const bool gone = ::waitid(P_PID, manager_->pid(), &ended, WEXITED | WNOHANG | WNOWAIT) == 0 && ended.si_pid != 0;
      return fs::exists(run_ / "bus") || gone;
    })) << test::read_file(dir_ / "manager.log");
    const auto ready = test::run_shell(as_person("gdbus wait --address " + shell_quote(bus_) +
                                                 " --timeout 600 org.freedesktop.systemd1", false));
    ASSERT_EQ(ready.exit_code, 0) << ready.err << test::read_file(dir_ / "manager.log");
  }

  std::string person_env() const {
    return "PATH=/usr/bin:/bin HOME=" + shell_quote(home_.string()) + " XDG_RUNTIME_DIR=" + shell_quote(run_.string()) +
           " DBUS_SESSION_BUS_ADDRESS=" + shell_quote(bus_) + " ";
  }

  // `command` run as the person, from the session's group once there is one,
  // with user namespaces refused: its engines then run in no process
  // namespace of their own, and only a group ends what leaves their session.
  std::string as_person(const std::string& command, bool refused = true, const std::string& env = "") const {
    const std::string u = std::to_string(kPerson);
    std::string line = "setpriv --reuid=" + u + " --regid=" + u + " --clear-groups env -i " + person_env() + env;
    if (refused)
      line += "unshare --user --map-user=" + u + " --map-group=" + u +
              " --keep-caps sh -c 'echo 0 > /proc/sys/user/max_user_namespaces || exit 97; exec setpriv "
              "--inh-caps=-all --ambient-caps=-all --bounding-set=-all \"$0\" \"$@\"' ";
    return "sh -c " + shell_quote(session_ + "exec " + line + command);
  }

  // A docs job through velk-invoke, as the person, whose stand-in pandoc
  // notes its groups and starts a process in a session of its own.
  test::ShellResult convert(const std::string& env = "") {
    const std::string marks = marks_.string();
    test::write_file(bin_ / "pandoc",
                     "#!/bin/sh\nprev=; for a; do [ \"$prev\" = -o ] && out=$a; prev=$a; done\n"
                     "cat /proc/self/cgroup > " + shell_quote(marks + "/groups") + "\n"
                     "setsid sh -c 'echo $$ > " + marks + "/escaped.new && mv " + marks + "/escaped.new " + marks +
                     "/escaped; exec sleep 100000' &\n"
                     "while [ ! -e " + shell_quote(marks + "/escaped") + " ]; do sleep 0.05; done\n"
                     "printf '<p>Notes</p>' > \"$out\"\n");
    ::chmod((bin_ / "pandoc").c_str(), 0755);
    ::chown((bin_ / "pandoc").c_str(), kPerson, kPerson);
    const json args = {{"tool", "docs"},
                       {"inputs", {(dir_ / "notes.md").string()}},
                       {"options", {{"format", "html"}}},
                       {"outputDir", out_.string()}};
    return test::run_shell(as_person(
        shell_quote((test::build_dir() / "velk-invoke").string()) + " --wait enqueue_jobs " + shell_quote(args.dump()),
        true,
        env + test::private_env(dir_.path()) + "TMPDIR=" + shell_quote(tmp_.string()) + " VELK_BIN_DIR=" +
            shell_quote(bin_.string()) + " VELK_ENGINE_WRITABLE=" + shell_quote(marks_.string()) + " "));
  }

  bool escaped_ended() const {
    pid_t pid = 0;
    std::ifstream(marks_ / "escaped") >> pid;
    return pid > 0 && (::kill(pid, 0) != 0 || test::run_shell("grep -q '^State:.*Z' /proc/" + std::to_string(pid) +
                                                              "/status").exit_code == 0);
  }

  test::TempDir dir_;
  fs::path out_ = dir_ / "out", tmp_ = dir_ / "tmp", bin_ = dir_ / "bin", marks_ = dir_ / "marks",
           run_ = dir_ / "run", home_ = dir_ / "home";
  std::string bus_ = "unix:path=" + (run_ / "bus").string();
  std::vector<Hierarchy> groups_;
  std::vector<fs::path> made_, sessions_;
  std::string session_;
  std::optional<ChildProcess> idle_bus_;  // a session bus with nothing on it
  std::optional<ChildProcess> manager_;
};

// The session's group is root's (a login's) or the person's own folder that
// their manager made for a launch without delegation (a terminal's, a
// desktop's): the program asks for a scope from either.
TEST_F(UserScope, APersonsRunsLiveInGroupsOfTheScopeTheirServiceManagerGave) {
  start_manager();
  if (HasFatalFailure()) return;
  for (const uid_t session_owner : {uid_t(0), kPerson}) {
    SCOPED_TRACE(session_owner == 0 ? "a login's session" : "a launch's scope of the person's own");
    for (const auto& g : sessions_)
      for (const auto& f : {g / "session", g / "session" / "cgroup.procs"})
        ASSERT_EQ(::chown(f.c_str(), session_owner, session_owner), 0) << f;
    fs::remove(marks_ / "escaped");
    fs::remove(out_ / "notes.html");
    const auto ran = convert();
    ASSERT_EQ(ran.exit_code, 0) << ran.err << ran.out;
    EXPECT_NE(ran.out.find("\"done\""), std::string::npos) << ran.out;
    EXPECT_EQ(ran.err.find(kNoGroup), std::string::npos) << ran.err;

    // The engine ran in a group of its run's own, inside the program's
    // scope, in the unified hierarchy and in every other one where it
    // bounds tasks.
    const std::string groups = test::read_file(marks_ / "groups");
    const std::regex in_scope(R"(/app\.slice/app-velk-[0-9]+-[0-9a-f]+\.scope/velk-[0-9]+-[0-9]+$)");
    std::istringstream lines(groups);
    int bounded = 0;
    for (std::string line; std::getline(lines, line);) {
      if (!line.starts_with("0::") && line.find(":pids:") == std::string::npos) continue;
      EXPECT_TRUE(std::regex_search(line, in_scope)) << groups;
      ++bounded;
    }
    EXPECT_GT(bounded, 0) << groups;
    // What left the engine's session ended with the run's group.
    EXPECT_TRUE(escaped_ended());

    // The scope goes once the program and its guard have ended.
    const fs::path slice = made_.front() / "user" / "app.slice";
    EXPECT_TRUE(test::eventually([&] {
      for (const auto& name : test::list_dir(slice))
        if (name.starts_with("app-velk-")) return false;
      return true;
    })) << "the scope outlived the program";
  }
}

// Where no scope can be had, the runs keep the program's watch, and the
// confinement notice says why.
TEST_F(UserScope, WithoutAScopeTheNoticeSaysWhy) {
  struct Case {
    const char* what;
    bool bus;  // a session bus with nothing on it
    std::string env;
    const char* said;
  };
  for (const Case& c : {Case{"no session bus", false, "DBUS_SESSION_BUS_ADDRESS= ", "(no session bus to ask"},
                        Case{"a bus with no manager on it", true, "", "(your service manager could not be asked"}}) {
    SCOPED_TRACE(c.what);
    if (c.bus) {
      // It prints its address once it takes connections.
      auto bus = ChildProcess::spawn(test::NotAnEngine::command(
          "/bin/sh", {"-c", as_person("dbus-daemon --session --nofork --print-address --address=" + shell_quote(bus_), false)}));
      ASSERT_TRUE(bus) << bus.error().text();
      idle_bus_.emplace(std::move(bus).value());
      char c0 = 0;
      while (::read(idle_bus_->stdout_fd(), &c0, 1) == 1 && c0 != '\n') {
      }
      ASSERT_EQ(c0, '\n') << "the session bus did not start";
    }
    const auto ran = convert(c.env);
    ASSERT_EQ(ran.exit_code, 0) << ran.err << ran.out;
    EXPECT_NE(ran.out.find("\"done\""), std::string::npos) << ran.out;
    EXPECT_NE(ran.err.find(std::string(kNoGroup) + " " + c.said), std::string::npos) << ran.err;
    EXPECT_TRUE(escaped_ended());
    fs::remove(marks_ / "escaped");
  }
}

// A scope whose manager was given no pids controller bounds no run's tasks:
// the runs keep the watch and RLIMIT_NPROC, and the notice says why.
TEST_F(UserScope, AScopeThatBoundsNoProcessesIsSaid) {
  start_manager(false);
  if (HasFatalFailure()) return;
  const auto ran = convert();
  ASSERT_EQ(ran.exit_code, 0) << ran.err << ran.out;
  EXPECT_NE(ran.out.find("\"done\""), std::string::npos) << ran.out;
  EXPECT_NE(ran.err.find(std::string(kNoGroup) + " (the scope your service manager made hands its groups no bound"),
            std::string::npos)
      << ran.err;
  EXPECT_TRUE(escaped_ended());
}

}  // namespace
}  // namespace velk
