#!/usr/bin/env bash
# CI's worst case on this machine: a fresh clone of the committed HEAD built and tested on two cores while
# another build of the project runs on the same two cores.
#
#   tools/ci_loaded.sh run [ROUNDS]          the whole of `make test` from a fresh clone, ROUNDS times (1)
#   tools/ci_loaded.sh repeat REGEX [N]      the ctest tests matching REGEX, N times each (5), in a build of the
#                                            working tree, under the same load
#
# Settings (environment): CORES (the two cores, "0,1"), CCACHE (0: the measured build compiles everything,
# as on a new machine; 1: it may use the compiler cache), KEEP (1: keep the clone and its build folder),
# TEST_TIMEOUT (ctest's limit per test in the repeat mode, 600 s; the Makefile scales it), LOAD (0: no
# competing build: the two cores are the run's own, the rest of the machine as busy as it is).
# The load is a second build folder of the same clone compiled over and over (ccache off, two jobs), pinned
# to the same cores: the compiler's memory and CPU use are those of the builds CI shares its machine with.
# Every process of the run inherits the pinning, so nproc answers 2 and `make test` picks its jobs for two
# cores. The summary line of each round: its result, the build and test times and the load average.
set -euo pipefail

# The measured run in a session of its own, as the competing build is: the scheduler shares the cores between
# sessions, so each gets its half, as CI and another build on its machine do, whatever else the calling
# session runs.
if [ "${ORVO_CI_LOADED_SESSION:-}" != 1 ]; then
  exec env ORVO_CI_LOADED_SESSION=1 setsid -w bash "$0" "$@"
fi

mode=${1:-run}
src=$(git -C "$(dirname "$0")/.." rev-parse --show-toplevel)
cores=${CORES:-0,1}
work=$(mktemp -d "${TMPDIR:-/tmp}/orvo-ci-loaded.XXXXXX")
load_pid=""

cleanup() {
  if [ -n "$load_pid" ]; then
    kill -- -"$load_pid" 2>/dev/null || true
    wait "$load_pid" 2>/dev/null || true
  fi
  if [ "${KEEP:-0}" = 1 ]; then echo "ci-loaded: kept $work"; else rm -rf "$work"; fi
}
trap cleanup EXIT

pinned() { taskset -c "$cores" "$@"; }

# The competing build: its own clone and build folder, rebuilt from clean until the run ends. It runs in a
# session of its own, so that the cleanup ends the loop and every compiler it started.
start_load() {
  git clone -q --no-hardlinks "$src" "$work/load"
  (cd "$work/load" && make deps && cmake -S . -B build-load -G Ninja -DORVO_TESTS=OFF) >"$work/load.log" 2>&1
  setsid bash -c 'while true; do
      CCACHE_DISABLE=1 taskset -c "$1" ninja -C "$2" -j 2 || true
      ninja -C "$2" -t clean || true
    done' load "$cores" "$work/load/build-load" </dev/null >>"$work/load.log" 2>&1 &
  load_pid=$!
  echo "ci-loaded: competing build started on cores $cores (log $work/load.log)"
}

# The measured build compiles everything (as on a new machine) unless CCACHE=1.
with_cache() {
  if [ "${CCACHE:-0}" = 1 ]; then "$@"; else CCACHE_DISABLE=1 "$@"; fi
}

# One round of CI: a fresh clone, `make test` pinned to the cores, timed.
run_round() {
  local round=$1 dir="$work/clone-$1" start mid end status=0
  git clone -q --no-hardlinks "$src" "$dir"
  start=$(date +%s)
  (cd "$dir" && CI=1 with_cache pinned make build) >"$work/build-$round.log" 2>&1 || status=$?
  mid=$(date +%s)
  if [ "$status" = 0 ]; then
    (cd "$dir" && CI=1 with_cache pinned make test) >"$work/test-$round.log" 2>&1 || status=$?
  fi
  end=$(date +%s)
  local summary
  summary=$(grep -E 'tests passed|tests failed' "$work/test-$round.log" 2>/dev/null | tail -n 1 || true)
  echo "ci-loaded: round $round $([ "$status" = 0 ] && echo green || echo RED): build $((mid - start)) s," \
       "tests $((end - mid)) s, total $((end - start)) s; ${summary:-no test summary}; load $(cut -d' ' -f1-3 /proc/loadavg)"
  if [ "$status" != 0 ]; then
    grep -E '^\s*[0-9]+ - |\(Failed\)|\(Timeout\)|error:' "$work/build-$round.log" "$work/test-$round.log" 2>/dev/null | head -n 30 || true
    KEEP=1
  fi
  [ "${KEEP:-0}" = 1 ] || rm -rf "$dir"
  return "$status"
}

case "$mode" in
  run)
    rounds=${2:-1}
    [ "${LOAD:-1}" = 0 ] || start_load
    failed=0
    for r in $(seq 1 "$rounds"); do run_round "$r" || failed=1; done
    exit "$failed"
    ;;
  repeat)
    regex=${2:?"usage: tools/ci_loaded.sh repeat REGEX [N]"}
    times=${3:-5}
    (cd "$src" && make build) >"$work/build.log" 2>&1 || { tail -n 30 "$work/build.log"; exit 1; }
    [ "${LOAD:-1}" = 0 ] || start_load
    cd "$src/build"
    [ -f Testing/Temporary/CTestCostData.txt ] || { mkdir -p Testing/Temporary && cp "$src/tools/test-costs.txt" Testing/Temporary/CTestCostData.txt; }
    # Two cores, five tests side by side as `make test` runs them there; each test N times, stopping at its
    # first failure.
    pinned ctest -R "$regex" -j 5 --repeat "until-fail:$times" --output-on-failure --timeout "${TEST_TIMEOUT:-600}"
    ;;
  *)
    echo "usage: tools/ci_loaded.sh run [ROUNDS] | repeat REGEX [N]" >&2
    exit 2
    ;;
esac
