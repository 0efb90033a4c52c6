// Entry point of the engine benchmarks; the benchmark files register their cases and define
// no main of their own.
#include <benchmark/benchmark.h>

BENCHMARK_MAIN();
