#!/bin/bash
# state-check.sh BUILD_DIR HOST_DIR WORK: the pitch curve, Delta and Live, which are no
# host parameters, saved with a real Ardour 7 project and restored from it, VST3 and LV2.
# A session is made with the plug-in on a mono track; its stored plug-in state is
# replaced by a state with a curve and Delta on (state_patch.py); Ardour loads the
# session, exports it and saves it again. The export must equal tonvel-render's output
# with that state as --preset, within -100 dB, and the state Ardour saved again must hold
# the same curve and Delta. A project in Live with Listen Before exports the input itself,
# in place: Ardour followed the latency Live reports. Prints one line per check; exit 0
# when all hold.
set -euo pipefail
BUILD=$1 HOST=$2 WORK=$3
HERE=$(cd "$(dirname "$(readlink -f "$0")")" && pwd)
ARTEFACTS=$BUILD/Tonvel_artefacts/Release
RENDER=$BUILD/source/app/tonvel-render
URI=https://tonvel.audio/plugins/tonvel
failures=0
fail() { echo "ardour state check: FAILED: $*"; failures=$((failures + 1)); }

CURVE='<PITCH_OFFSETS><OFFSET note="28" dB="3.0"/><OFFSET note="31" dB="-2.0"/><OFFSET note="33" dB="4.0"/><OFFSET note="36" dB="-3.0"/><OFFSET note="38" dB="2.0"/><OFFSET note="40" dB="-4.0"/><OFFSET note="43" dB="3.0"/><OFFSET note="45" dB="-2.5"/></PITCH_OFFSETS>'
/usr/bin/python3 - "$WORK/curve.tonvel" "$CURVE" <<'PY'
import struct, sys
params = "".join('<PARAM id="%s" value="%s"/>' % p for p in
                 [("auto", "1.0"), ("before", "0.0"), ("fund", "80.0"), ("groove", "65.0"), ("harm", "50.0"),
                  ("maxcorr", "6.0"), ("target", "-18.0")])
xml = ('<?xml version="1.0" encoding="UTF-8"?> <TONVEL harmOffset="-8.0" delta="1">' + params + sys.argv[2]
       + "</TONVEL>").encode()
open(sys.argv[1], "wb").write(b"VC2!" + struct.pack("<I", len(xml)) + xml + b"\0")
PY

"$RENDER" "$WORK/mono.wav" "$WORK/state-render.wav" --bits 32f --quiet --preset "$WORK/curve.tonvel"
"$RENDER" "$WORK/mono.wav" "$WORK/delta-render.wav" --bits 32f --quiet --delta
# The curve must matter, or the check below would hold without it.
moved=$("$HERE/diffdb.py" "$WORK/delta-render.wav" "$WORK/state-render.wav" | awk '{ print $2 }' | sort -g | tail -1)
awk -v d="$moved" 'BEGIN { exit !(d != "-inf" && d + 0 > -40) }' || fail "the test curve changes too little ($moved dB)"

frames=$(soxi -s "$WORK/mono.wav")
# Makes a session of KIND with the plug-in, replaces its stored state with STATE, and has
# Ardour load it, export it to $WORK/reload and save it again; the session is in $session.
reloaded_with() { # KIND STATE
    local kind=$1 state=$2 id log=$WORK/state-$1.log made= attempt
    if [ "$kind" = vst3 ]; then id=$ARTEFACTS/VST3/Tonvel.vst3; else id=$URI; fi
    for attempt in 1 2 3 4; do
        if AH_KEEP=1 LV2_PATH=$ARTEFACTS/LV2 "$HOST/ardour-render.sh" "$kind" "$id" "$WORK/mono.wav" "$WORK/out.wav" > "$log" 2>&1; then
            made=yes; break
        fi
        rm -rf "$(sed -n 's/^ardour-render: kept //p' "$log" | tail -1)"
    done
    kept=$(sed -n 's/^ardour-render: kept //p' "$log" | tail -1)
    session=$kept/render
    [ -n "$made" ] || { cat "$log"; return 1; }
    /usr/bin/python3 "$HERE/state_patch.py" put "$session" "$state"
    for attempt in 1 2 3 4; do # Ardour 7.3's headless host aborts now and then (see check.sh)
        rm -rf "$WORK/reload" && mkdir -p "$WORK/reload"
        if XDG_CONFIG_HOME=$kept/config XDG_CACHE_HOME=$kept/cache LV2_PATH=$kept/lv2 RE_SESSION_DIR=$session \
            RE_OUT_DIR=$WORK/reload RE_NFRAMES=$frames RE_RATE=$(soxi -r "$WORK/mono.wav") \
            RE_EXPORT_PRESET=0c8d7a3e-1f2b-4c5d-8e9f-a0b1c2d3e4f5 \
            timeout 300 ardour7-lua "$HERE/reload-export.lua" < /dev/null > "$WORK/reload.log" 2>&1; then
            return 0
        fi
    done
    tail -20 "$WORK/reload.log"
    return 1
}

# Live, with Listen Before: the input itself, undelayed, which Ardour plays in place only
# when it follows the latency the restored state brings (none) instead of the one it read
# at the insert (80 ms).
/usr/bin/python3 - "$WORK/live.tonvel" <<'PY'
import struct, sys
params = "".join('<PARAM id="%s" value="%s"/>' % p for p in
                 [("auto", "1.0"), ("before", "1.0"), ("fund", "80.0"), ("groove", "65.0"), ("harm", "50.0"),
                  ("maxcorr", "6.0"), ("target", "-18.0")])
xml = ('<?xml version="1.0" encoding="UTF-8"?> <TONVEL harmOffset="-8.0" live="1">' + params + "</TONVEL>").encode()
open(sys.argv[1], "wb").write(b"VC2!" + struct.pack("<I", len(xml)) + xml + b"\0")
PY

for kind in vst3 lv2; do
    if reloaded_with "$kind" "$WORK/curve.tonvel"; then
        worst=$("$HERE/diffdb.py" "$WORK/state-render.wav" "$WORK"/reload/*.wav | awk '{ print $2 }' | sort -g | tail -1)
        echo "ardour check: $kind, a project with a curve and Delta: tonvel-render --preset's output $worst dB away"
        awk -v d="$worst" 'BEGIN { exit !(d == "-inf" || d + 0 <= -100) }' || fail "$kind: the restored curve and Delta do not play"
        saved=$(/usr/bin/python3 "$HERE/state_patch.py" get "$session")
        if [[ "$saved" == *"$CURVE"* && "$saved" == *'delta="1"'* ]]; then
            echo "ardour check: $kind, the project saved again holds the same curve and Delta"
        else
            echo "$saved"; fail "$kind: the project saved again lost the curve or Delta"
        fi
    else
        fail "$kind: Ardour could not make, reload or export the session with a curve"
    fi
    rm -rf "$kept"

    if reloaded_with "$kind" "$WORK/live.tonvel"; then
        latency=$(sed -n 's/^LATENCY_SAMPLES=//p' "$WORK/reload.log")
        worst=$("$HERE/diffdb.py" "$WORK/mono.wav" "$WORK"/reload/*.wav | awk '{ print $2 }' | sort -g | tail -1)
        echo "ardour check: $kind, a project in Live with Listen Before: latency $latency, the input $worst dB away"
        [ "$latency" = 0 ] && [ "$worst" = "-inf" ] || fail "$kind: Ardour does not follow Live's latency"
        saved=$(/usr/bin/python3 "$HERE/state_patch.py" get "$session")
        [[ "$saved" == *'live="1"'* ]] || fail "$kind: the project saved again lost Live"
    else
        fail "$kind: Ardour could not make, reload or export the session in Live"
    fi
    rm -rf "$kept"
done
[ "$failures" -eq 0 ]
