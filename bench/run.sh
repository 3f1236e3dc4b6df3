#!/usr/bin/env bash
# Times one patch run of build/host/quelvan on a 1144-byte save file beside
# the floor (bench/floor.c: the same system calls, nothing else) and beside
# the same patch done by hand with printf and dd (bench/by-hand.sh), and
# measures the peak resident memory of both and, with strace, their system
# calls. A benchmark, not a test: it reports figures and the targets, and
# fails only when it cannot measure. Needs cmake, a C++ and a C compiler with
# static libc, hyperfine, GNU time, taskset (util-linux), readelf and
# Python 3; strace is optional.
set -euo pipefail
cd "$(dirname "$0")/.."
# QUELVAN=program times another build of it instead, as it stands;
# BENCH_CPU=n pins the runs to CPU n (default: the last one allowed).
runs=${BENCH_RUNS:-1000}
quelvan=${QUELVAN:-build/host/quelvan}

if [ -z "${QUELVAN:-}" ]; then
  cmake --preset host >/dev/null
  cmake --build --preset host --target quelvan >/dev/null
fi
mkdir -p build/bench
cc -O2 -static -o build/bench/floor bench/floor.c

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/drive_c/DOOMDATA"
save="$work/drive_c/DOOMDATA/DOOMSAV0.DSG"
head -c 1144 /dev/urandom >"$save"
export QUELVAN_DRIVE_C="$work/drive_c"

# hyperfine warns about every cold first run; its chatter is shown only when it fails.
quietly() { "$@" >/dev/null 2>"$work/log" || { cat "$work/log" >&2; return 1; }; }

# Unpinned, runs move between CPUs and their times split into two bands whose
# mix differs from command to command; one CPU gives one band.
cpu=${BENCH_CPU:-$(taskset -cp $$ | sed 's/.*[-,: ]//')}
pin=(taskset -c "$cpu")

# Every run patches the same file; after the first it rewrites equal values,
# as the floor and the script do. quelvan and the floor take turns in short
# rounds, so a drift of the machine's speed hits both alike; the times of all
# rounds are pooled.
rounds=10
for round in $(seq "$rounds"); do
  pair=(-n quelvan "$quelvan 2" -n floor "build/bench/floor $save 2")
  [ $((round % 2)) -eq 0 ] && pair=("${pair[@]:3:3}" "${pair[@]:0:3}")
  quietly "${pin[@]}" hyperfine -N --warmup 20 --runs $((runs / rounds)) \
    --export-json "$work/round$round.json" "${pair[@]}"
done
# The script is two orders slower: fewer runs give the same precision.
quietly "${pin[@]}" hyperfine -N --warmup 5 --runs $((runs / 10 > 10 ? runs / 10 : 10)) \
  --export-json "$work/script.json" -n dd-script "sh bench/by-hand.sh 2"

# Peak resident set size in KiB over a number of runs: the largest seen.
peak_of() {
  local peak=0 kb
  for _ in $(seq 20); do
    kb=$(/usr/bin/time -f %M "$@" 2>&1 >/dev/null </dev/null)
    [ "$kb" -gt "$peak" ] && peak=$kb
  done
  echo "$peak"
}
peak=$(peak_of "$quelvan" 2)
floor_peak=$(peak_of build/bench/floor "$save" 2)

# System calls of one run, start-up and exit included (the test of the host
# program counts the ones after the C library's start-up).
calls_of() {
  command -v strace >/dev/null || { echo "-"; return; }
  strace -f -qq -o "$work/calls" "$@" >/dev/null </dev/null
  grep -c '^[0-9 ]*[a-z_0-9]*(' "$work/calls"
}
calls=$(calls_of "$quelvan" 2)
floor_calls=$(calls_of build/bench/floor "$save" 2)

linked=static
readelf -l "$quelvan" | grep -q 'program interpreter' && linked=dynamic

python3 - "$peak" "$linked" "$cpu" "$floor_peak" "$calls" "$floor_calls" \
  "$work"/round*.json "$work/script.json" <<'PY'
import json, statistics, sys
times = {}
for path in sys.argv[7:]:
    for r in json.load(open(path))["results"]:
        times.setdefault(r["command"], []).extend(r["times"])
medians = {name: statistics.median(t) for name, t in times.items()}
peak_kib, linked, floor_kib = int(sys.argv[1]), sys.argv[2], int(sys.argv[4])
calls, floor_calls = sys.argv[5], sys.argv[6]
print(f"quelvan is {linked}ally linked; on CPU {sys.argv[3]}: {len(times['quelvan'])} runs of quelvan and the floor, "
      f"{len(times['dd-script'])} of the script")
q, f, s = medians["quelvan"], medians["floor"], medians["dd-script"]
print(f"median wall time  quelvan {q * 1e6:9.1f} us")
print(f"                  floor   {f * 1e6:9.1f} us")
print(f"                  dd      {s * 1e6:9.1f} us")
print(f"quelvan / floor     {q / f:6.2f}   (target at most 1.10) {'met' if q / f <= 1.10 else 'MISSED'}")
print(f"dd script / quelvan {s / q:6.1f}   (target at least 20)  {'met' if s / q >= 20 else 'MISSED'}")
print(f"quelvan peak RSS    {peak_kib} KiB (target at most 600)  {'met' if peak_kib <= 600 else 'MISSED'}"
      f"   floor {floor_kib} KiB")
print(f"system calls        quelvan {calls}, floor {floor_calls} (whole runs; see bench/README.md)")
PY
