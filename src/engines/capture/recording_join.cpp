/*
 * Builds the ffmpeg arguments that join the recorded segments with their sound files, and those
 * that turn the result into a GIF. It also reads a GIF's size and names recordings by local time.
 * When the finish fails, it moves the segment files into the output folder. The concat list,
 * written a line at a time with concat_list_path, is the join's input 0; the sound files are
 * inputs 1..n.
 */
#include "engines/capture/recording_join.h"

#include <fmt/chrono.h>
#include <fmt/format.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <system_error>

#include "core/engine_output.h"
#include "core/run_record.h"
#include "engines/media/media_input.h"

namespace velk {
namespace fs = std::filesystem;

// Backslashes become '/' and each ' closes the quote, adds an escaped quote and reopens it: C:\a'b
// becomes file 'C:/a'\''b'.
std::string concat_list_path(const fs::path& path) {
  std::string out = "file '";
  for (char c : path.string()) {
    if (c == '\\') out += '/';
    else if (c == '\'') out += "'\\''";
    else out += c;
  }
  return out + "'\n";
}

std::vector<std::string> join_segments_command(const fs::path& list_path, const std::vector<fs::path>& sound_files,
                                               const fs::path& output_path) {
  // Our own list names our own segments by absolute path ("-safe 0"); they
  // and the sound files are opened as local files only.
  std::vector<std::string> a{"-hide_banner", "-nostdin", "-y", "-f", "concat", "-safe", "0"};
  const auto add_input = [&a](const fs::path& p) {
    const auto in = file_input(p);
    a.insert(a.end(), in.begin(), in.end());
  };
  add_input(list_path);
  for (const auto& s : sound_files) add_input(s);
  a.insert(a.end(), {"-map", "0:v:0"});
  const size_t n = sound_files.size();
  // Video always comes from the list. No sound file drops audio, one is mapped directly, and two
  // or more are mixed: for 2 the graph is [1:a][2:a]amix=inputs=2:duration=longest:normalize=0[a].
  if (n == 0) {
    a.push_back("-an");
  } else if (n == 1) {
    a.insert(a.end(), {"-map", "1:a:0"});
  } else {
    std::string graph;
    for (size_t k = 1; k <= n; ++k) graph += fmt::format("[{}:a]", k);
    graph += fmt::format("amix=inputs={}:duration=longest:normalize=0[a]", n);
    a.insert(a.end(), {"-filter_complex", graph, "-map", "[a]"});
  }
  a.insert(a.end(), {"-c:v", "copy"});
  // Video is copied without re-encoding; only sound is encoded, and -shortest ends the file with
  // its shortest stream.
  if (n >= 1) a.insert(a.end(), {"-c:a", "aac", "-b:a", "192k", "-shortest"});
  a.insert(a.end(), {"-movflags", "+faststart", "-f", "mp4", output_path.string()});
  return a;
}

std::vector<std::string> gif_args(const fs::path& mp4, const fs::path& output) {
  std::vector<std::string> a = {"-hide_banner", "-nostdin", "-v", "error", "-y"};
  const auto in = file_input(mp4);
  a.insert(a.end(), in.begin(), in.end());
  // Twelve frames a second, at most 960 wide with the height in proportion and even; one copy
  // builds the palette, the other is mapped through it.
  a.insert(a.end(), {"-vf",
                     "fps=12,scale='min(960,iw)':-2:flags=lanczos,split[a][b];[a]palettegen=stats_mode=diff[p];[b][p]"
                     "paletteuse=dither=bayer:bayer_scale=4",
                     "-loop", "0", "-f", "gif", output.string()});
  return a;
}

std::pair<uint32_t, uint32_t> gif_size(const fs::path& gif) {
  unsigned char h[10] = {};
  std::FILE* f = std::fopen(gif.c_str(), "rb");
  if (!f) return {0, 0};
  const size_t n = std::fread(h, 1, sizeof h, f);
  std::fclose(f);
  // The GIF header holds width and height as little-endian 16-bit values in bytes 6-9; fewer than
  // 10 bytes or no "GIF8" gives 0 x 0.
  if (n < sizeof h || std::memcmp(h, "GIF8", 4) != 0) return {0, 0};
  return {uint32_t(h[6] | h[7] << 8), uint32_t(h[8] | h[9] << 8)};
}

std::string recording_stem(std::chrono::system_clock::time_point at) {
  const std::time_t t = std::chrono::system_clock::to_time_t(at);
  std::tm local{};
  localtime_r(&t, &local);
  return fmt::format("Recording {:%Y-%m-%d %H-%M-%S}", local);
}

namespace {

// Rename, else copy and remove (another file system); only a plain file of
// the recorder's own.
bool move_file(const fs::path& from, const fs::path& to) {
  auto part = EngineOutput::take(from);
  if (!part) return false;
  std::error_code ec;
  fs::rename(from, to, ec);
  if (!ec) return part->is(to);
  if (!part->copy_to(to)) {
    fs::remove(to, ec);
    return false;
  }
  fs::remove(from, ec);
  return true;
}

}  // namespace

fs::path keep_recorded_parts(WorkDir& work, const fs::path& output_dir, const std::string& stem) {
  const fs::path source = work.path();
  std::error_code ec;
  fs::path target;
  // Tries "<stem> (recorded parts)", then " (1)" up to " (9999)". A name that cannot be created
  // and does not exist stops the search with no target.
  for (unsigned n = 0; n < 10000; ++n) {
    const fs::path cand = output_dir / (n == 0 ? stem + " (recorded parts)" : fmt::format("{} (recorded parts) ({})", stem, n));
    if (fs::create_directory(cand, ec) && !ec) {
      target = cand;
      break;
    }
    if (!fs::exists(cand)) break;  // not a name clash: the folder cannot be written
  }
  if (!target.empty()) {
    std::vector<fs::path> moved;
    bool all = true;
    for (const auto& entry : fs::directory_iterator(source, ec)) {
      if (!move_file(entry.path(), target / entry.path().filename())) {
        all = false;
        break;
      }
      moved.push_back(entry.path().filename());
    }
    if (all && !ec) return target;  // `work` removes the empty folder
    // The parts stay together: what was moved goes back.
    for (const auto& name : moved) move_file(target / name, source / name);
    fs::remove(target, ec);
  }
  // The parts stay for the user: not removed when the program ends.
  forget_leftover(work.path());
  work.release();
  return source;
}

}  // namespace velk
