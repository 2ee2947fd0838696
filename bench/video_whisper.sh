#!/bin/bash
# Automatic subtitles beside the bare engines, in one run: a 60 s generated
# sound file turned into an SRT (mode file) through velk-invoke with the tiny
# random-weight speech model (tools/whisper/tiny-model.mjs, made the store's
# exact size), against the same two steps run by hand: ffmpeg extracting the
# 16 kHz WAV, and the whisper layer alone on it. The rounds take turns.
# Prints the medians, the ratio (program - extraction) / layer (target: at
# most 1.05) and the layer's peak memory (resident set, from GNU time).
#
#   bench/video_whisper.sh [BUILD_DIR]     (default: build)
set -euo pipefail
source "$(dirname "$0")/bench_lib.sh"
ffmpeg="$build/ffmpeg"
layer="$build/whisper/whisper"
[ -x "$invoke" ] && [ -x "$layer" ] || { echo "no $invoke or $layer: build first" >&2; exit 1; }
[ -x "$ffmpeg" ] || ffmpeg=$(command -v ffmpeg)
rounds=${ROUNDS:-3}
export XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data" VELK_MODELS_DIR="$work/models"
mkdir -p "$VELK_MODELS_DIR"
# The program gives whisper the logical processors, at most 8.
threads=$(nproc)
[ "$threads" -gt 8 ] && threads=8

echo "making the sound and the model..." >&2
# Two voices that come and go, so whisper's windows are not all alike.
"$ffmpeg" -hide_banner -v error -y -f lavfi -i "sine=frequency=220:sample_rate=48000:duration=60" \
  -f lavfi -i "sine=frequency=330:sample_rate=48000:duration=60" \
  -filter_complex "[0]volume='0.5+0.4*sin(t)':eval=frame[a];[1]volume='0.3*gt(sin(t/3),0)':eval=frame[b];[a][b]amix=2" \
  -c:a aac -b:a 128k "$work/talk.m4a"
node "$root/tools/whisper/tiny-model.mjs" "$VELK_MODELS_DIR/ggml-base.bin" --bytes 147951465


velk_subtitles() {
  rm -rf "$work/out"
  "$invoke" --wait enqueue_jobs "{\"tool\":\"video\",\"inputs\":[\"$work/talk.m4a\"],\"outputDir\":\"$work/out\",
    \"options\":{\"format\":\"mp4\",\"autoSubtitles\":{\"model\":\"standard\",\"mode\":\"file\",\"language\":\"en\",
    \"translate\":false}}}" | tail -1 | grep -Eq '"done"|no speech was found'
}
extract() {
  "$ffmpeg" -hide_banner -nostdin -y -i "$work/talk.m4a" -map 0:a:0 -vn -ar 16000 -ac 1 -c:a pcm_s16le \
    "$work/speech.wav" 2> /dev/null
}
layer_alone() {
  /usr/bin/time -f %M -o "$work/peak" "$layer" -m "$VELK_MODELS_DIR/ggml-base.bin" -f "$work/speech.wav" -osrt \
    -of "$work/subs" -l en -t "$threads" -pp -ml 60 -sow 2> /dev/null
  cat "$work/peak" >> "$work/peaks"
}

velk=() ext=() alone=()
for _ in $(seq 1 "$rounds"); do
  velk+=("$(timed velk_subtitles)")
  ext+=("$(timed extract)")
  alone+=("$(timed layer_alone)")
done
v=$(printf '%s\n' "${velk[@]}" | median)
e=$(printf '%s\n' "${ext[@]}" | median)
l=$(printf '%s\n' "${alone[@]}" | median)
peak=$(sort -g "$work/peaks" | tail -1)
awk -v v="$v" -v e="$e" -v l="$l" -v t="$threads" 'BEGIN{
  printf "60 s of sound to SRT (%d threads)  velk %8.3f s   extraction %6.3f s   layer alone %8.3f s\n", t, v, e, l
  printf "ratio (velk - extraction) / layer   %.3f\n", (v - e) / l }'
awk -v k="$peak" 'BEGIN{printf "layer peak memory                  %.1f MB (resident)\n", k / 1024}'
