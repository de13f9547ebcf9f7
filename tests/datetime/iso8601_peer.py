#!/usr/bin/python3
# SPDX-License-Identifier: Apache-2.0
"""Reads ISO 8601 texts with Python's datetime.fromisoformat, for the
datetime instant test to compare with the library's reading.

Usage: iso8601_peer.py INFILE OUTFILE

For each line of INFILE, one line of OUTFILE:
  ERROR              fromisoformat refuses the text, or its UTC instant lies
                     outside the years 1790 to 9999
  UTC|WRITTEN        the UTC instant through isoformat(timespec="microseconds")
                     (a text without an offset taken as UTC), then the value
                     as read through the same isoformat (offset included)
"""

import sys
from datetime import datetime, timezone


def peer(text):
    try:
        value = datetime.fromisoformat(text)
    except ValueError:
        return "ERROR"
    instant = value if value.tzinfo is not None else value.replace(tzinfo=timezone.utc)
    try:
        utc = instant.astimezone(timezone.utc)
    except OverflowError:
        return "ERROR"
    if not 1790 <= utc.year <= 9999:
        return "ERROR"
    return utc.isoformat(timespec="microseconds") + "|" + value.isoformat(timespec="microseconds")


def main():
    with open(sys.argv[1], encoding="ascii") as texts, open(sys.argv[2], "w", encoding="ascii") as out:
        for line in texts:
            out.write(peer(line.rstrip("\n")) + "\n")


if __name__ == "__main__":
    main()
