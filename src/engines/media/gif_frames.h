#pragma once
// The timing a GIF stores: each frame's delay and how often the whole
// plays. ffmpeg resamples an animation to one rate and writes a GIF's last
// frame with the delay of the one before; a GIF made from an animation
// takes both as stored.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velk {

struct GifFrames {
  std::vector<uint16_t> delays;  // hundredths of a second, one a frame
  // As ffmpeg's "-loop" takes it: -1 plays once (no loop extension), 0 for
  // ever, N repeats N times.
  int loop = -1;
};

// The frames of a GIF file's bytes; none when they are not a whole GIF.
std::optional<GifFrames> read_gif_frames(std::string_view bytes);

// The frames of an animated PNG as a GIF stores them: each frame control's
// delay in hundredths (rounded, at least 1: a delay of 0 is shown as fast
// as the viewer goes), its play count as "-loop" (0 plays: for ever; 1:
// once; N: N - 1 repeats). None when it is not an APNG or its chunks run
// past the end.
std::optional<GifFrames> read_apng_frames(std::string_view bytes);

// How often an AVIF sequence plays, as "-loop" takes it, by the edit list
// of its picture track: not repeated, once (-1); repeated, for as many
// times as the track's duration holds the edit (0 where that duration is
// "for ever"). None where the file records nothing (it is then shown for
// ever) or its boxes run past the end.
std::optional<int> read_avif_loop(std::string_view bytes);

// Sets each frame's delay to `delays` in order; false (and `bytes` as they
// were) when the GIF is not whole or holds another number of frames.
bool set_gif_delays(std::string& bytes, const std::vector<uint16_t>& delays);

}  // namespace velk
