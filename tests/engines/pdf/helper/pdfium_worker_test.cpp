// PDFium work in helper processes: the frames between helper and program, the
// page queue the helpers share, a file that makes PDFium loop (stopped by its
// time limit or a cancel, with the rest of the program going on), and no
// helper outliving its task.
#include <gtest/gtest.h>

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <regex>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>

#include "core/json.h"
#include "engines/pdf/edit/form_fields.h"
#include "engines/pdf/edit/image_downsample.h"
#include "engines/pdf/edit/page_crop.h"
#include "engines/pdf/page/pdf_tables.h"
#include "engines/pdf/helper/page_queue.h"
#include "engines/pdf/page/page_render.h"
#include "engines/pdf/page/page_text.h"
#include "engines/pdf/page/page_thumbnails.h"
#include "engines/pdf/helper/pdfium_frames.h"
#include "engines/pdf/helper/pdfium_worker.h"
#include "engines/pdf/qpdf_fixtures.h"
#include "engines/pdf/pdfium_fixtures.h"

namespace velk::test {
namespace fs = std::filesystem;
using json = velk::Json;
using Clock = std::chrono::steady_clock;

namespace {

int helpers_running_on(const fs::path& pdf) {
  // The bracket keeps pgrep from finding the shell that runs it.
  auto r = run_shell("pgrep -fc -- " + shell_quote("[v]elk-pdfium .*" + pdf.string()));
  return std::atoi(r.out.c_str());
}

// "The work took longer than N minute(s) allows, so it was stopped".
bool is_time_limit_text(const std::string& text) {
  return std::regex_match(text, std::regex("The work took longer than [0-9]+ minutes? allows, so it was stopped"));
}

// Helpers of a stuck task are given little time here, so the tests need not
// wait the minutes a user's file would be given.
class ShortLimits : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("VELK_PDFIUM_TIME_SCALE", "0.05", 1);  // 3 s, and 0.5 s a page
    const auto dir = pdf_hang_corpus_dir();
    if (!dir) GTEST_SKIP() << no_pdf_corpus_message();
    // A copy of its own, so helpers of tests running beside this one are
    // not counted as ours.
    hang_ = copy_dir_ / "stuck.pdf";
    fs::copy_file(*dir / "shared-unnamed-field.pdf", hang_);
  }
  void TearDown() override { ::unsetenv("VELK_PDFIUM_TIME_SCALE"); }
  TempDir copy_dir_;
  fs::path hang_;
};

}  // namespace

TEST(PdfiumFrames, SurviveAnySplitOfTheStream) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  {
    FrameWriter w(fds[1]);
    w.page_count(12);
    w.page_done();
    w.item(7, std::string("\0\x01jpeg", 6), 140, 181);
    w.answer(R"({"a":[1,2]})");
    w.failure(AppError::unsupported_file("this PDF is password-protected; unlock it first"));
    ::close(fds[1]);
  }
  std::string bytes;
  char buf[256];
  for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;) bytes.append(buf, size_t(n));
  ::close(fds[0]);
  for (size_t piece : {size_t(1), size_t(3), size_t(5), bytes.size()}) {
    SCOPED_TRACE(piece);
    FrameReader reader;
    std::vector<WorkerFrame> frames;
    for (size_t i = 0; i < bytes.size(); i += piece) reader.feed(std::string_view(bytes).substr(i, piece), frames);
    EXPECT_FALSE(reader.partial());
    ASSERT_EQ(frames.size(), 5u);
    EXPECT_EQ(frames[0].type, 'N');
    EXPECT_EQ(frames[0].payload, "12");
    EXPECT_EQ(frames[1].type, 'P');
    WorkerItem item;
    ASSERT_TRUE(parse_item(frames[2].payload, item));
    EXPECT_EQ(item.index, 7u);
    EXPECT_EQ(item.width, 140u);
    EXPECT_EQ(item.height, 181u);
    EXPECT_EQ(item.bytes, std::string_view("\0\x01jpeg", 6));
    EXPECT_EQ(frames[3].payload, R"({"a":[1,2]})");
    EXPECT_EQ(parse_failure(frames[4].payload).text(),
              "Unsupported or damaged file: this PDF is password-protected; unlock it first");
  }
}

// Helpers share the page queue's read end: every page must reach exactly one
// of them, also when the pages are more than the pipe holds at once.
TEST(PdfiumPageQueue, EveryPageGoesToExactlyOneReader) {
  for (int pages : {0, 1, 7, 100000}) {
    SCOPED_TRACE(pages);
    auto queue = PageQueue::create();
    ASSERT_TRUE(queue) << queue.error().text();
    std::mutex mu;
    std::vector<int> taken(size_t(pages), 0);
    std::vector<std::string> errors;
    std::vector<std::thread> readers;
    for (int r = 0; r < 4; ++r)
      readers.emplace_back([&] {
        for (;;) {
          auto next = next_queued_page(queue->read_fd());
          std::lock_guard lock(mu);
          if (!next) {
            errors.push_back(next.error().text());
            return;
          }
          if (!*next) return;
          if (**next < 0 || **next >= pages) {
            errors.push_back("index out of range");
            return;
          }
          ++taken[size_t(**next)];
        }
      });
    // The parent's loop: more indices as the readers make room.
    Status fed = queue->fill(pages);
    while (fed && queue->pending_fd() >= 0) {
      pollfd p{queue->pending_fd(), POLLOUT, 0};
      if (::poll(&p, 1, -1) >= 0) fed = queue->flush();
    }
    if (!fed) {
      for (auto& t : readers) t.detach();  // they would wait for indices that never come
      FAIL() << fed.error().text();
    }
    for (auto& t : readers) t.join();
    EXPECT_EQ(errors, std::vector<std::string>{});
    EXPECT_EQ(std::count(taken.begin(), taken.end(), 1), pages);
  }
}

TEST(PdfiumPageQueue, AStreamCutInsideAnIndexIsAnError) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  ASSERT_EQ(::write(fds[1], "\x05\0\0\0\x06\0", 6), 6);
  ::close(fds[1]);
  auto first = next_queued_page(fds[0]);
  ASSERT_TRUE(first && *first);
  EXPECT_EQ(**first, 5);
  EXPECT_FALSE(next_queued_page(fds[0]));
  ::close(fds[0]);
}

TEST_F(ShortLimits, EveryPdfiumTaskOnALoopingFileEndsWithAPlainError) {
  TempDir out;
  auto expect_stuck = [&](const auto& r, const char* what) {
    if (r) return;  // finishing is fine too
    // Time ran out: said so, blaming neither the file nor the engine.
    EXPECT_TRUE(is_time_limit_text(r.error().text())) << what << ": " << r.error().text();
  };
  const auto t0 = Clock::now();
  expect_stuck(pdf_thumbnails_task(hang_, 140), "thumbnails");
  expect_stuck(read_form_fields_task(hang_), "form fields");
  expect_stuck(pages_to_images_task(hang_, out.path(), 72, PageImageFormat::Png, {}, {}), "toImages");
  expect_stuck(crop_pages_task(hang_, out / "crop.pdf", {5, 5, 5, 5}), "crop");
  expect_stuck(downsample_images_task(hang_, out / "small.pdf", 72), "downsample");
  expect_stuck(page_texts(hang_), "texts");
  // Each within its limit (a few seconds here), not the minutes PDFium loops.
  EXPECT_LT(Clock::now() - t0, std::chrono::seconds(60));
  EXPECT_EQ(helpers_running_on(hang_), 0);
  EXPECT_TRUE(part_files(out.path()).empty());
}

TEST_F(ShortLimits, ACancelKillsTheHelpersBeforeTheirLimit) {
  // Ten minutes and more before the helpers' own limit: a cancel that
  // waited for them would take that long.
  ::setenv("VELK_PDFIUM_TIME_SCALE", "10", 1);
  TempDir out;
  struct Case {
    const char* name;
    std::function<Status(std::stop_token)> run;
  };
  const std::vector<Case> cases = {
      {"toImages",
       [&](std::stop_token stop) -> Status {
         VELK_TRY(pages_to_images_task(hang_, out.path(), 72, PageImageFormat::Jpg, {}, stop));
         return {};
       }},
      {"texts",
       [&](std::stop_token stop) -> Status {
         VELK_TRY(page_texts(hang_, stop));
         return {};
       }},
      {"tables",
       [&](std::stop_token stop) -> Status {
         VELK_TRY(extract_pdf_tables(hang_, stop));
         return {};
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::stop_source stop;
    // Cancelled once a helper is at work on the file.
    std::thread canceller([&] {
      while (helpers_running_on(hang_) == 0 && !stop.stop_requested())
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      stop.request_stop();
    });
    const auto t0 = Clock::now();
    Status r = c.run(stop.get_token());
    const auto took = Clock::now() - t0;
    stop.request_stop();
    canceller.join();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(), "Cancelled");
    EXPECT_LT(took, pdfium_time_limit(0));
    EXPECT_EQ(helpers_running_on(hang_), 0);
  }
}

TEST_F(ShortLimits, OtherWorkGoesOnWhileAHelperIsStuck) {
  // One job at a time: the merge waits behind the stuck job, and a thumbnail
  // request of another file is answered meanwhile.
  TempDir dir;
  const fs::path other = dir / "other.pdf", out = dir / "out";
  make_pdf(other, 3);
  fs::create_directories(out);
  auto request = [](const std::string& id, const std::string& cmd, const json& args) {
    return json{{"id", id}, {"cmd", cmd}, {"args", args}}.dump();
  };
  const std::vector<std::string> lines = {
      request("prefs", "set_app_prefs", {{"prefs", {{"parallelJobs", 1}, {"hardwareEncoding", true}}}}),
      request("stuck", "enqueue_jobs",
              {{"tool", "pdf"}, {"inputs", {hang_.string()}}, {"options", {{"op", "toImages"}, {"format", "png"}, {"dpi", 72}}},
               {"outputDir", out.string()}}),
      request("merge", "enqueue_jobs",
              {{"tool", "pdf"}, {"inputs", {other.string(), other.string()}}, {"options", {{"op", "merge"}}},
               {"outputDir", out.string()}}),
      request("thumbs", "pdf_thumbnails", {{"path", other.string()}, {"width", 40}}),
  };
  // The requests stay open until the thumbnails are answered and both jobs
  // have ended (the program leaves with its input).
  const fs::path answers = dir / "answers.jsonl";
  const std::string q_answers = shell_quote(answers.string());
  std::string script;
  for (const auto& l : lines) script += "printf '%s\\n' " + shell_quote(l) + "; sleep 0.2; ";
  script += "i=0; until grep -q '\"id\":\"thumbs\"' " + q_answers + " && [ \"$(grep -cE '\"state\":\"(done|failed|cancelled)\"' " +
            q_answers + ")\" -ge 2 ] || [ $i -ge 6000 ]; do i=$((i+1)); sleep 0.1; done";
  // 15 s for the stuck job: time enough for the thumbnails beside it on a busy machine.
  auto r = run_shell("(" + script + ") | " + private_env(dir.path()) + "VELK_PDFIUM_TIME_SCALE=0.25 " +
                     shell_quote((build_dir() / "velk-invoke").string()) + " --stdio > " + q_answers);
  ASSERT_EQ(r.exit_code, 0) << r.err;
  r.out = read_file(answers);
  // The order in which answers and events arrived.
  std::vector<std::string> seen;
  std::istringstream in(r.out);
  for (std::string line; std::getline(in, line);) {
    auto j = json::parse(line, nullptr, false);
    if (j.is_discarded()) continue;
    if (j.contains("id") && j["id"] == "thumbs") {
      ASSERT_TRUE(j.contains("ok")) << line;
      EXPECT_EQ(j["ok"].size(), 3u);
      seen.push_back("thumbs");
    }
    if (j.value("event", "") == "job://status") {
      const std::string state = j["payload"]["status"]["state"];
      if (state == "failed") {
        EXPECT_TRUE(is_time_limit_text(j["payload"]["status"]["error"].get<std::string>())) << line;
        seen.push_back("stuck failed");
      }
      if (state == "done") seen.push_back("merge done");
    }
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"thumbs", "stuck failed", "merge done"})) << r.out;
  EXPECT_TRUE(fs::exists(out / "other (merged).pdf"));
  EXPECT_EQ(helpers_running_on(hang_), 0);
}

}  // namespace velk::test
