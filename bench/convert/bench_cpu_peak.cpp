// The CPU's measured single-precision peak: independent chains of vector
// multiply-adds on every core the process may use, nothing from memory.
// Prints the all-core figure and one core's figure times the cores.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

#include "platform/cpu_cores.h"

namespace {

// 16 floats: one AVX-512 register where the CPU has them (built for the
// machine it runs on), two or four narrower ones elsewhere. Twelve
// independent chains cover the multiply-add latency.
typedef float Vec __attribute__((vector_size(64)));

double run_core(long iterations, float seed) {
  const Vec mul = Vec{} + 0.999999f, add = Vec{} + seed * 1e-7f;
  Vec a0 = Vec{} + seed, a1 = a0 + 1, a2 = a0 + 2, a3 = a0 + 3, a4 = a0 + 4, a5 = a0 + 5;
  Vec a6 = a0 + 6, a7 = a0 + 7, a8 = a0 + 8, a9 = a0 + 9, a10 = a0 + 10, a11 = a0 + 11;
  for (long i = 0; i < iterations; ++i) {
    a0 = a0 * mul + add, a1 = a1 * mul + add, a2 = a2 * mul + add, a3 = a3 * mul + add;
    a4 = a4 * mul + add, a5 = a5 * mul + add, a6 = a6 * mul + add, a7 = a7 * mul + add;
    a8 = a8 * mul + add, a9 = a9 * mul + add, a10 = a10 * mul + add, a11 = a11 * mul + add;
  }
  const Vec all = a0 + a1 + a2 + a3 + a4 + a5 + a6 + a7 + a8 + a9 + a10 + a11;
  float sum = 0;
  for (int l = 0; l < 16; ++l) sum += all[l];
  return static_cast<double>(sum);
}


// The best of three rounds with `threads` threads at once, in FLOP/s.
double measure(unsigned threads, long iterations) {
  const double flop_per_thread = 2.0 * 16 * 12 * static_cast<double>(iterations);
  double best = 0;
  std::atomic<double> sink{0};
  for (int round = 0; round < 3; ++round) {
    std::vector<std::thread> pool;
    const auto start = std::chrono::steady_clock::now();
    for (unsigned t = 0; t < threads; ++t)
      pool.emplace_back([&, t] {
        const double r = run_core(iterations, static_cast<float>(t));
        double seen = sink.load();
        while (!sink.compare_exchange_weak(seen, seen + r)) {
        }
      });
    for (auto& th : pool) th.join();
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (flop_per_thread * threads / s > best) best = flop_per_thread * threads / s;
  }
  if (sink.load() == 0.5) std::printf(" ");  // keeps the results alive
  return best;
}

}  // namespace

// Prints the peak on all cores at once (what the machine gives now, other
// programs included) and one core's peak times the cores (the idle figure).
int main() {
  const unsigned cores = tv::platform::physical_cores_available();
  const double all = measure(cores, 40'000'000);
  const double one = measure(1, 40'000'000);
  std::printf("cpu peak fp32: %.0f GFLOP/s measured on %u cores at once; one core %.0f GFLOP/s, x %u = %.0f GFLOP/s\n",
              all / 1e9, cores, one / 1e9, cores, one * cores / 1e9);
  std::printf("peak_all=%.0f peak_idle=%.0f\n", all, one * cores);
  return 0;
}
