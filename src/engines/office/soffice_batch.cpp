#include "engines/office/soffice_batch.h"

#include <atomic>
#include <memory>
#include <set>

#include "core/app_error.h"
#include "core/engine_output.h"
#include "core/file_utils.h"
#include "engines/office/libreoffice.h"

namespace velk {
namespace fs = std::filesystem;

namespace {

// The input a "convert <input> -> <output> using filter : <name>" line names.
std::string_view announced_input(std::string_view line) {
  constexpr std::string_view head = "convert ";
  if (line.substr(0, head.size()) != head) return {};
  line.remove_prefix(head.size());
  const size_t arrow = line.find(" -> ");
  return arrow == std::string_view::npos ? std::string_view() : line.substr(0, arrow);
}

}  // namespace

std::vector<SofficeOutcome> soffice_convert_all(const fs::path& soffice, std::span<const SofficeDoc> docs,
                                                const std::string& target, const std::optional<std::string>& filter,
                                                std::string_view ext, const fs::path& work_dir,
                                                const std::function<void(size_t, const SofficeOutcome&)>& done,
                                                const std::function<void(size_t)>& begun) {
  const size_t n = docs.size();
  std::vector<SofficeOutcome> outcomes(n, SofficeOutcome(std::nullopt));
  std::vector<bool> alone(n, false);
  // Read by the cancelling thread.
  auto settled = std::make_unique<std::atomic<bool>[]>(n);
  const auto settle = [&](size_t i, SofficeOutcome outcome) {
    outcomes[i] = std::move(outcome);
    settled[i] = true;
    if (done) done(i, outcomes[i]);
  };
  for (int run_number = 0;; ++run_number) {
    // This run's documents: those of distinct names, in order; one that was
    // in a run that failed goes alone.
    std::vector<size_t> picked;
    std::set<std::string> names;
    for (size_t i = 0; i < n; ++i) {
      if (settled[i]) continue;
      if (docs[i].stop.stop_requested()) {
        settle(i, AppError::cancelled());
        continue;
      }
      if (alone[i] && !picked.empty()) continue;
      if (!names.insert(file_stem_text(docs[i].input)).second) continue;
      picked.push_back(i);
      if (alone[i]) break;
    }
    if (picked.empty()) break;
    const fs::path run_dir = work_dir / ("run" + std::to_string(run_number));
    const fs::path out = run_dir / "out";
    std::vector<fs::path> inputs;
    std::vector<std::string> shown;
    for (size_t i : picked) {
      inputs.push_back(docs[i].input);
      shown.push_back(lossy_utf8(docs[i].input.string()));
    }
    // A document cancelled before it was done stops the run it is in.
    std::stop_source run_stop;
    std::vector<std::unique_ptr<std::stop_callback<std::function<void()>>>> on_cancel;
    for (size_t i : picked)
      on_cancel.push_back(std::make_unique<std::stop_callback<std::function<void()>>>(
          docs[i].stop, std::function<void()>([&run_stop, &settled, i] {
            if (!settled[i]) run_stop.request_stop();
          })));
    const auto settle_written = [&](size_t position) {
      const size_t i = picked[position];
      if (settled[i]) return;
      const fs::path produced = out / (file_stem_text(docs[i].input) + "." + std::string(ext));
      // Only a plain file of its own: never what a link left there names.
      auto found = EngineOutput::open(produced);
      if (!found) return settle(i, found.error());
      settle(i, *found ? SofficeOutcome(produced) : SofficeOutcome(std::nullopt));
    };
    // soffice reports a document once it has loaded it, and goes on to the
    // next only when it has written it: those before the one it reports
    // are done (one it could not load is never reported).
    size_t reported = 0;
    bool any_reported = false;
    const auto on_line = [&](std::string_view line) {
      const std::string_view input = announced_input(line);
      if (input.empty()) return;
      for (size_t p = reported; p < picked.size(); ++p) {
        if (shown[p] != input) continue;
        for (size_t q = 0; q < p; ++q) settle_written(q);
        reported = p;
        any_reported = true;
        if (begun) begun(picked[p]);
        return;
      }
    };
    const Status status = run_soffice(soffice, inputs, out, run_dir, target, filter, run_stop.get_token(), on_line);
    on_cancel.clear();
    if (status) {
      for (size_t p = 0; p < picked.size(); ++p) settle_written(p);
      continue;
    }
    // Stopped for a cancel, the others go on together; after a fault, the
    // one it was on and those after it go alone.
    const bool for_a_cancel = status.error().is(AppError::Kind::Cancelled);
    for (size_t p = 0; p < picked.size(); ++p) {
      const size_t i = picked[p];
      if (settled[i]) continue;
      if (docs[i].stop.stop_requested()) settle(i, AppError::cancelled());
      else if (picked.size() == 1) settle(i, status.error());
      else if (any_reported && p < reported) settle_written(p);
      else if (!for_a_cancel) alone[i] = true;
    }
  }
  return outcomes;
}

}  // namespace velk
