#!/usr/bin/env bash
# Installs the Debian packages named as arguments that are not installed yet, then the pinned web
# assets when their lockfile is newer than the installed tree. Quiet and fast when all is there.
set -euo pipefail
# Several builds may run at once (work trees, CI): one installs at a time.
exec 9>"${TMPDIR:-/tmp}/orvo-deps.lock"
flock 9
# One query for all the packages (one a package took seconds on a busy machine); an unknown package is
# reported on stderr and left out of the answer, so it counts as missing like one not installed.
declare -A installed=()
while IFS=$'\t' read -r name status; do
  if [[ $status == 'install ok installed' ]]; then
    installed[$name]=1
  fi
done < <(dpkg-query -W -f='${Package}\t${Status}\n' "$@" 2>/dev/null || true)
missing=()
for p in "$@"; do
  [[ -n ${installed[$p]:-} ]] || missing+=("$p")
done
# npm may come with a Node.js build of its own rather than Debian's npm package.
if ! command -v npm >/dev/null 2>&1; then
  missing+=(nodejs npm)
fi
if ((${#missing[@]})); then
  if [[ $(id -u) -ne 0 ]]; then
    echo "deps: these Debian packages are missing: ${missing[*]}" >&2
    echo "deps: installing them needs root; run 'sudo make deps' or install them with apt-get." >&2
    exit 1
  fi
  echo "deps: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
web=assets/web
if [[ -f $web/package-lock.json ]]; then
  stamp=$web/node_modules/.package-lock.json
  if [[ ! -f $stamp || $web/package-lock.json -nt $stamp ]]; then
    echo "deps: installing the pinned web assets (npm ci)"
    (cd $web && npm ci --no-audit --no-fund --loglevel=error >/dev/null)
    touch "$stamp"
  fi
fi
