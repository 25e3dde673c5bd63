#!/usr/bin/env bash
# The browser of a test run: `start FILE` starts one headless Chromium (tests/e2e/browser_server.mjs) in the
# background and waits until its address is in FILE-<pid of ctest>; `stop FILE` removes that file, which
# ends it. The page scripts of the tests connect to it (testing/browser.cpp reads the file of its own ctest,
# the parent of each test); without it each test starts a browser of its own. Each ctest run has a browser
# of its own: two runs in one build folder do not end each other's. The files of runs that ended without
# their stop (a killed ctest) go at the next start.
set -uo pipefail
action=$1 base=$2
file=$base-$PPID
here=$(cd "$(dirname "$0")/.." && pwd)
for stale in "$base"-*; do
  pid=${stale##*-}
  [[ -e $stale && $pid =~ ^[0-9]+$ ]] && ! kill -0 "$pid" 2>/dev/null && rm -f "$stale" "$stale.log"
done
case $action in
  start)
    rm -f "$file"
    if [[ ! -x /usr/bin/node || ! (-x /usr/bin/chromium-headless-shell || -x /usr/bin/chromium) ||
      ! -e $here/assets/web/node_modules/playwright-core ]]; then
      echo "browser tools missing: each test starts its own browser (or skips)"
      exit 0
    fi
    mkdir -p "$(dirname "$file")"
    setsid /usr/bin/node "$here/tests/e2e/browser_server.mjs" "$file" </dev/null >"$file.log" 2>&1 &
    # Generous (two minutes, scaled by the test time factor): a loaded machine may take long to start a browser.
    tenths=$(awk -v f="${ORVO_TEST_TIME_FACTOR:-1}" 'BEGIN { if (f + 0 <= 0) f = 1; printf "%d", 1200 * f }')
    for ((i = 0; i < tenths; i++)); do
      [[ -s $file ]] && { echo "browser at $(cat "$file")"; exit 0; }
      kill -0 $! 2>/dev/null || break
      sleep 0.1
    done
    echo "the browser did not start: each test starts its own"
    cat "$file.log"
    rm -f "$file"
    exit 0
    ;;
  stop)
    rm -f "$file" "$file.log"
    exit 0
    ;;
esac
echo "usage: $0 start|stop FILE" >&2
exit 2
