#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Starts and stops a throw-away PostgreSQL 15 cluster for the database tests.
#
#   scripts/postgres.sh start STATE_DIR
#   scripts/postgres.sh stop STATE_DIR
#   scripts/postgres.sh pause STATE_DIR
#   scripts/postgres.sh resume STATE_DIR
#
# `start` makes a cluster in a new temporary folder (initdb runs as the
# postgres user when this script runs as root, since the server refuses to
# run as root), with a random password and scram-sha-256 authentication, and
# starts it on 127.0.0.1 on a free port. It writes STATE_DIR/server.env
# (mode 600) with the lines
#
#   port=<port>
#   user=<user>
#   password=<password>
#   folder=<temporary folder>
#
# which the tests read. Without PostgreSQL 15 it writes nothing and succeeds,
# so that the tests skip what needs the server, except when CI is set: then a
# missing or failing server is an error. `stop` stops the server and removes
# the folder and the state file. `pause` stops the server and keeps its
# cluster; `resume` starts it again on the same port (tests of clients that
# must survive a server going away).
set -euo pipefail

command=${1:?usage: postgres.sh start|stop|pause|resume STATE_DIR}
state_dir=${2:?usage: postgres.sh start|stop|pause|resume STATE_DIR}
state_file=$state_dir/server.env
user=zeltest

# The folder of the server programs: Debian's versioned folder, else PATH.
find_bin_dir() {
  if [ -x /usr/lib/postgresql/15/bin/initdb ]; then
    echo /usr/lib/postgresql/15/bin
  elif command -v initdb >/dev/null 2>&1; then
    dirname "$(command -v initdb)"
  fi
}

# Runs a command as the owner of the cluster.
as_owner() {
  if [ "$(id -u)" -eq 0 ]; then
    runuser -u postgres -- "$@"
  else
    "$@"
  fi
}

read_state() {
  sed -n "s/^$1=//p" "$state_file"
}

# start_cluster FOLDER PORT: starts the cluster in FOLDER on 127.0.0.1:PORT.
start_cluster() {
  as_owner "$bin_dir/pg_ctl" -D "$1/data" -l "$1/server.log" -w -t 30 \
    -o "-p $2 -k $1 -c listen_addresses=127.0.0.1" start >/dev/null 2>&1
}

# stop_cluster FOLDER: stops the cluster in FOLDER if it runs.
stop_cluster() {
  if [ -n "$1" ] && [ -d "$1/data" ]; then
    as_owner "$bin_dir/pg_ctl" -D "$1/data" -m fast -w stop >/dev/null 2>&1 || true
  fi
}

stop_server() {
  [ -f "$state_file" ] || return 0
  local folder
  folder=$(read_state folder)
  stop_cluster "$folder"
  case "$folder" in
    /tmp/zel-postgres.*) rm -rf -- "$folder" ;;
  esac
  rm -f -- "$state_file"
}

unavailable() {
  if [ -n "${CI:-}" ]; then
    echo "postgres.sh: $1 (CI is set, so this is an error)" >&2
    exit 1
  fi
  echo "postgres.sh: $1; the tests that need PostgreSQL will skip" >&2
  exit 0
}

bin_dir=$(find_bin_dir)

start_server() {
  [ -n "$bin_dir" ] || unavailable "PostgreSQL 15 is not installed"
  mkdir -p "$state_dir"
  stop_server

  local folder password port
  folder=$(mktemp -d /tmp/zel-postgres.XXXXXX)
  password=$(od -An -tx1 -N15 /dev/urandom | tr -d ' \n')
  (umask 077 && printf '%s\n' "$password" >"$folder/password")
  if [ "$(id -u)" -eq 0 ]; then
    chown -R postgres: "$folder"
  fi

  if ! as_owner "$bin_dir/initdb" -D "$folder/data" -U "$user" --pwfile="$folder/password" \
      --auth=scram-sha-256 --encoding=UTF8 --locale=C >"$folder/initdb.log" 2>&1; then
    cat "$folder/initdb.log" >&2
    rm -rf -- "$folder"
    unavailable "initdb failed"
  fi
  rm -f -- "$folder/password"

  # The server's own bind decides whether a port is free: try random ports
  # until one starts.
  local attempt
  for attempt in $(seq 1 20); do
    port=$((20000 + RANDOM % 40000))
    if start_cluster "$folder" "$port"; then
      (umask 077 && printf 'port=%s\nuser=%s\npassword=%s\nfolder=%s\n' \
        "$port" "$user" "$password" "$folder" >"$state_file")
      echo "postgres.sh: PostgreSQL listens on 127.0.0.1:$port"
      return 0
    fi
  done
  cat "$folder/server.log" >&2 || true
  rm -rf -- "$folder"
  unavailable "the server did not start"
}

require_state() {
  [ -f "$state_file" ] || { echo "postgres.sh: no server state in $state_dir" >&2; exit 1; }
}

case "$command" in
  start) start_server ;;
  stop) stop_server ;;
  pause) require_state; stop_cluster "$(read_state folder)" ;;
  resume) require_state; start_cluster "$(read_state folder)" "$(read_state port)" ;;
  *) echo "usage: postgres.sh start|stop|pause|resume STATE_DIR" >&2; exit 2 ;;
esac
