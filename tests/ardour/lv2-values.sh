#!/bin/bash
# lv2-values.sh LV2_DIR URI: the values the real Ardour (7, headless) shows for the LV2's
# parameters on a fresh instance, after it sets two of them, and after a session reload.
# Prints "<stage> <control> <value>" lines (spaces in names as _); exit 0 when Ardour ran to the end.
# "hidden" lines are Ardour's own ports (free-wheeling, enabled). check.sh compares the rest.
set -euo pipefail
HERE=$(cd "$(dirname "$(readlink -f "$0")")" && pwd)
[ $# -eq 2 ] || { echo "usage: $0 LV2_DIR URI" >&2; exit 64; }
WORK=$(mktemp -d /tmp/tonvel-lv2-values.XXXXXX)
trap '[ -n "${LV_KEEP:-}" ] || rm -rf "$WORK"' EXIT
export XDG_CONFIG_HOME=$WORK/config XDG_CACHE_HOME=$WORK/cache LV2_PATH=$(cd "$1" && pwd)
mkdir -p "$XDG_CONFIG_HOME/ardour7" "$XDG_CACHE_HOME"
ardour7-new_session -m 2 -s 48000 "$WORK/values" values > "$WORK/new_session.log" 2>&1 \
    || { cat "$WORK/new_session.log" >&2; exit 70; }
LV_SESSION_DIR=$WORK/values LV_SESSION_NAME=values LV_URI=$2 \
    timeout 120 ardour7-lua "$HERE/lv2-values.lua" < /dev/null > "$WORK/log" 2>&1 || { tail -20 "$WORK/log" >&2; exit 1; }
grep -E '^(fresh|changed|reloaded) ' "$WORK/log"
