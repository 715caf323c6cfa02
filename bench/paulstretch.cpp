// The Paulstretch engine on 10 s of stereo at 44100 Hz with a 250 ms window,
// against its FFT floor: the 2 x C x N transforms of size W that the engine
// must run, timed in the same run with nothing else around them.
#include "platform/buffer_controls.h"
#include "platform/platform.h"

#include "lumo_fft.h"
#include "orvo.commons.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <ctime>
#include <vector>

namespace {

const long BENCH_FRAMES = 441000;
const long BENCH_CHANNELS = 2;
const double BENCH_SR = 44100;
const long BENCH_WINDOW = 11025;  // 250 ms

// Thread CPU time: on a shared machine the wall clock also counts the time
// the thread waited for a core, which would blur the ratio.
double bench_thread_seconds()
{
    timespec ts;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return (double)ts.tv_sec + 1e-9 * (double)ts.tv_nsec;
}

t_buffer_obj* bench_source()
{
    static t_buffer_obj* src = nullptr;
    if (!src) {
        std::vector<float> s(BENCH_FRAMES * BENCH_CHANNELS);
        unsigned long seed = 12345;
        for (float& v : s) {
            seed = seed * 6364136223846793005UL + 1442695040888963407UL;
            v = float((seed >> 40) / double(1UL << 24) - 0.5);
        }
        src = platform_buffer_new_with("bench_paulstretch_src", BENCH_FRAMES, BENCH_CHANNELS, BENCH_SR, s.data());
    }
    return src;
}

t_buffer_obj* bench_dest()
{
    static t_buffer_obj* dst = platform_buffer_new("bench_paulstretch_dst", 1, 1, BENCH_SR);
    return dst;
}

// The transforms alone: per frame and channel one forward and one inverse.
double bench_fft_floor_seconds(double factor)
{
    long W = optimize_windowsize(BENCH_WINDOW);
    W -= W % 2;
    double step = W * 0.5 / factor;
    long N = std::max(1L, (long)std::ceil(BENCH_FRAMES / step));
    // Fresh input every time: feeding the output back would grow it to
    // infinities, whose complex products take a slow path.
    std::vector<kiss_fft_cpx> a(W), b(W), c(W);
    for (long k = 0; k < W; k++) a[k] = {std::sin(0.01 * k), 0.};
    lumo_fft_cfg fwd = lumo_fft_alloc((int)W, 0);
    lumo_fft_cfg inv = lumo_fft_alloc((int)W, 1);
    double t0 = bench_thread_seconds();
    for (long i = 0; i < N * BENCH_CHANNELS; i++) {
        lumo_fft_run(fwd, a.data(), b.data());
        lumo_fft_run(inv, b.data(), c.data());
        benchmark::DoNotOptimize(c.data());
    }
    double t1 = bench_thread_seconds();
    lumo_fft_free(fwd);
    lumo_fft_free(inv);
    return t1 - t0;
}

void BM_paulstretch(benchmark::State& state)
{
    double factor = (double)state.range(0);
    char spectral = (char)state.range(1);
    double engine_total = 0, floor_total = 0;
    // Made before the clock starts: the first row must not pay for the input.
    t_buffer_obj* source = bench_source();
    t_buffer_obj* dest = bench_dest();
    for (auto _ : state) {
        double t0 = bench_thread_seconds();
        orvo_buffer_paulstretch(nullptr, source, dest, factor, BENCH_WINDOW, spectral);
        double engine = bench_thread_seconds() - t0;
        state.SetIterationTime(engine);
        engine_total += engine;
        floor_total += bench_fft_floor_seconds(factor);
    }
    state.counters["fft_floor_ms"] = 1000. * floor_total / (double)state.iterations();
    state.counters["ratio_to_floor"] = engine_total / floor_total;
    state.counters["out_frames"] = (double)buffer_getframecount(dest);
}

BENCHMARK(BM_paulstretch)
    ->ArgNames({"factor", "spectral"})
    ->Args({1, 1})
    ->Args({8, 1})
    ->Args({100, 1})
    ->Args({1, 0})
    ->Args({8, 0})
    ->Args({100, 0})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);

}  // namespace

int main(int argc, char** argv)
{
    platform_start();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
