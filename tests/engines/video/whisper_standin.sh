#!/bin/sh
# A stand-in for the whisper engine in tests: takes its command line, keeps
# the arguments and the sound it was given in $STANDIN_DIR, and then does what
# $STANDIN_DIR/mode says:
#   speech  progress lines, then $STANDIN_DIR/cues.srt as the subtitles
#   blank   subtitles of blanks and line breaks only
#   fail    50 lines of error output, exit 1
dir=${STANDIN_DIR:?}
printf '%s\n' "$@" > "$dir/args"
while [ $# -gt 0 ]; do
  case $1 in
    -f) wav=$2; shift ;;
    -of) base=$2; shift ;;
  esac
  shift
done
cp "$wav" "$dir/speech.wav"
case $(cat "$dir/mode") in
  speech)
    for p in 0 40 100; do echo "whisper_print_progress_callback: progress = $p%" >&2; done
    cp "$dir/cues.srt" "$base.srt" ;;
  blank)
    printf '\n  \n\n' > "$base.srt" ;;
  fail)
    i=1
    while [ $i -le 50 ]; do echo "failure line $i" >&2; i=$((i + 1)); done
    exit 1 ;;
esac
