// The Paulstretch engine on 10 s of stereo at 44100 Hz with a 250 ms window,
// on 1, 2, 4 and 8 threads, against its two floors: the 2 x C x N transforms
// of size W that it must run (on one thread), and the C x N x W draws of the
// phases, which only one thread may make. Then the cost of the window size:
// per grain over every window from 1 to 2000 ms, and the whole stretch at
// 680 ms (W = 30000) beside 685 ms (W = 30374 = 2 x 15187), each also
// through the library's plans alone, as they were before the chirp.
#include "platform/buffer_controls.h"
#include "platform/platform.h"

#include "math/lumo_fft.h"
#include "values/lumo_math_utilities.h"
#include "buffers/orvo.commons.h"
#include "buffers/orvo.conversions.h"

#include <benchmark/benchmark.h>

#include "bench_main.h"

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

t_buffer_obj* bench_noise(const char* name, long frames, long channels) {
    std::vector<float> s(frames * channels);
    unsigned long seed = 12345;
    for (float& v : s) {
        seed = seed * 6364136223846793005UL + 1442695040888963407UL;
        v = float((seed >> 40) / double(1UL << 24) - 0.5);
    }
    return platform_buffer_new_with(name, frames, channels, BENCH_SR, s.data());
}

t_buffer_obj* bench_source() {
    static t_buffer_obj* src = bench_noise("bench_paulstretch_src", BENCH_FRAMES, BENCH_CHANNELS);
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

// --- the cost of the window size ---

const long SWEEP_FRAMES = 44100;  // 1 s of mono

// The engine's window for a time in milliseconds at 44.1 kHz.
long bench_window_of_ms(long ms) {
    long W = optimize_windowsize(std::max(orvo_ms_to_samps((double)ms, BENCH_SR), 16L));
    return W - W % 2;
}

bool bench_smooth(long n) {
    for (long p : {2, 3, 5})
        while (n % p == 0) n /= p;
    return n == 1;
}

// The wall clock, for the engine on its own threads.
double bench_wall_seconds() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (double)ts.tv_sec + 1e-9 * (double)ts.tv_nsec;
}

// Time per grain of one stretch of 1 s of mono, at the factor that makes it
// the given number of grains: the thread's time on one thread, the wall
// clock's on the engine's own threads (alone); the best of two runs, as the
// machine is shared.
double bench_grain_seconds(long ms, long grains, bool alone) {
    static t_buffer_obj* source = bench_noise("bench_sweep_src", SWEEP_FRAMES, 1);
    t_buffer_obj* dest = bench_dest();
    double factor = (double)grains * (double)bench_window_of_ms(ms) * 0.5 / (double)SWEEP_FRAMES;
    double best = 0;
    for (int run = 0; run < 2; run++) {
        double t0 = alone ? bench_thread_seconds() : bench_wall_seconds();
        orvo_buffer_paulstretch(nullptr, source, dest, factor, orvo_ms_to_samps((double)ms, BENCH_SR), 1);
        double t = (alone ? bench_thread_seconds() : bench_wall_seconds()) - t0;
        if (run == 0 || t < best) best = t;
    }
    return best / (double)grains;
}

// The mean cost of the nearest smooth window on each side of one that is
// not (one side at the ends of the sweep), or 0 when there is none.
double bench_smooth_neighbours(const std::vector<long>& windows, const std::vector<double>& cost, size_t at) {
    double sum = 0;
    int count = 0;
    for (size_t k = at; k-- > 0;)
        if (bench_smooth(windows[k])) {
            sum += cost[k];
            count++;
            break;
        }
    for (size_t k = at + 1; k < windows.size(); k++)
        if (bench_smooth(windows[k])) {
            sum += cost[k];
            count++;
            break;
        }
    return count ? sum / count : 0;
}

// Every window from the first to the last millisecond: the slowest grain,
// and the window whose grain costs most beside its smooth neighbours.
// Arguments: the range, the number of grains per window, whether the plans
// are the library's alone (the transforms before the chirp) and the threads
// (1, or 0 for the engine's own choice).
void BM_window_sweep(benchmark::State& state) {
    long first = (long)state.range(0), last = (long)state.range(1), grains = (long)state.range(2);
    bool library = state.range(3) != 0;
    bool alone = state.range(4) == 1;
    orvo_paulstretch_set_threads(alone ? 1 : 0);
    if (library) lumo_fft_set_direct_factor_limit(1L << 30);
    std::vector<long> windows;
    std::vector<double> cost;
    for (auto _ : state) {
        double t0 = bench_wall_seconds();
        for (long ms = first; ms <= last; ms++) {
            windows.push_back(bench_window_of_ms(ms));
            cost.push_back(bench_grain_seconds(ms, grains, alone));
        }
        state.SetIterationTime(bench_wall_seconds() - t0);
    }
    lumo_fft_set_direct_factor_limit(0);
    orvo_paulstretch_set_threads(0);

    size_t slowest = 0, worst = 0;
    double worst_ratio = 0;
    long above_3 = 0;
    for (size_t k = 0; k < cost.size(); k++) {
        if (cost[k] > cost[slowest]) slowest = k;
        double around = bench_smooth_neighbours(windows, cost, k);
        double ratio = !bench_smooth(windows[k]) && around > 0 ? cost[k] / around : 0;
        if (ratio > worst_ratio) {
            worst_ratio = ratio;
            worst = k;
        }
        above_3 += ratio > 3;
    }
    state.counters["slowest_ms"] = (double)(first + (long)slowest);
    state.counters["slowest_W"] = (double)windows[slowest];
    state.counters["slowest_us"] = 1e6 * cost[slowest];
    state.counters["slowest_vs_smooth"] = cost[slowest] / bench_smooth_neighbours(windows, cost, slowest);
    state.counters["worst_ms"] = (double)(first + (long)worst);
    state.counters["worst_W"] = (double)windows[worst];
    state.counters["worst_us"] = 1e6 * cost[worst];
    state.counters["worst_vs_smooth"] = worst_ratio;
    state.counters["over_3x"] = (double)above_3;
}

// The stretch of 10 s of stereo by 2 at a window in milliseconds, on the
// engine's own choice of threads, over the whole call; the second argument
// makes the plans the library's alone.
void BM_paulstretch_window(benchmark::State& state) {
    long ms = (long)state.range(0);
    bool library = state.range(1) != 0;
    t_buffer_obj* source = bench_source();
    t_buffer_obj* dest = bench_dest();
    if (library) lumo_fft_set_direct_factor_limit(1L << 30);
    double cpu = 0;
    for (auto _ : state) {
        double c0 = bench_process_seconds();
        orvo_buffer_paulstretch(nullptr, source, dest, 2., orvo_ms_to_samps((double)ms, BENCH_SR), 1);
        cpu += bench_process_seconds() - c0;
    }
    lumo_fft_set_direct_factor_limit(0);
    state.counters["W"] = (double)bench_window_of_ms(ms);
    state.counters["cpu_ms"] = 1000. * cpu / (double)state.iterations();
}

BENCHMARK(BM_window_sweep)
    ->ArgNames({"from_ms", "to_ms", "grains", "library", "threads"})
    ->Args({1, 2000, 8, 0, 1})
    ->Args({1, 2000, 8, 0, 0})
    ->Args({676, 690, 2, 0, 1})
    ->Args({676, 690, 2, 1, 1})
    ->UseManualTime()
    ->Unit(benchmark::kSecond)
    ->Iterations(1);
BENCHMARK(BM_paulstretch_window)
    ->ArgNames({"ms", "library"})
    ->Args({680, 0})
    ->Args({685, 0})
    ->Args({680, 1})
    ->Args({685, 1})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
    platform_start();
    return bench_run(argc, argv);
}
