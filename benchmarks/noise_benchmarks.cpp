// The cost of one noise value by its source of random words: the kernel's
// secure generator through the per-thread block that the module uses, against
// the 64-bit Mersenne Twister that drew the noise before. Both map their word
// to the noise by the same function; this compiles the resize source itself,
// to reach it.
#include "dp_resize.cpp"

#include <benchmark/benchmark.h>

#include <random>

namespace {

std::mt19937_64& twister() {
    static std::mt19937_64 engine{std::random_device{}()};
    return engine;
}

void word_twister(benchmark::State& state) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(twister()());
    }
}

void word_kernel(benchmark::State& state) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(take_word());
    }
}

void noise_twister(benchmark::State& state) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(noise_from_output(twister()(), 0.5, 1e-5, 1.0));
    }
}

void noise_kernel(benchmark::State& state) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(noise_from_output(take_word(), 0.5, 1e-5, 1.0));
    }
}

// The exported call: validation, one word, the noise.
void truncated_laplace(benchmark::State& state) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(cloakweave_truncated_laplace(0.5, 1e-5, 1.0));
    }
}

}  // namespace

BENCHMARK(word_twister);
BENCHMARK(word_kernel);
BENCHMARK(noise_twister);
BENCHMARK(noise_kernel);
BENCHMARK(truncated_laplace);
BENCHMARK(truncated_laplace)->Threads(2);

BENCHMARK_MAIN();
