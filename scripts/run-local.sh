#!/usr/bin/env bash
# Builds zol and runs it as on a bus: a device broker and an OBU broker of its own on
# loopback, every peer of the unit emulated, the back office as a local HTTP server, and
# zol started with -f run/zol.conf. Plays a short trip, prints one line per event with the
# unit's verdict, writes each passenger screen into run/screens as PNG and keeps the unit
# running until Ctrl-C.
# Options go to the demo: --once ends after the trip, --log copies zol's log to stderr,
# --fast shortens the result screens, -d <folder> uses another folder than run/,
# --issue-late <ms> has the database service answer the basket's issue request that late.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh

cmake -S . -B build -G Ninja >/dev/null
cmake --build build -j "${JOBS:-$(nproc)}" --target zol lcd_pictures zol_demo

exec build/tools/zol_demo "$@"
