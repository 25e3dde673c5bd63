#!/usr/bin/env bash
# Starts the built program on its data folder with its web server on 127.0.0.1. The port stays the same from
# one start to the next, so that a bookmark keeps working: the one remembered in the data folder when it is
# free, else 8080 or the next free port, which is then remembered.
set -euo pipefail
bin=$1 data=$2
shift 2

# Ports in use on this machine (any state), from the kernel's socket tables. awk reads each table in large
# blocks: bash's `read` takes it a byte at a time, and on a busy machine (ten thousand sockets, most of them
# closing) that cost over ten seconds of system time before the program even started.
used_ports() {
  local hex
  hex=$(awk 'FNR > 1 { n = split($2, a, ":"); print "0x" a[n] }' /proc/net/tcp /proc/net/tcp6 2>/dev/null) || true
  [[ -z $hex ]] || printf '%d\n' $hex
}

used=" $(used_ports | sort -un | tr '\n' ' ') "
is_free() { [[ $1 =~ ^[0-9]+$ ]] && (($1 > 0 && $1 < 65536)) && [[ $used != *" $1 "* ]]; }

mkdir -p "$data"
port_file=$data/http-port
port=
if [[ -r $port_file ]]; then
  remembered=$(head -c 16 "$port_file" | tr -dc '0-9')
  if is_free "$remembered"; then port=$remembered; fi
fi
if [[ -z $port ]]; then
  for ((p = 8080; p < 8280; p++)); do
    if is_free "$p"; then
      port=$p
      break
    fi
  done
fi
if [[ -z $port ]]; then
  echo "run: no free port from 8080 to 8279" >&2
  exit 1
fi
echo "$port" >"$port_file"
echo "orvo: http://127.0.0.1:$port/"
if [[ ! -e $data/param/orvo-Data-PC.Flash ]]; then
  echo "orvo: first start: the password of the Admin account will be in $data/initial-admin-password"
elif [[ -e $data/initial-admin-password ]]; then
  echo "orvo: the first password of the Admin account is in $data/initial-admin-password"
fi
exec "$bin" --data-dir "$data" --http-port "$port" --listen 127.0.0.1 "$@"
