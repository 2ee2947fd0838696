# Fair comparisons for the PDF benches; source after bench_lib.sh.
#  - The whole script (both sides and every child) is pinned to CPUS (taskset
#    list, default 0-3); the program sees those cores and sizes its helpers to
#    them, and the peer's pages are split among as many processes (split_pages).
#  - compare runs ROUNDS rounds (default 3), the sides taking turns (who goes
#    first alternates), and prints both medians, wall and CPU (user + system of
#    every child), and the ratios program / peer.
cpus=${CPUS:-0-3}
rounds=${ROUNDS:-3}
taskset -cp "$cpus" $$ > /dev/null || { echo "cannot pin to CPUs $cpus" >&2; exit 1; }
ncpu=$(nproc)

# Clock ticks of CPU used by the children this shell has waited for so far,
# into $ticks (read in this shell: a command substitution would be another).
child_ticks() {
  local st
  read -r -a st < "/proc/$BASHPID/stat"
  ticks=$((st[15] + st[16]))
}

# Calls FN FIRST LAST for up to $ncpu contiguous page ranges of PAGES pages,
# side by side, and waits for all of them.
split_pages() {  # pages fn
  local pages=$1 fn=$2 k=$ncpu per first last pids=() p rc=0
  ((k > pages)) && k=$pages
  per=$(((pages + k - 1) / k))
  for ((first = 1; first <= pages; first += per)); do
    last=$((first + per - 1))
    ((last > pages)) && last=$pages
    "$fn" "$first" "$last" &
    pids+=($!)
  done
  for p in "${pids[@]}"; do wait "$p" || rc=1; done
  return $rc
}

# One side: prints "wall cpu" in seconds; the side's output goes to $work/printed.
run_side() {  # fn
  local t0 t1 c0 ticks
  child_ticks
  c0=$ticks
  t0=$(now)
  "$1" > "$work/printed" 2>&1 || { echo "$1 failed: $(head -c 2000 "$work/printed")" >&2; exit 1; }
  t1=$(now)
  child_ticks
  awk -v a="$t0" -v b="$t1" -v c="$((ticks - c0))" -v hz="$(getconf CLK_TCK)" 'BEGIN{printf "%.3f %.3f\n", b - a, c / hz}'
}

# The total size in bytes of the files in a folder.
folder_bytes() { du -sb "$1" | cut -f1; }

compare() {  # name peer-fn velk-fn [check-fn]
  local name=$1 peer=$2 velk=$3 check=${4:-} i pw=() pc=() vw=() vc=() r
  for ((i = 0; i < rounds; i++)); do
    local order=("$peer" "$velk")
    ((i % 2 == 1)) && order=("$velk" "$peer")
    for side in "${order[@]}"; do
      read -r -a r <<< "$(run_side "$side")"
      [ "${#r[@]}" = 2 ] || exit 1
      if [ "$side" = "$peer" ]; then
        pw+=("${r[0]}") pc+=("${r[1]}")
      else
        vw+=("${r[0]}") vc+=("${r[1]}")
        [ -z "$check" ] || "$check"
      fi
    done
  done
  local a b c d
  a=$(printf '%s\n' "${pw[@]}" | median) b=$(printf '%s\n' "${vw[@]}" | median)
  c=$(printf '%s\n' "${pc[@]}" | median) d=$(printf '%s\n' "${vc[@]}" | median)
  awk -v n="$name" -v a="$a" -v b="$b" -v c="$c" -v d="$d" 'BEGIN{
    printf "%-40s wall: peer %7.2f s  velk %7.2f s  ratio %.3f | cpu: peer %7.2f s  velk %7.2f s  ratio %.3f\n",
      n, a, b, (a > 0 ? b / a : 0), c, d, (c > 0 ? d / c : 0)}'
}

echo "CPUs $cpus ($ncpu cores), $rounds rounds, sides taking turns; load now: $(cut -d' ' -f1-3 /proc/loadavg)"
