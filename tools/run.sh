#!/usr/bin/env bash
# Starts the built program on its data folder with its web server on 127.0.0.1. The port stays the same from
# one start to the next, so that a bookmark keeps working: the one remembered in the data folder when it can
# be bound, else 8080 or the next free port, which is then remembered.
set -euo pipefail
bin=$1 data=$2
shift 2

# The first of the candidate ports that the web server can listen on now, by binding it on 127.0.0.1 as
# the server does (SO_REUSEADDR): a port held only by connections closing (TIME-WAIT, after the last run
# closed its browser's connections) can be bound and is kept; one that another program listens on cannot.
# Perl's Socket module is part of every Debian system (perl-base).
first_free() {
  perl -MSocket -e '
    for my $p (@ARGV) {
      next unless $p =~ /^[0-9]+$/ && $p > 0 && $p < 65536;
      socket(my $s, PF_INET, SOCK_STREAM, 0) or die "socket: $!\n";
      setsockopt($s, SOL_SOCKET, SO_REUSEADDR, 1);
      if (bind($s, pack_sockaddr_in($p, inet_aton("127.0.0.1"))) && listen($s, 1)) { print "$p\n"; exit 0; }
      close($s);
    }
    exit 1;' "$@"
}

mkdir -p "$data"
port_file=$data/http-port
remembered=
[[ -r $port_file ]] && remembered=$(head -c 16 "$port_file" | tr -dc '0-9')
port=$(first_free $remembered $(seq 8080 8279)) || port=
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
