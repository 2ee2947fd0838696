#!/bin/bash
# A Markdown file to Word as a "docs" job (velk-invoke) beside the pandoc
# engine run directly with the same arguments, in one run. The document is
# about 200 KB of headings, paragraphs, lists and tables.
# Prints each median of 5 runs and the ratio program / bare engine.
#
#   bench/docs_pandoc.sh [BUILD_DIR]     (default: build)
set -euo pipefail
source "$(dirname "$0")/bench_lib.sh"
pandoc="$build/pandoc/pandoc"
[ -x "$pandoc" ] || { echo "no $pandoc: build first" >&2; exit 1; }

for i in $(seq 1 120); do
  printf '# Chapter %d\n\nThe quick brown fox jumps over the *lazy* dog; pack my box with **five dozen** liquor jugs.\n\n' "$i"
  printf -- '- first point\n- second point with `code`\n\n| Item | Count |\n|------|------:|\n| apples | %d |\n| pears | %d |\n\n' "$i" "$((i * 3))"
  for _ in 1 2 3; do printf 'Sphinx of black quartz, judge my vow. How vexingly quick daft zebras jump! %.0s' 1 2 3 4 5; printf '\n\n'; done
done > "$work/notes.md"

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
