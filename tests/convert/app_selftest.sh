#!/usr/bin/env bash
# The conversion self-test through the real program: started with the three
# self-test variables in a private network namespace (the app also starts its
# beacon and SSDP responder) under a headless X server and session bus. Checks
# the "[selftest] " lines and the output file, then ends the app, which keeps
# running after its self-test.
# With a locale name (e.g. de_DE.UTF-8) the app runs under that locale,
# generated from the system's locale sources into the run's own folder: the
# lines must read the same as under the C locale (a "." before the decimals).
# usage: app_selftest.sh TESSVANE_EXECUTABLE FIXTURES_DIR [LOCALE]
set -euo pipefail
app=$1
fixtures=$2
locale_name=${3:-}

work=$(mktemp -d /tmp/tv-app-selftest-XXXXXX)
group=""
cleanup() {
  if [ -n "$group" ]; then kill -TERM -- "-$group" 2>/dev/null || true; sleep 1; kill -KILL -- "-$group" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

mkdir -p "$work/home/.config" "$work/home/.local/share" "$work/home/.cache" "$work/runtime"
chmod 700 "$work/runtime"
cp "$fixtures/clip_10s.mp4" "$work/clip.mp4"
input="$work/clip.mp4"
model="$fixtures/depth_contract.onnx"

export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_DATA_HOME="$work/home/.local/share" \
  XDG_CACHE_HOME="$work/home/.cache" XDG_RUNTIME_DIR="$work/runtime" NO_AT_BRIDGE=1
export TESSVANE_CONVERT_TEST="$input" TESSVANE_TEST_FFMPEG=/usr/bin/ffmpeg TESSVANE_TEST_MODEL="$model"

if [ -n "$locale_name" ]; then
  # "de_DE.UTF-8" is built from the sources "de_DE" and the charmap "UTF-8".
  mkdir -p "$work/locales"
  localedef -i "${locale_name%%.*}" -f "${locale_name#*.}" "$work/locales/$locale_name" \
    || { echo "localedef failed for $locale_name"; exit 1; }
  export LOCPATH="$work/locales" LANG="$locale_name" LC_ALL="$locale_name"
  # The locale must really be in force, or this run would prove nothing.
  point=$(python3 -c 'import locale; locale.setlocale(locale.LC_ALL, ""); print(locale.localeconv()["decimal_point"])')
  [ "$point" != "." ] || { echo "the locale $locale_name did not take effect (decimal point \"$point\")"; exit 1; }
fi

# Its own process group, so that everything it started can be ended at once.
setsid unshare -n sh -c 'ip link set lo up && exec dbus-run-session -- xvfb-run -a "$0"' "$app" \
  >"$work/stdout" 2>"$work/stderr" </dev/null &
group=$!

deadline=$((SECONDS + 300))
until grep -qE '^\[selftest\] (OK|ERROR)' "$work/stdout" 2>/dev/null; do
  if [ $SECONDS -ge $deadline ] || ! kill -0 "$group" 2>/dev/null; then
    echo "no final self-test line; stdout:"; cat "$work/stdout"; echo "stderr:"; tail -20 "$work/stderr"
    exit 1
  fi
  sleep 0.5
done

fail() { echo "FAIL: $*"; echo "stdout:"; cat "$work/stdout"; exit 1; }
mapfile -t lines < <(grep '^\[selftest\] ' "$work/stdout")
[ "${lines[0]}" = "[selftest] resolved ffmpeg=/usr/bin/ffmpeg" ] || fail "line 1: ${lines[0]}"
[ "${lines[1]}" = "[selftest] resolved model=$model" ] || fail "line 2: ${lines[1]}"
[ "${lines[2]}" = "[selftest] converting 8s of $input …" ] || fail "line 3: ${lines[2]}"
last=$((${#lines[@]} - 1))
for ((i = 3; i < last; i++)); do
  [[ "${lines[$i]}" =~ ^\[selftest\]\ ([0-9]+)/200\ frames\ ·\ [0-9]+\.[0-9]\ fps$ ]] || fail "progress line: ${lines[$i]}"
  (( BASH_REMATCH[1] % 30 == 0 )) || fail "progress count: ${lines[$i]}"
done
output="$input.selftest.3D.mkv"
[[ "${lines[$last]}" =~ ^\[selftest\]\ OK\ —\ 200\ frames\ in\ [0-9]+\.[0-9]s\ \([0-9]+\.[0-9]\ fps\)\ -\>\ (.*)$ ]] \
  || fail "last line: ${lines[$last]}"
[ "${BASH_REMATCH[1]}" = "$output" ] || fail "output path: ${BASH_REMATCH[1]}"

streams=$(ffprobe -v error -show_entries stream=codec_type,codec_name,width,height,channels -of csv=p=0 "$output")
grep -qx 'h264,video,640,240' <<<"$streams" || fail "video stream: $streams"
grep -qx 'aac,audio,2' <<<"$streams" || fail "audio stream: $streams"
duration=$(ffprobe -v error -show_entries format=duration -of csv=p=0 "$output")
awk -v d="$duration" 'BEGIN { exit !(d > 7.5 && d < 8.6) }' || fail "duration $duration"
echo "self-test through the app: OK ($duration s of side-by-side video)"
