#!/usr/bin/env bash
# Converter benchmarks: post-processing per frame, a whole conversion against
# FFmpeg alone, and a realistic-compute model in half precision and as its
# single-precision copy against inference alone and the CPU's peak.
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

first_line() { printf '%s\n' "${1%%$'\n'*}"; }
fps_of() { first_line "$(sed -n 's/.*= \([0-9.]*\) fps$/\1/p' <<<"$1")"; }

echo "-- whole conversion of a 10 s 1280x720 clip, cheap model, vs FFmpeg alone (target <= 1.15x)"
floor=$("$bin/bench_pipeline" floor "$ffmpeg" "$clip" "$work/floor.mkv")
conv=$("$bin/bench_pipeline" convert "$ffmpeg" "$work/fixtures/depth_contract.onnx" "$clip" "$work/conv.mkv")
echo "$floor"; echo "$conv"
awk -v f="$(fps_of "$floor")" -v c="$(fps_of "$conv")" \
  'BEGIN { printf "conversion time / FFmpeg-alone time: %.3fx\n", f / c }'

shared=${TESSVANE_SHARED:-$root/../shared}
if [ -f "$shared/tools/make_vit_depth.py" ]; then
  # On the realistic stand-in (ViT-S/14 + DPT-like head, the size and compute
  # of the depth model users download), at 1080p: the pipeline with the
  # half-precision model as it is (as before) and with its single-precision
  # copy (now), inference alone for both in each session layout, peak memory,
  # the copy's accuracy, and the limit the CPU's f32 peak sets.
  cores=$("$bin/bench_pipeline" cores)
  fp16="$work/vit_depth_fp16.onnx"
  [ -f "$fp16" ] || /usr/bin/python3 "$shared/tools/make_vit_depth.py" "$fp16" fp16 >/dev/null
  matmul="$work/matmul_2048.onnx"
  [ -f "$matmul" ] || /usr/bin/python3 "$here/make_matmul.py" "$matmul" 2048
  seconds=${TV_BENCH_SECONDS:-4}
  short="$work/clip_1080p_30fps_${seconds}s.mp4"
  [ -f "$short" ] || "$ffmpeg" -y -v error -f lavfi -i "testsrc2=size=1920x1080:rate=30:duration=$seconds" \
    -f lavfi -i "sine=frequency=440:sample_rate=48000:duration=$seconds" -c:v libx264 -preset ultrafast \
    -pix_fmt yuv420p -c:a aac "$short"
  # Picture detail at every scale and motion in every frame, for the accuracy comparison.
  fractal="$work/clip_mandelbrot_1080p_3s.mp4"
  [ -f "$fractal" ] || "$ffmpeg" -y -v error -f lavfi \
    -i "mandelbrot=size=1920x1080:rate=25:start_scale=1.5:end_scale=0.05" -t 3 -c:v libx264 -preset ultrafast \
    -pix_fmt yuv420p "$fractal"
  echo "-- realistic stand-in model, ${seconds} s of 1920x1080 at 30 fps; $cores physical cores;" \
       "load average $(cut -d' ' -f1-3 /proc/loadavg)"
  flops=$(/usr/bin/python3 "$here/model_flops.py" "$fp16" | cut -d' ' -f1)
  peak=$("$bin/bench_pipeline" peak "$matmul")
  first_line "$peak"
  peak_idle=$(sed -n 's/.*peak_idle=\([0-9]*\).*/\1/p' <<<"$peak")
  peak_all=$(sed -n 's/.*peak_all=\([0-9]*\) .*/\1/p' <<<"$peak")
  half=$(( cores / 2 > 0 ? cores / 2 : 1 )); quarter=$(( cores / 4 > 0 ? cores / 4 : 1 ))
  # Every figure is the better of two runs, the two models alternating, so
  # that a change in the machine's load between runs falls on both alike.
  better() {  # two result texts -> the one with more fps
    if awk -v a="$(fps_of "$1")" -v b="$(fps_of "$2")" 'BEGIN { exit !(a >= b) }'; then echo "$1"; else echo "$2"; fi
  }
  layouts=("1,$cores,nospin" "2,$half,nospin" "4,$quarter,nospin" "4,$quarter,nospin,nomempattern")
  half_fps=0; single_fps=0; half_plan=""; single_plan=""
  infer() {  # plan -> the first line of the inference run's result
    local out
    out=$("$bin/bench_pipeline" infer "$fp16" 16 "$1") || return
    first_line "$out"
  }
  for plan in "${layouts[@]}"; do
    h1=$(infer "$plan,half"); s1=$(infer "$plan")
    h2=$(infer "$plan,half"); s2=$(infer "$plan")
    h=$(better "$h1" "$h2"); s=$(better "$s1" "$s2")
    echo "$h"; echo "$s"
    if awk -v a="$(fps_of "$h")" -v b="$half_fps" 'BEGIN { exit !(a > b) }'; then half_fps=$(fps_of "$h"); half_plan=$plan; fi
    if awk -v a="$(fps_of "$s")" -v b="$single_fps" 'BEGIN { exit !(a > b) }'; then single_fps=$(fps_of "$s"); single_plan=$plan; fi
  done
  convert() { "$bin/bench_pipeline" convert "$ffmpeg" "$fp16" "$short" "$work/vit.mkv" "$@"; }
  b1=$(convert "2,$half,nospin,half"); n1=$(convert)
  b2=$(convert "2,$half,nospin,half"); n2=$(convert)
  before=$(better "$b1" "$b2"); now=$(better "$n1" "$n2")
  echo "pipeline before (half precision, as configured until now):"; sed 's/^/  /' <<<"$before"
  echo "pipeline now (default plan):"; sed 's/^/  /' <<<"$now"
  echo "load average after the runs: $(cut -d' ' -f1-3 /proc/loadavg)"
  accuracy=$("$bin/bench_pipeline" accuracy "$ffmpeg" "$fp16" "$fractal" 3)
  first_line "$accuracy"
  mem_of() { sed -n 's/^peak resident memory: \([0-9]*\) MB$/\1/p' <<<"$1"; }
  awk -v b="$(fps_of "$before")" -v n="$(fps_of "$now")" -v hi="$half_fps" -v si="$single_fps" \
      -v bm="$(mem_of "$before")" -v nm="$(mem_of "$now")" \
      -v flops="$flops" -v pi="$peak_idle" -v pa="$peak_all" 'BEGIN {
    printf "model: %.1f GFLOP per frame (MatMul, Gemm, Conv from the graph)\n", flops / 1e9
    printf "%-52s %8s %10s %10s\n", "", "fps", "2 h film", "peak RSS"
    film = 2 * 3600 * 24
    printf "%-52s %8.2f %9.1f h %7d MB\n", "pipeline before (half precision)", b, film / b / 3600, bm
    printf "%-52s %8.2f %9.1f h %7d MB\n", "pipeline now (single-precision copy)", n, film / n / 3600, nm
    printf "%-52s %8.2f %9.1f h\n", "inference alone, half precision, best layout", hi, film / hi / 3600
    printf "%-52s %8.2f %9.1f h\n", "inference alone, single precision, best layout", si, film / si / 3600
    printf "%-52s %8.2f %9.1f h\n", "FLOP limit, idle peak (one core x cores)", pi / flops, film / (pi / flops) / 3600
    printf "%-52s %8.2f\n", "FLOP limit, peak measured under this load", pa / flops
    printf "pipeline now / before: %.3f (goal 1.4)\n", n / b
    printf "pipeline now / best inference alone: %.3f (goal 0.8)\n", n / (si > hi ? si : hi)
    printf "inference alone, single / half precision: %.3f\n", si / hi
    printf "inference alone (single precision) / FLOP limit (idle): %.3f\n", si / (pi / flops)
    printf "peak resident memory at 1080p: %s (limit 1536 MB)\n", (bm <= 1536 && nm <= 1536) ? "within" : "OVER"
  }'
  echo "best inference-alone layouts: half $half_plan, single $single_plan (sessions,threads,spinning)"
else
  echo "-- realistic model skipped: $shared/tools/make_vit_depth.py not found (set TESSVANE_SHARED)"
fi
