#!/usr/bin/env bash
# Installs the Debian packages that building and testing need, when any of
# them is missing: one apt-get update, then one apt-get install.
set -euo pipefail

packages=(g++ make cmake pkg-config binutils libgtest-dev libbenchmark-dev)
# The XML benchmark's peers, pugixml and tinyxml2.
packages+=(libpugixml-dev libtinyxml2-dev)
# A conforming XML parser, to check what the XML family writes and reads.
packages+=(libxml2-dev)
# The profile benchmark's peer, inih.
packages+=(libinih-dev)
# scripts/bench.sh reads the benchmarks' results with python3.
packages+=(python3)
# The database family: the ODBC driver manager, the SQLite3 and PostgreSQL
# drivers, and the PostgreSQL server the tests start for themselves.
packages+=(unixodbc-dev libsqliteodbc odbc-postgresql postgresql)

missing=()
for package in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$package")
  fi
done

if ((${#missing[@]})); then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo=sudo
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get update
  $sudo apt-get install -y --no-install-recommends "${missing[@]}"
fi
