# The set-up every benchmark script shares; source it right after
# `set -euo pipefail`. It sets root, build (the script's first argument, else
# build/), invoke, a work folder removed on exit, a private configuration and
# data folder, and the timing helpers.
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${1:-$root/build}
invoke="$build/velk-invoke"
[ -x "$invoke" ] || { echo "no $invoke: build first" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data"

now() { date +%s.%N; }
# Runs a command and prints the seconds it took.
timed() { local t0 t1; t0=$(now); "$@" > /dev/null; t1=$(now); awk -v a="$t0" -v b="$t1" 'BEGIN{printf "%.4f\n", b-a}'; }
median() { sort -g | awk '{v[NR]=$1} END{print v[int((NR+1)/2)]}'; }

# One long-running back end, as the window's is: start_served once, then
# served_job REQUEST sends "enqueue_jobs" and returns when the job is done.
start_served() { coproc backend { "$invoke" --stdio 2> /dev/null; }; served_id=0; }
served_job() {
  served_id=$((served_id + 1))
  echo "{\"id\":$served_id,\"cmd\":\"enqueue_jobs\",\"args\":$1}" >&"${backend[1]}"
  local line
  while read -r -u "${backend[0]}" line; do
    case $line in
      *'"state":"done"'*) return 0 ;;
      *'"state":"failed"'* | *'"state":"cancelled"'* | *'"err"'*) echo "the served job failed: $line" >&2; exit 1 ;;
    esac
  done
  echo "the back end ended" >&2
  exit 1
}
fresh() { rm -rf "$work/out"; mkdir -p "$work/out"; }

# Writes a PDF of PAGES Letter pages of text and shapes (a chapter heading,
# 45 lines of pangrams, a blue box), with EXTRA PostScript drawn on each page
# (`n` is the page number there).
text_pages_pdf() {  # pages output [extra]
  cat > "$work/pages.ps" <<PS
%!PS
<< /PageSize [612 792] >> setpagedevice
1 1 $1 { /n exch def
  /Helvetica-Bold findfont 28 scalefont setfont 72 720 moveto (Chapter ) show n 6 string cvs show
  /Times-Roman findfont 11 scalefont setfont
  0 1 44 { /l exch def 72 690 l 14 mul sub moveto
    (The quick brown fox jumps over the lazy dog; pack my box with five dozen liquor jugs.) show } for
  ${3:-}
  0.2 0.4 0.8 setrgbcolor 400 80 moveto 100 0 rlineto 0 60 rlineto -100 0 rlineto closepath fill
  showpage } for
PS
  ps2pdf "$work/pages.ps" "$2"
  rm -f "$work/pages.ps"
}
