#!/usr/bin/env bash
# Converter benchmarks: post-processing per frame, a whole conversion against
# FFmpeg alone, and a realistic-compute model against its inference alone.
# usage: bench/convert/run.sh BUILD_DIR
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=$(cd "${1:-$root/build/main}" && pwd)
bin="$build/bench/convert"
work="$build/bench/convert/work"
mkdir -p "$work"
ffmpeg=/usr/bin/ffmpeg

echo "-- process_depth_frame (target: 1080p <= 8 ms on the pool)"
"$bin/bench_depth_post"

# Inputs: the tests' models (the cheap contract model) and a 720p clip.
[ -f "$work/fixtures/depth_contract.onnx" ] || /usr/bin/python3 "$root/tests/convert/make_fixtures.py" "$work/fixtures" >/dev/null
clip="$work/clip_720p_10s.mp4"
[ -f "$clip" ] || "$ffmpeg" -y -v error -f lavfi -i testsrc2=size=1280x720:rate=25:duration=10 \
  -f lavfi -i sine=frequency=440:sample_rate=48000:duration=10 -c:v libx264 -preset ultrafast \
  -pix_fmt yuv420p -c:a aac "$clip"

fps_of() { sed -n 's/.*= \([0-9.]*\) fps$/\1/p' <<<"$1" | head -1; }

echo "-- whole conversion of a 10 s 1280x720 clip, cheap model, vs FFmpeg alone (target <= 1.15x)"
floor=$("$bin/bench_pipeline" floor "$ffmpeg" "$clip" "$work/floor.mkv")
conv=$("$bin/bench_pipeline" convert "$ffmpeg" "$work/fixtures/depth_contract.onnx" "$clip" "$work/conv.mkv")
echo "$floor"; echo "$conv"
awk -v f="$(fps_of "$floor")" -v c="$(fps_of "$conv")" \
  'BEGIN { printf "conversion time / FFmpeg-alone time: %.3fx\n", f / c }'

shared=${TESSVANE_SHARED:-$root/../shared}
if [ -f "$shared/tools/make_vit_depth.py" ]; then
  echo "-- realistic stand-in model (ViT-S/14 + DPT-like head, fp16): conversion vs inference alone (target >= 0.95x)"
  [ -f "$work/vit_depth_fp16.onnx" ] || /usr/bin/python3 "$shared/tools/make_vit_depth.py" "$work/vit_depth_fp16.onnx" fp16 >/dev/null
  short="$work/clip_720p_2s.mp4"
  [ -f "$short" ] || "$ffmpeg" -y -v error -i "$clip" -t 2 -c copy "$short"
  infer=$("$bin/bench_pipeline" infer "$work/vit_depth_fp16.onnx" 20)
  conv=$("$bin/bench_pipeline" convert "$ffmpeg" "$work/vit_depth_fp16.onnx" "$short" "$work/vit.mkv")
  echo "$infer"; echo "$conv"
  awk -v i="$(fps_of "$infer")" -v c="$(fps_of "$conv")" \
    'BEGIN { printf "conversion fps / inference-alone fps: %.3f\n", c / i }'
else
  echo "-- realistic model skipped: $shared/tools/make_vit_depth.py not found (set TESSVANE_SHARED)"
fi
