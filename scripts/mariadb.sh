#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Starts and stops a throw-away MariaDB server for the database tests.
#
#   scripts/mariadb.sh start STATE_DIR
#   scripts/mariadb.sh stop STATE_DIR
#
# `start` makes a data folder in a new temporary folder (the server runs as
# the mysql user when this script runs as root, since it refuses to run as
# root), starts the server on 127.0.0.1 on a free port with its default
# settings, and creates a user with a random password who owns the database
# "zeltest". The administrator keeps only its account on the socket, with
# the same password, so that nothing logs in without it. It writes STATE_DIR/server.env (mode 600)
# with the lines
#
#   port=<port>
#   user=<user>
#   password=<password>
#   database=zeltest
#   folder=<temporary folder>
#
# which the tests read. Without MariaDB it writes nothing and succeeds, so
# that the tests skip what needs the server, except when CI is set: then a
# missing or failing server is an error. `stop` stops the server and removes
# the folder and the state file.
set -euo pipefail

command=${1:?usage: mariadb.sh start|stop STATE_DIR}
state_dir=${2:?usage: mariadb.sh start|stop STATE_DIR}
state_file=$state_dir/server.env
user=zeltest
database=zeltest

read_state() {
  sed -n "s/^$1=//p" "$state_file"
}

# Runs the command-line client as the administrator over the server's own
# socket in FOLDER: client FOLDER [option...].
client() {
  local folder=$1
  shift
  mariadb --no-defaults --socket="$folder/server.sock" -uroot "$@"
}

# The server's process id, or nothing.
server_pid() {
  [ -f "$1/server.pid" ] && cat "$1/server.pid" || true
}

# stop_database FOLDER: stops the server in FOLDER if it runs, and waits
# until its process has gone.
stop_database() {
  local pid
  pid=$(server_pid "$1")
  [ -n "$pid" ] || return 0
  kill "$pid" 2>/dev/null || return 0
  local attempt
  for attempt in $(seq 1 300); do
    kill -0 "$pid" 2>/dev/null || return 0
    sleep 0.1
  done
  kill -9 "$pid" 2>/dev/null || true
}

stop_server() {
  [ -f "$state_file" ] || return 0
  local folder
  folder=$(read_state folder)
  case "$folder" in
    /tmp/zel-mariadb.*) stop_database "$folder"; rm -rf -- "$folder" ;;
  esac
  rm -f -- "$state_file"
}

unavailable() {
  if [ -n "${CI:-}" ]; then
    echo "mariadb.sh: $1 (CI is set, so this is an error)" >&2
    exit 1
  fi
  echo "mariadb.sh: $1; the tests that need MariaDB will skip" >&2
  exit 0
}

# start_database FOLDER PORT: starts the server in the background and waits
# until it answers; fails when it ends first (say, because the port is
# taken) or does not answer within 30 seconds.
start_database() {
  local folder=$1 port=$2 owner=()
  [ "$(id -u)" -eq 0 ] && owner=(--user=mysql)
  rm -f -- "$folder/server.pid"
  mariadbd --no-defaults "${owner[@]}" --datadir="$folder/data" --socket="$folder/server.sock" \
    --port="$port" --bind-address=127.0.0.1 --skip-name-resolve --pid-file="$folder/server.pid" \
    --log-error="$folder/server.log" </dev/null >/dev/null 2>&1 &
  local pid=$! attempt
  for attempt in $(seq 1 300); do
    if mariadb-admin --no-defaults --socket="$folder/server.sock" -uroot ping >/dev/null 2>&1; then
      return 0
    fi
    kill -0 "$pid" 2>/dev/null || return 1
    sleep 0.1
  done
  kill "$pid" 2>/dev/null || true
  return 1
}

start_server() {
  command -v mariadbd >/dev/null 2>&1 || unavailable "MariaDB is not installed"
  mkdir -p "$state_dir"
  stop_server

  local folder password port
  folder=$(mktemp -d /tmp/zel-mariadb.XXXXXX)
  password=$(od -An -tx1 -N15 /dev/urandom | tr -d ' \n')
  local owner=()
  if [ "$(id -u)" -eq 0 ]; then
    chown mysql: "$folder"
    owner=(--user=mysql)
  fi
  if ! mariadb-install-db --no-defaults "${owner[@]}" --datadir="$folder/data" \
      --auth-root-authentication-method=normal --skip-test-db >"$folder/install.log" 2>&1; then
    cat "$folder/install.log" >&2
    rm -rf -- "$folder"
    unavailable "mariadb-install-db failed"
  fi

  # The server's own bind decides whether a port is free: try random ports
  # until one starts.
  local attempt
  for attempt in $(seq 1 20); do
    port=$((20000 + RANDOM % 40000))
    if start_database "$folder" "$port"; then
      local host
      for host in $(client "$folder" -N -e "SELECT host FROM mysql.global_priv WHERE user = 'root' AND host <> 'localhost'"); do
        client "$folder" -e "DROP USER 'root'@'$host'"
      done
      client "$folder" <<EOF
CREATE DATABASE $database;
CREATE USER '$user'@'127.0.0.1' IDENTIFIED BY '$password';
GRANT ALL PRIVILEGES ON *.* TO '$user'@'127.0.0.1';
ALTER USER 'root'@'localhost' IDENTIFIED BY '$password';
EOF
      (umask 077 && printf 'port=%s\nuser=%s\npassword=%s\ndatabase=%s\nfolder=%s\n' \
        "$port" "$user" "$password" "$database" "$folder" >"$state_file")
      echo "mariadb.sh: MariaDB listens on 127.0.0.1:$port"
      return 0
    fi
  done
  cat "$folder/server.log" >&2 || true
  rm -rf -- "$folder"
  unavailable "the server did not start"
}

case "$command" in
  start) start_server ;;
  stop) stop_server ;;
  *) echo "usage: mariadb.sh start|stop STATE_DIR" >&2; exit 2 ;;
esac
