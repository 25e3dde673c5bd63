#!/usr/bin/env bash
# Starts the built program on its data folder with its web server on a free port of 127.0.0.1.
set -euo pipefail
bin=$1 data=$2
shift 2

# Ports in use on this machine (any state), from the kernel's socket tables.
used_ports() {
  local f sl local rest
  for f in /proc/net/tcp /proc/net/tcp6; do
    [[ -r $f ]] || continue
    while read -r sl local rest; do
      [[ $sl == sl ]] && continue
      echo $((16#${local##*:}))
    done <"$f"
  done
}

pick_port() {
  local used port i
  used=" $(used_ports | sort -un | tr '\n' ' ') "
  for ((i = 0; i < 200; i++)); do
    port=$((20000 + RANDOM % 40000))
    if [[ $used != *" $port "* ]]; then
      echo "$port"
      return 0
    fi
  done
  echo "run: no free port found" >&2
  return 1
}

port=$(pick_port)
mkdir -p "$data"
echo "orvo: http://127.0.0.1:$port/"
if [[ ! -e $data/param/orvo-Data-PC.Flash ]]; then
  echo "orvo: first start: the password of the Admin account will be in $data/initial-admin-password"
elif [[ -e $data/initial-admin-password ]]; then
  echo "orvo: the first password of the Admin account is in $data/initial-admin-password"
fi
exec "$bin" --data-dir "$data" --http-port "$port" "$@"
