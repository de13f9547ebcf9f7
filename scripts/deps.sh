#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Installs the Debian packages that building and testing need, when any of
# them is missing: one apt-get update, then one apt-get install.
set -euo pipefail

packages=(g++ make cmake pkg-config binutils libgtest-dev libbenchmark-dev)
# The XML benchmark's peers, pugixml and tinyxml2.
packages+=(libpugixml-dev libtinyxml2-dev)
# A conforming XML parser, to check what the XML family writes and reads.
packages+=(libxml2-dev)
# Real documents that the XML documents test reads with both parsers:
# D-Bus interfaces, polkit actions, fontconfig files, the MIME database,
# GSettings schemas, AppStream metadata, SVG icons, DocBook with its XSL
# stylesheets and XHTML slides, Maven POMs, glade catalogs, XML catalogs.
packages+=(network-manager-dev polkitd fontconfig-config shared-mime-info libglib2.0-data
           gsettings-desktop-schemas appstream adwaita-icon-theme docbook-xml docbook-xsl
           libcommons-io-java libcommons-lang3-java libslf4j-java libgladeui-common xml-core)
# The writers of the test's other documents: Debian's python3 with
# ElementTree, minidom and lxml, and xmllint.
packages+=(python3-lxml libxml2-utils)
# The profile benchmark's peers, inih and QSettings.
packages+=(libinih-dev qtbase5-dev)
# The database benchmark's peer, POCO Data with its ODBC connector.
packages+=(libpoco-dev)
# TLS for sockets (OpenSSL 3), and the tests' TLS peers and throw-away
# certificates: Python's ssl module with python3-cryptography.
packages+=(libssl-dev python3-cryptography)
# The locale sources from which the String tests make a German locale.
packages+=(locales)
# scripts/bench.sh reads the benchmarks' results with python3.
packages+=(python3)
# The database family: the ODBC driver manager, the SQLite3, PostgreSQL and
# MariaDB drivers, and the PostgreSQL and MariaDB servers the tests start for
# themselves.
packages+=(unixodbc-dev libsqliteodbc odbc-postgresql postgresql odbc-mariadb mariadb-server)
# The reference pages (the docs target), and dpkg-deb's companions that
# make and check the Debian packages.
packages+=(doxygen dpkg-dev)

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
