// Every engine the program starts has its row, and its row bounds it: a start
// names its engine, and what the row says is what the started process gets.
#include "sandbox/engine_table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <type_traits>

#include "sandbox/child_process.h"
#include "sandbox/sidecar.h"
#include "support/test_support.h"

namespace velk {
namespace {
namespace fs = std::filesystem;

// No start without an engine: the command has no constructor that leaves it out.
static_assert(!std::is_default_constructible_v<ProcessCommand>);
static_assert(!std::is_constructible_v<ProcessCommand, fs::path, std::vector<std::string>>);
static_assert(std::is_constructible_v<ProcessCommand, Engine, fs::path, std::vector<std::string>>);

TEST(EngineTable, EveryEngineIsBoundedByItsRow) {
  test::TempDir dir;
  const fs::path input = dir / "in.bin";
  test::write_file(input, "x");
  ASSERT_EQ(engine_table().size(), kEngineCount);
  std::set<std::string_view> programs;
  for (const EngineEntry& row : engine_table()) {
    SCOPED_TRACE(row.name);
    EXPECT_FALSE(row.name.empty());
    // Found beside the program, on the system, or where the person chose.
    EXPECT_TRUE(!row.program.empty() || row.engine == Engine::LibreOffice);
    ProcessCommand cmd(row.engine, "/bin/true");
    cmd.confine.input(input);
    cmd.written_per_second = 3000;
    const ChildLimits limits = cmd.limits();
    EXPECT_GT(limits.memory_bytes, 0u) << "an engine without a memory limit";
    // What it writes follows what it was given or how long it runs.
    EXPECT_GE(limits.file_bytes, kMinOutputLimit) << "an engine without an output limit";
    EXPECT_NE(row.output_follows_input, row.output_follows_time);
    EXPECT_EQ(limits.file_bytes_per_second, row.output_follows_time ? 3000u : 0u);
    EXPECT_EQ(cmd.stall_limit().count() != 0, row.stall_watch);
    const Confinement kernel = cmd.confinement();
    EXPECT_TRUE(kernel.confined);
    EXPECT_EQ(kernel.private_tmp, row.private_tmp);
    EXPECT_EQ(kernel.real_tmp, row.real_tmp);
    // A use of the real /tmp only for a row whose /tmp is its own.
    EXPECT_TRUE(row.real_tmp == RealTmpUse::None || row.private_tmp);
    EXPECT_EQ(kernel.installation, row.installation);
    // An input's folder is no engine's: it reads the files it is given.
    EXPECT_EQ(std::find(kernel.reads.begin(), kernel.reads.end(), dir.path()), kernel.reads.end());
    // Only a start waiting on the person has no stall limit.
    EXPECT_EQ(row.stall_watch, row.engine != Engine::ScreenRecorder);
  }
}

// The display's socket is in the screen recorder's view alone, and only a
// display on this machine has one.
TEST(EngineTable, OnlyTheScreenRecorderReachesTheDisplay) {
  const std::vector<std::pair<std::optional<std::string>, std::string>> displays{
      {":0", "/tmp/.X11-unix/X0"}, {"unix:12.1", "/tmp/.X11-unix/X12"}, {":3.0", "/tmp/.X11-unix/X3"},
      {"localhost:10.0", ""},      {":x", ""},                          {std::nullopt, ""}};
  for (const auto& [display, socket] : displays) {
    SCOPED_TRACE(display.value_or("no DISPLAY"));
    const test::EnvScope env({{"DISPLAY", display}});
    for (const EngineEntry& row : engine_table()) {
      SCOPED_TRACE(row.name);
      const auto sockets = ProcessCommand(row.engine, "/bin/true").confinement().sockets;
      std::vector<fs::path> expected;
      if (row.engine == Engine::ScreenRecorder && !socket.empty()) expected.emplace_back(socket);
      EXPECT_EQ(sockets, expected);
    }
  }
}

TEST(EngineTable, WhatTheRowSaysReachesTheStartedEngine) {
  test::TempDir bin, work;
  // A stand-in under an engine's name that takes memory and keeps it, as an
  // engine on a bomb does: the row's memory limit ends it, in plain words.
  test::write_file(bin / "qpdf", "#!/bin/sh\nexec python3 -c 'b = bytes(range(256)) * (1 << 20); import time; time.sleep(600)'\n");
  fs::permissions(bin / "qpdf", fs::perms::owner_all);
  const auto engines = test::stand_in_engines(bin.path());
  const test::EnvScope small({{"VELK_ENGINE_MEMORY_MB", std::string("64")}});
  auto ran = run_sidecar(Engine::Qpdf, {}, Confinement{}.write(work.path()), kShortAnswer);
  ASSERT_FALSE(ran);
  EXPECT_EQ(ran.error().text(), "the file needs more memory than 64 MB allows");

  // A row's private /tmp and its own system folders reach the kernel's rules
  // whatever the call site wrote.
  ProcessCommand office(Engine::LibreOffice, "/bin/true");
  office.confine.private_tmp = false;
  const Confinement kernel = office.confinement();
  EXPECT_TRUE(kernel.private_tmp);
  EXPECT_NE(std::find(kernel.reads.begin(), kernel.reads.end(), fs::path("/var/lib/libreoffice")), kernel.reads.end());
}

}  // namespace
}  // namespace velk
