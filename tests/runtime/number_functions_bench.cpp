// 100,000 calls of sine, logarithm and power per iteration, over spread
// inputs (made once, outside the timed loop): what a script's Math calls
// cost on the script number.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "tests/runtime/fixed_number_values.h"

namespace {

constexpr int kCalls = 100000;
constexpr int kInputs = 1024;

// kInputs values uniform in [lo, hi] or, with logarithmic, in log |x|.
std::vector<FixedNumber> Inputs(double lo, double hi, bool logarithmic, bool integral, unsigned seed) {
  // The fixed seed makes repeated runs time the same inputs.
  std::mt19937_64 rng(seed);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  std::vector<FixedNumber> values;
  for (int i = 0; i < kInputs; ++i) {
    // The logarithmic form needs lo and hi above 0. It gives each decade an equal share, so 1e-6
    // to 1e6 has about as many values below 1 as above.
    double v = logarithmic ? std::exp(std::log(lo) + u(rng) * (std::log(hi) - std::log(lo))) : lo + u(rng) * (hi - lo);
    // The cast cuts toward zero, so a range of 2 to 40 yields the integers 2 to 39.
    values.push_back(integral ? I(static_cast<int64_t>(v)) : D(v));
  }
  return values;
}

void Unary(benchmark::State& state, void (*f)(FixedNumber&, const FixedNumber&), const std::vector<FixedNumber>& x) {
  FixedNumber r;
  for (auto _ : state) {
    for (int i = 0; i < kCalls; ++i) {
      f(r, x[i % kInputs]);
      // Keeps the compiler from dropping calls whose result is otherwise unused.
      benchmark::DoNotOptimize(r);
    }
  }
  // An item is one call, so the reported rate is calls per second.
  state.SetItemsProcessed(state.iterations() * kCalls);
}

void BM_Sin(benchmark::State& state) { Unary(state, FixedNumber::Sin, Inputs(-10, 10, false, false, 1)); }

void BM_Log(benchmark::State& state) { Unary(state, FixedNumber::Log, Inputs(1e-6, 1e6, true, false, 2)); }

void PowOver(benchmark::State& state, const std::vector<FixedNumber>& x, const std::vector<FixedNumber>& y) {
  FixedNumber r;
  for (auto _ : state) {
    for (int i = 0; i < kCalls; ++i) {
      // 7 shares no factor with 1024, so the exponents are all reached, but in another order than
      // the bases.
      FixedNumber::Pow(r, x[i % kInputs], y[(i * 7) % kInputs]);
      benchmark::DoNotOptimize(r);
    }
  }
  state.SetItemsProcessed(state.iterations() * kCalls);
}

void BM_PowFractional(benchmark::State& state) {
  // Bases stay positive, because a negative base with a fractional exponent gives NaN.
  PowOver(state, Inputs(0.01, 100, true, false, 3), Inputs(-3, 3, false, false, 4));
}

void BM_PowIntegral(benchmark::State& state) {
  // Even 2^39, the largest result possible here, stays below the type's limit of 2^47.
  PowOver(state, Inputs(0.5, 2, false, false, 5), Inputs(2, 40, false, true, 6));
}

BENCHMARK(BM_Sin)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Log)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PowFractional)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PowIntegral)->Unit(benchmark::kMillisecond);

}  // namespace
