#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Runs the dump server and the dump client against each other on 127.0.0.1
# and checks what the client printed.
set -euo pipefail
server=$1
client=$2
work=$(mktemp -d)
trap 'kill "${pid:-}" 2>/dev/null || true; rm -rf "$work"' EXIT

for attempt in $(seq 1 20); do
  port=$((20000 + RANDOM % 40000))
  "$server" "$port" > "$work/server.out" 2> "$work/server.err" &
  pid=$!
  for _ in $(seq 1 50); do
    grep -q listening "$work/server.out" 2>/dev/null && break
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.05
  done
  grep -q listening "$work/server.out" 2>/dev/null && break
  wait "$pid" || true  # the port was taken: try another
done

"$client" 127.0.0.1 "$port" > "$work/client.out"
wait "$pid"
for expected in "Leak tracking disabled" "@ class Zel::String *" "hello from the dump server" \
                "@ class Zel::Date *" "@ class Zel::Timestamp *" "2026-12-14 09:00:00"; do
  grep -qF "$expected" "$work/client.out" || { echo "missing: $expected"; cat "$work/client.out"; exit 1; }
done
