// The Paulstretch engine on 10 s of stereo at 44100 Hz with a 250 ms window,
// on 1, 2, 4 and 8 threads, against its two floors: the 2 x C x N transforms
// of size W that it must run (on one thread), and the C x N x W draws of the
// phases, which only one thread may make.
#include "platform/buffer_controls.h"
#include "platform/platform.h"

#include "math/lumo_fft.h"
#include "values/lumo_math_utilities.h"
#include "buffers/orvo.commons.h"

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
double bench_thread_seconds() {
    timespec ts;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return (double)ts.tv_sec + 1e-9 * (double)ts.tv_nsec;
}

// CPU time of the whole process, every thread's.
double bench_process_seconds() {
    timespec ts;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return (double)ts.tv_sec + 1e-9 * (double)ts.tv_nsec;
}

t_buffer_obj* bench_source() {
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

t_buffer_obj* bench_dest() {
    static t_buffer_obj* dst = platform_buffer_new("bench_paulstretch_dst", 1, 1, BENCH_SR);
    return dst;
}

// The number of frames at a factor, as the engine counts them.
long bench_numframes(double factor) {
    long W = optimize_windowsize(BENCH_WINDOW);
    W -= W % 2;
    double step = W * 0.5 / factor;
    return std::max(1L, (long)std::ceil(BENCH_FRAMES / step));
}

long bench_window() {
    long W = optimize_windowsize(BENCH_WINDOW);
    return W - W % 2;
}

// The transforms alone, on one thread: per frame and channel one forward and
// one inverse.
void BM_fft_floor(benchmark::State& state) {
    long W = bench_window();
    long N = bench_numframes((double)state.range(0));
    // Fresh input every time: feeding the output back would grow it to
    // infinities, whose complex products take a slow path.
    std::vector<kiss_fft_cpx> a(W), b(W), c(W);
    for (long k = 0; k < W; k++) a[k] = {std::sin(0.01 * k), 0.};
    lumo_fft_cfg fwd = lumo_fft_alloc((int)W, 0);
    lumo_fft_cfg inv = lumo_fft_alloc((int)W, 1);
    for (auto _ : state) {
        double t0 = bench_thread_seconds();
        for (long i = 0; i < N * BENCH_CHANNELS; i++) {
            lumo_fft_run(fwd, a.data(), b.data());
            lumo_fft_run(inv, b.data(), c.data());
            benchmark::DoNotOptimize(c.data());
        }
        state.SetIterationTime(bench_thread_seconds() - t0);
    }
    lumo_fft_free(fwd);
    lumo_fft_free(inv);
}

// The draws alone: one random phase per bin of every frame and channel, on
// the one thread that may call the generator. No engine on any number of
// threads can be faster than this.
void BM_rand_floor(benchmark::State& state) {
    long W = bench_window();
    long N = bench_numframes((double)state.range(0));
    std::vector<double> phases(W);
    for (auto _ : state) {
        double t0 = bench_thread_seconds();
        for (long i = 0; i < N * BENCH_CHANNELS; i++) {
            for (long k = 0; k < W; k++) phases[k] = random_double_in_range(0., 6.283185307179586);
            benchmark::DoNotOptimize(phases.data());
        }
        state.SetIterationTime(bench_thread_seconds() - t0);
    }
}

// The engine on a fixed number of threads. Wall time: the threads' work is
// what is measured; on a shared machine it also counts waits for a core, so
// the process's CPU time is reported beside it.
void BM_paulstretch(benchmark::State& state) {
    double factor = (double)state.range(0);
    long threads = (long)state.range(1);
    char spectral = (char)state.range(2);
    // Made before the clock starts: the first row must not pay for the input.
    t_buffer_obj* source = bench_source();
    t_buffer_obj* dest = bench_dest();
    orvo_paulstretch_set_threads(threads);
    double cpu = 0;
    for (auto _ : state) {
        double c0 = bench_process_seconds();
        orvo_buffer_paulstretch(nullptr, source, dest, factor, BENCH_WINDOW, spectral);
        cpu += bench_process_seconds() - c0;
    }
    orvo_paulstretch_set_threads(0);
    state.counters["cpu_ms"] = 1000. * cpu / (double)state.iterations();
    state.counters["out_frames"] = (double)buffer_getframecount(dest);
}

// The two floors are measured once per factor, each a single timed pass.
void bench_floor_args(benchmark::internal::Benchmark* b) {
    b->ArgName("factor")->Arg(1)->Arg(8)->Arg(100)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
}

BENCHMARK(BM_fft_floor)->Apply(bench_floor_args);
BENCHMARK(BM_rand_floor)->Apply(bench_floor_args);
BENCHMARK(BM_paulstretch)
    ->ArgNames({"factor", "threads", "spectral"})
    ->ArgsProduct({{1, 8, 100}, {1, 2, 4, 8}, {1}})
    ->Args({8, 1, 0})
    ->Args({8, 8, 0})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
    platform_start();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
