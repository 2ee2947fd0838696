/*
 * Drives velk-invoke as a separate process for the image tests, using a private environment rooted
 * in a temporary folder, and parses what it prints. run_job builds the enqueue_jobs arguments and
 * waits for the job. It takes the job's record from the second line of stdout and the progress
 * values from the JSON event lines on stderr. refused covers commands that are rejected before a
 * job exists. outputs_of and error_of check a record's final state and pull out its outputs or
 * error text, and decoded reads an output back into a Picture; every run shares dir_ and writes
 * into out_.
 */
#pragma once
// A fixture that runs "image" (and "pdf") jobs through velk-invoke in a
// private folder and reads back their records, progress and outputs.
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "core/json.h"
#include "engines/picture/image_decode.h"
#include "support/test_support.h"

namespace velk::test {

class ImageInvoke : public ::testing::Test {
 protected:
  using json = velk::Json;
  using path = std::filesystem::path;

  struct Run {
    json job;                       // the job's final record
    std::vector<double> progress;   // the progress events, in order
  };
  Run run_job(const char* tool, const std::vector<path>& inputs, const json& options,
              const std::string& env_extra = "") {
    json args = {{"tool", tool}, {"options", options}, {"outputDir", out_.string()}, {"inputs", json::array()}};
    for (const auto& p : inputs) args["inputs"].push_back(p.string());
    // With --wait and --events, the code expects the command's answer on the first stdout line,
    // the jobs' records on the second, and one event per line on stderr.
    auto r = run_invoke({"--wait", "--events", "enqueue_jobs", args.dump()}, private_env(dir_.path()) + env_extra);
    Run run;
    std::istringstream lines(r.out);
    std::string answer, jobs;
    std::getline(lines, answer);
    std::getline(lines, jobs);
    // An empty second line parses as one empty record, so the size check passes and the failure
    // shows up later, when outputs_of or error_of finds no status state.
    const json all = json::parse(jobs.empty() ? "[{}]" : jobs);
    EXPECT_EQ(all.size(), 1u) << r.out << r.err;
    run.job = all.empty() ? json::object() : all[0];
    std::istringstream events(r.err);
    for (std::string line; std::getline(events, line);) {
      // Parsing with exceptions off turns a non-JSON line into a discarded value, which is_object
      // rejects, so other stderr text is skipped.
      const json e = json::parse(line, nullptr, false);
      if (e.is_object() && e.value("event", "") == "job://progress") run.progress.push_back(e["payload"]["progress"]);
    }
    return run;
  }
  // The answer of a command that is refused before any job exists.
  std::string refused(const json& options, const std::vector<path>& inputs) {
    json args = {{"tool", "image"}, {"options", options}, {"outputDir", out_.string()}, {"inputs", json::array()}};
    for (const auto& p : inputs) args["inputs"].push_back(p.string());
    auto r = run_invoke({"enqueue_jobs", args.dump()}, private_env(dir_.path()));
    EXPECT_NE(r.exit_code, 0);
    // The refusal comes back as a JSON string on stdout, with a nonzero exit code.
    return json::parse(r.out).get<std::string>();
  }
  static std::vector<path> outputs_of(const json& job) {
    EXPECT_EQ(job["status"]["state"], "done") << job.dump();
    std::vector<path> out;
    for (const auto& p : job["status"].value("outputs", json::array())) out.emplace_back(p.get<std::string>());
    return out;
  }
  static std::string error_of(const json& job) {
    EXPECT_EQ(job["status"]["state"], "failed") << job.dump();
    return job["status"].value("error", "");
  }
  Picture decoded(const path& p) {
    auto bytes = read_file(p);
    auto d = decode_picture_full(bytes, p, false);
    EXPECT_TRUE(d) << p << ": " << (d ? "" : d.error().text());
    return d ? d->picture : Picture{};
  }
  std::vector<std::string> leftovers() { return list_dir(out_); }

  TempDir dir_;
  path out_ = dir_ / "out";
};

}  // namespace velk::test
