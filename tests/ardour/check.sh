#!/bin/bash
# check.sh BUILD_DIR [ARDOUR_HOST_DIR]: the built plug-ins in the real Ardour 7, headless,
# and the LV2 in lv2file.
# A mono track (mono master bus) and a stereo track, VST3 and LV2: with Listen Before the
# export is the input itself; balanced, it equals tonvel-render's output of the file within
# -100 dB, so a bounce is the same every time and the same as the renderer's. A project
# keeps the pitch curve and Delta (state-check.sh). And the LV2's controls in Ardour show
# its values.
# Needs ardour, lv2file, sox, bc and python3-numpy. Exit 0 when every check holds.
set -euo pipefail
BUILD=$(cd "$1" && pwd)
HERE=$(cd "$(dirname "$(readlink -f "$0")")" && pwd)
HOST=${2:-$HERE/../../../shared/tools/ardour-host}
HOST=$(cd "$HOST" && pwd)
ARTEFACTS=$BUILD/Tonvel_artefacts/Release
RENDER=$BUILD/source/app/tonvel-render
URI=https://tonvel.audio/plugins/tonvel
WORK=$(mktemp -d /tmp/tonvel-ardour.XXXXXX)
trap 'rm -rf "$WORK"' EXIT

failures=0
fail() { echo "ardour check: FAILED: $*"; failures=$((failures + 1)); }

# Ardour 7.3's headless session host itself aborts now and then (heap corruption on
# closing or exporting, also with no plug-in at all: one run in four here, more on a
# loaded machine), so a run that ends in a crash of Ardour is tried again, up to eight
# times; any other failure counts at once.
ardour_render() { # KIND ID IN OUT [PARAM=VALUE...]
    local attempt log=$WORK/ardour-render.log
    for attempt in 1 2 3 4 5 6 7 8; do
        if LV2_PATH=$ARTEFACTS/LV2 "$HOST/ardour-render.sh" "$@" > "$log" 2>&1; then
            return 0
        fi
        grep -qE 'FAILED \(exit (134|139)\)|plug-in .* not found' "$log" || break
        echo "ardour check: Ardour crashed (attempt $attempt), again"
    done
    cat "$log"
    return 1
}

# The example line (mono, 44.1 kHz), and a stereo file from it whose channels differ.
"$RENDER" --make-example "$WORK/mono.wav" > /dev/null
sox "$WORK/mono.wav" "$WORK/right.wav" vol 0.7 delay 0.013
sox -M "$WORK/mono.wav" "$WORK/right.wav" "$WORK/stereo.wav" trim 0 "$(soxi -s "$WORK/mono.wav")s"

for file in mono stereo; do
    "$RENDER" "$WORK/$file.wav" "$WORK/$file-render.wav" --bits 32f --quiet
    for kind in vst3 lv2; do
        # VST3 values are normalised in Ardour, the LV2's ports take their own units: 1 either way.
        if [ "$kind" = vst3 ]; then id=$ARTEFACTS/VST3/Tonvel.vst3; else id=$URI; fi
        before='Listen Before=1'

        if ardour_render "$kind" "$id" "$WORK/$file.wav" "$WORK/out.wav" "$before"; then
            worst=$("$HERE/diffdb.py" "$WORK/$file.wav" "$WORK/out.wav" | awk '{ print $2 }' | sort -g | tail -1)
            echo "ardour check: $kind, $file track, Listen Before: the input $worst dB away"
            [ "$worst" = "-inf" ] || fail "$kind $file Listen Before is not the input"
        else
            fail "$kind $file Listen Before: Ardour failed"
        fi

        if ardour_render "$kind" "$id" "$WORK/$file.wav" "$WORK/out.wav"; then
            worst=$("$HERE/diffdb.py" "$WORK/$file-render.wav" "$WORK/out.wav" | awk '{ print $2 }' | sort -g | tail -1)
            echo "ardour check: $kind, $file track, balanced: tonvel-render's output $worst dB away"
            awk -v d="$worst" 'BEGIN { exit !(d == "-inf" || d + 0 <= -100) }' || fail "$kind $file export differs from tonvel-render"
        else
            fail "$kind $file balanced: Ardour failed"
        fi
    done
done

# The pitch curve and Delta are no parameters: they live in the plug-in's state, which
# the project stores and gives back.
"$HERE/state-check.sh" "$BUILD" "$HOST" "$WORK" || fail "the pitch curve and Delta in a saved project"

# Parameters set in Ardour reach the LV2 through its control ports; the framework's own
# announcements of them as patch properties, which the description does not declare, make
# Ardour log a warning for each and must not reach it.
if AH_VERBOSE=1 ardour_render lv2 "$URI" "$WORK/mono.wav" "$WORK/out.wav" 'Target Weight=-30' 'Max Correction=9'; then
    warnings=$(grep -c 'patch:Set for unknown property' "$WORK/ardour-render.log" || true)
    echo "ardour check: lv2, two parameters set: $warnings warnings of patch messages for unknown properties"
    [ "$warnings" -eq 0 ] || fail "lv2 sends patch messages Ardour does not know"
else
    fail "lv2 with parameters set: Ardour failed"
fi

# lv2file, an offline LV2 host that bounds no block length, here with blocks of 100000
# frames: the plug-in sets its own bound and cuts each block to it. Its output is the
# plug-in's, latency and all: tonvel-render's output delayed by the latency, cut to length.
if command -v lv2file > /dev/null; then
    latency=3528 # 80 ms at the example's 44.1 kHz
    sox "$WORK/stereo.wav" -e floating-point -b 32 "$WORK/stereo-f32.wav"
    sox "$WORK/stereo-render.wav" "$WORK/stereo-delayed.wav" pad "${latency}s" trim 0 "$(soxi -s "$WORK/stereo.wav")s"
    if LV2_PATH=$ARTEFACTS/LV2 lv2file -b 100000 -i "$WORK/stereo-f32.wav" -o "$WORK/lv2file.wav" "$URI" > "$WORK/lv2file.log" 2>&1; then
        worst=$("$HERE/diffdb.py" "$WORK/stereo-delayed.wav" "$WORK/lv2file.wav" | awk '{ print $2 }' | sort -g | tail -1)
        echo "ardour check: lv2file, stereo file in blocks of 100000 frames: tonvel-render's output $worst dB away"
        awk -v d="$worst" 'BEGIN { exit !(d == "-inf" || d + 0 <= -100) }' || fail "lv2file output differs from tonvel-render"
    else
        cat "$WORK/lv2file.log"
        fail "lv2file cannot run the LV2"
    fi
else
    fail "lv2file is not installed"
fi

# The LV2's controls in Ardour: the defaults on a fresh instance, two values set, and the
# same after the session is saved and loaded again.
expected_values() {
    local stage target maxcorr
    for stage in fresh changed reloaded; do
        if [ "$stage" = fresh ]; then target=-18 maxcorr=6; else target=-30 maxcorr=9; fi
        printf '%s %s\n' "$stage Target_Weight" "$target" "$stage Auto_Target" 1 "$stage Fundamental_Balance" 80 \
            "$stage Harmonic_Balance" 50 "$stage Preserve_Groove" 65 "$stage Max_Correction" "$maxcorr" "$stage Listen_Before" 0
    done
}
values_ok=
for attempt in 1 2 3; do
    if "$HERE/lv2-values.sh" "$ARTEFACTS/LV2" "$URI" > "$WORK/values.txt" 2> "$WORK/values.err"; then
        values_ok=yes
        break
    fi
    echo "ardour check: the LV2 values session failed (attempt $attempt)"
done
if [ -n "$values_ok" ] && diff <(expected_values) <(grep -v ' hidden ' "$WORK/values.txt") > "$WORK/values.diff"; then
    echo "ardour check: lv2, Ardour's controls show the plug-in's values fresh, set and reloaded"
else
    cat "$WORK/values.diff" "$WORK/values.err" 2>/dev/null || true
    fail "lv2 values in Ardour's controls"
fi

[ "$failures" -eq 0 ] || { echo "ardour check: $failures failed"; exit 1; }
echo "ardour check: all passed"
