/*
 * Checks that a later acquire under a taken name is handed to the first instance's listener, and
 * that the instance name depends on the user id and the display number but not on the screen part.
 * The name carries a fresh UUID so runs never meet an instance left by another.
 */
#include "shell/single_instance.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <thread>

#include "core/uuid.h"

namespace velk::shell {
namespace {

TEST(SingleInstance, LaterLaunchesAreHandedToTheFirst) {
  const std::string name = "velk-test." + uuid_v4_simple();
  SingleInstance first;
  ASSERT_EQ(SingleInstance::acquire(name, {}, &first), SingleInstance::Outcome::First);
  std::vector<SecondLaunch> heard;
  first.listen([&](SecondLaunch l) { heard.push_back(std::move(l)); });

  // The second launch runs on its own thread: it waits for the first to read.
  SingleInstance unused;
  SingleInstance::Outcome outcome{};
  // The acquire runs on its own thread because it blocks until the first instance has read its
  // message, and that reading only happens while the main context below is iterated.
  std::thread second([&] { outcome = SingleInstance::acquire(name, {{"--minimized", "x y"}, "/some/folder"}, &unused); });
  while (heard.empty()) g_main_context_iteration(nullptr, TRUE);
  second.join();

  EXPECT_EQ(outcome, SingleInstance::Outcome::Forwarded);
  EXPECT_EQ(unused.fd(), -1);
  ASSERT_EQ(heard.size(), 1u);
  EXPECT_EQ(heard[0].args, (std::vector<std::string>{"--minimized", "x y"}));
  EXPECT_EQ(heard[0].cwd, "/some/folder");
}

TEST(SingleInstance, NameIsPerUserAndDisplay) {
  const std::string saved = g_getenv("DISPLAY") ? g_getenv("DISPLAY") : "";
  // ":7.0" and ":7" must give the same name, so the screen part after the dot is dropped; ":8"
  // must differ, so the display number is kept.
  g_setenv("DISPLAY", ":7.0", TRUE);
  std::string a = instance_name("com.zurozovad.pdf");
  g_setenv("DISPLAY", ":7", TRUE);
  EXPECT_EQ(instance_name("com.zurozovad.pdf"), a);
  EXPECT_NE(a.find(std::to_string(getuid())), std::string::npos);
  g_setenv("DISPLAY", ":8", TRUE);
  EXPECT_NE(instance_name("com.zurozovad.pdf"), a);
  g_setenv("DISPLAY", saved.c_str(), TRUE);
}

}  // namespace
}  // namespace velk::shell
