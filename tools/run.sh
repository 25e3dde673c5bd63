#!/usr/bin/env bash
# Starts the built program on its data folder.
set -euo pipefail
bin=$1 data=$2
mkdir -p "$data"
exec "$bin" --data-dir "$data"
