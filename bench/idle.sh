#!/usr/bin/env bash
# Idle cost of the program: CPU time and wake-ups a second of a default tree that nobody talks to.
#   bench/idle.sh [-w SECONDS] [-r ROUNDS] [-s SETTLE] BINARY [BINARY...]
# Each round starts every binary in turn on a fresh data folder (default tree), on the core of
# ORVO_BENCH_SERVER_CORES (default 5) with its servers on free loopback ports, waits for "ready" and SETTLE
# seconds (default 15: a bus that is on at the start is switched off and on again in its first 10 s), then
# reads /proc over a window of SECONDS (default 60): user + system time as a share of one core, the time on
# a core that the scheduler counted, and voluntary context switches a second (the program's wake-ups). The
# binaries alternate round by round, so that two builds are measured under the same load; the load average
# is printed beside every figure.
set -euo pipefail

window=60 rounds=2 settle=15
while getopts "w:r:s:" opt; do
  case $opt in
    w) window=$OPTARG ;;
    r) rounds=$OPTARG ;;
    s) settle=$OPTARG ;;
    *) exit 2 ;;
  esac
done
shift $((OPTIND - 1))
if [[ $# -eq 0 ]]; then
  echo "usage: $0 [-w SECONDS] [-r ROUNDS] [-s SETTLE] BINARY [BINARY...]" >&2
  exit 2
fi
cores=${ORVO_BENCH_SERVER_CORES:-5}
ticks=$(getconf CLK_TCK)

free_port() {
  python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

# utime and stime of a process, in clock ticks.
cpu_ticks() {
  awk '{ print $14, $15 }' "/proc/$1/stat"
}

# Time on a core in nanoseconds, as the scheduler counts it exactly (utime and stime are sampled at the
# kernel's tick, 250 a second on the test machine: a program that wakes on a 10 ms beat is charged by where
# its beat falls between the samples).
run_ns() {
  awk '{ print $1 }' "/proc/$1/schedstat"
}

wakeups() {
  awk '/^voluntary_ctxt_switches/ { print $2 }' "/proc/$1/status"
}

measure() {
  local binary=$1 data pid out
  data=$(mktemp -d /tmp/orvo-idle.XXXXXX)
  out=$data/out.txt
  : >"$out"
  taskset -c "$cores" "$binary" --data-dir "$data/app" --listen 127.0.0.1 \
    --set "COM.HTTPDefPort=$(free_port)" --set "COM.ZOPDefPort=$(free_port)" \
    --set "COM.FTPDefPort=$(free_port)" --set "COM.TELNETDefPort=$(free_port)" >"$out" 2>&1 &
  pid=$!
  for _ in $(seq 600); do
    grep -qx ready "$out" && break
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  if ! grep -qx ready "$out"; then
    echo "$binary: not ready" >&2
    cat "$out" >&2
    kill "$pid" 2>/dev/null || true
    return 1
  fi
  sleep "$settle"
  local u0 s0 r0 w0 t0 u1 s1 r1 w1 t1
  read -r u0 s0 < <(cpu_ticks "$pid")
  r0=$(run_ns "$pid") w0=$(wakeups "$pid") t0=$(date +%s.%N)
  sleep "$window"
  read -r u1 s1 < <(cpu_ticks "$pid")
  r1=$(run_ns "$pid") w1=$(wakeups "$pid") t1=$(date +%s.%N)
  kill -TERM "$pid"
  wait "$pid" 2>/dev/null || true
  awk -v b="$binary" -v u=$((u1 - u0)) -v k=$((s1 - s0)) -v r=$((r1 - r0)) -v w=$((w1 - w0)) -v t0="$t0" \
    -v t1="$t1" -v hz="$ticks" -v load="$(cut -d' ' -f1-3 /proc/loadavg)" \
    'BEGIN { s = t1 - t0; printf "%s: %.2f %% of a core (user %.2f, system %.2f), on a core %.3f %% (%.1f us a wake-up), %.1f wake-ups/s over %.0f s (load %s)\n",
             b, 100 * (u + k) / hz / s, 100 * u / hz / s, 100 * k / hz / s, 100 * r / 1e9 / s, r / 1e3 / w, w / s, s, load }'
  rm -rf "$data"
}

for ((round = 1; round <= rounds; ++round))
do
  for binary in "$@"; do measure "$binary"; done
done
