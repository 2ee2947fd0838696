#!/bin/bash
# A Markdown file to Word as a "docs" job (velk-invoke) beside the pandoc
# engine run directly with the same arguments, in one run. The document is
# about 200 KB of headings, paragraphs, lists and tables.
# Prints each median of 5 runs and the ratio program / bare engine.
#
#   bench/docs_pandoc.sh [BUILD_DIR]     (default: build)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
invoke="$build/velk-invoke"
pandoc="$build/pandoc/pandoc"
[ -x "$invoke" ] || { echo "no $invoke: build first" >&2; exit 1; }
[ -x "$pandoc" ] || { echo "no $pandoc: build first" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data"

for i in $(seq 1 120); do
  printf '# Chapter %d\n\nThe quick brown fox jumps over the *lazy* dog; pack my box with **five dozen** liquor jugs.\n\n' "$i"
  printf -- '- first point\n- second point with `code`\n\n| Item | Count |\n|------|------:|\n| apples | %d |\n| pears | %d |\n\n' "$i" "$((i * 3))"
  for _ in 1 2 3; do printf 'Sphinx of black quartz, judge my vow. How vexingly quick daft zebras jump! %.0s' 1 2 3 4 5; printf '\n\n'; done
done > "$work/notes.md"

now() { date +%s.%N; }
timed() { local t0 t1; t0=$(now); "$@" > /dev/null; t1=$(now); awk -v a="$t0" -v b="$t1" 'BEGIN{printf "%.4f\n", b-a}'; }
median() { sort -g | awk '{v[NR]=$1} END{print v[int((NR+1)/2)]}'; }
fresh() { rm -rf "$work/out" "$work/bare"; mkdir -p "$work/out" "$work/bare"; }

bare() {
  fresh
  "$pandoc" -f markdown -t docx --standalone --sandbox "--resource-path=$work" -o "$work/bare/notes.docx" "$work/notes.md"
}
velk() {
  fresh
  "$invoke" --wait enqueue_jobs "{\"tool\":\"docs\",\"inputs\":[\"$work/notes.md\"],\"options\":{\"format\":\"docx\"},\"outputDir\":\"$work/out\"}" \
    | grep -q '"done"' || { echo "the job did not finish" >&2; exit 1; }
}

printf 'input: %s bytes of Markdown\n' "$(stat -c %s "$work/notes.md")"
# Runs alternate so that a busy moment of the machine weighs on both.
b=(); v=()
for _ in 1 2 3 4 5; do b+=("$(timed bare)"); v+=("$(timed velk)"); done
bm=$(printf '%s\n' "${b[@]}" | median)
vm=$(printf '%s\n' "${v[@]}" | median)
awk -v a="$bm" -v b="$vm" 'BEGIN{printf "md -> docx as a docs job      bare %7.3f s   velk %7.3f s   ratio %.3f\n", a, b, b/a}'
