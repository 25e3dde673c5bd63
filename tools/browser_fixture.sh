#!/usr/bin/env bash
# The browser of a test run: `start FILE` starts one headless Chromium (tests/e2e/browser_server.mjs) in the
# background and waits until its address is in FILE; `stop FILE` removes FILE, which ends it. The page
# scripts of the tests connect to it (testing/browser.cpp reads FILE, named by ORVO_BROWSER_FILE); without it
# each test starts a browser of its own.
set -uo pipefail
action=$1 file=$2
here=$(cd "$(dirname "$0")/.." && pwd)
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
    rm -f "$file"
    exit 0
    ;;
esac
echo "usage: $0 start|stop FILE" >&2
exit 2
