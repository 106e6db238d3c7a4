#!/usr/bin/env bash
# Converter benchmarks: post-processing per frame, a whole conversion against
# FFmpeg alone, and a realistic-compute model against its inference alone and
# the CPU's peak.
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
  # Side by side on the realistic stand-in (ViT-S/14 + DPT-like head, the
  # size and compute of the depth model users download): the pipeline as it
  # was (the runtime's own thread count), with the thread count alone, and as
  # configured now; inference alone in the best configuration found; the
  # limit the CPU's multiply-add peak sets.
  cores=$("$bin/bench_pipeline" cores)
  fp16="$work/vit_depth_fp16.onnx"; fp32="$work/vit_depth_fp32.onnx"
  [ -f "$fp16" ] || /usr/bin/python3 "$shared/tools/make_vit_depth.py" "$fp16" fp16 >/dev/null
  [ -f "$fp32" ] || /usr/bin/python3 "$shared/tools/make_vit_depth.py" "$fp32" fp32 >/dev/null
  seconds=${TV_BENCH_SECONDS:-4}
  short="$work/clip_720p_30fps_${seconds}s.mp4"
  [ -f "$short" ] || "$ffmpeg" -y -v error -f lavfi -i "testsrc2=size=1280x720:rate=30:duration=$seconds" \
    -f lavfi -i "sine=frequency=440:sample_rate=48000:duration=$seconds" -c:v libx264 -preset ultrafast \
    -pix_fmt yuv420p -c:a aac "$short"
  echo "-- realistic stand-in model, fp16, ${seconds} s of 1280x720 at 30 fps; $cores physical cores;" \
       "load average $(cut -d' ' -f1-3 /proc/loadavg)"
  flops=$(/usr/bin/python3 "$here/model_flops.py" "$fp16" | cut -d' ' -f1)
  peak=$("$bin/bench_cpu_peak")
  echo "$peak" | head -1
  peak_idle=$(sed -n 's/.*peak_idle=\([0-9]*\).*/\1/p' <<<"$peak")
  peak_all=$(sed -n 's/.*peak_all=\([0-9]*\) .*/\1/p' <<<"$peak")
  half=$(( cores / 2 > 0 ? cores / 2 : 1 )); quarter=$(( cores / 4 > 0 ? cores / 4 : 1 ))
  best=""; best_fps=0
  for plan in "1,$cores,spin" "1,$cores,nospin" "2,$half,nospin" "4,$quarter,nospin"; do
    line=$("$bin/bench_pipeline" infer "$fp16" 16 "$plan")
    echo "$line"
    f=$(fps_of "$line")
    if awk -v a="$f" -v b="$best_fps" 'BEGIN { exit !(a > b) }'; then best_fps=$f; best=$plan; fi
  done
  fp32_line=$("$bin/bench_pipeline" infer "$fp32" 16 "$best")
  echo "$fp32_line (float32 copy, not used: its depth values differ)"
  today=$("$bin/bench_pipeline" convert "$ffmpeg" "$fp16" "$short" "$work/vit.mkv" "1,0,spin" | head -1)
  mend=$("$bin/bench_pipeline" convert "$ffmpeg" "$fp16" "$short" "$work/vit.mkv" "1,$cores,spin" | head -1)
  kept=$("$bin/bench_pipeline" convert "$ffmpeg" "$fp16" "$short" "$work/vit.mkv" | head -1)
  echo "pipeline as it was:   $today"
  echo "thread count alone:   $mend"
  echo "pipeline now:         $kept"
  awk -v t="$(fps_of "$today")" -v m="$(fps_of "$mend")" -v k="$(fps_of "$kept")" -v i="$best_fps" \
      -v f32="$(fps_of "$fp32_line")" -v flops="$flops" -v pi="$peak_idle" -v pa="$peak_all" 'BEGIN {
    printf "model: %.1f GFLOP per frame (MatMul, Gemm, Conv from the graph)\n", flops / 1e9
    printf "%-44s %8s %10s\n", "", "fps", "2 h film"
    film = 2 * 3600 * 24
    printf "%-44s %8.2f %9.1f h\n", "pipeline as it was", t, film / t / 3600
    printf "%-44s %8.2f %9.1f h\n", "thread count alone (x" sprintf("%.2f", m / t) ")", m, film / m / 3600
    printf "%-44s %8.2f %9.1f h\n", "pipeline now (x" sprintf("%.2f", k / t) ")", k, film / k / 3600
    printf "%-44s %8.2f %9.1f h\n", "inference alone, best configuration", i, film / i / 3600
    printf "%-44s %8.2f %9.1f h\n", "inference alone, float32 copy (not used)", f32, film / f32 / 3600
    printf "%-44s %8.2f %9.1f h\n", "FLOP limit, idle peak", pi / flops, film / (pi / flops) / 3600
    printf "%-44s %8.2f\n", "FLOP limit, peak measured under this load", pa / flops
    printf "pipeline now / inference alone: %.3f (goal 0.8)\n", k / i
    printf "inference alone / FLOP limit (idle): %.3f\n", i / (pi / flops)
  }'
  echo "best inference-alone configuration: $best (sessions,threads,spinning)"
else
  echo "-- realistic model skipped: $shared/tools/make_vit_depth.py not found (set TESSVANE_SHARED)"
fi
