// The point-set enclosure of 1,000 seeded random points on a 1000 x 1000
// square: the first share of them to enclose, the rest to keep out. The
// chain and the pruning grow with the square of the count and the extrusion
// and rounding test every point at every try, so this times the predicates
// the enclosure leans on as much as its own steps.
#include "platform/platform.h"

#include "graphics/lumo_enclosures.h"
#include "graphics/lumo_geometry.h"
#include "graphics/lumo_polygons.h"

#include <benchmark/benchmark.h>

#include "bench_main.h"

#include <vector>

namespace {

const long BENCH_POINTS = 1000;

std::vector<t_pt> bench_points() {
    std::vector<t_pt> pts;
    unsigned long seed = 1618033988UL;
    auto next = [&seed]() {
        seed = seed * 6364136223846793005UL + 1442695040888963407UL;
        return static_cast<double>((seed >> 33) % 1000000UL) / 1000.0;
    };
    for (long i = 0; i < BENCH_POINTS; i++) {
        double x = next();
        pts.push_back(build_pt(x, next()));
    }
    return pts;
}

// state.range(0) of the points are inside, the others outside.
void BM_venn_enclosure(benchmark::State& state) {
    std::vector<t_pt> pts = bench_points();
    long n_in = static_cast<long>(state.range(0));
    for (auto _ : state) {
        t_beziercs* cs = get_venn_enclosure(n_in, pts.data(), BENCH_POINTS - n_in, pts.data() + n_in, nullptr);
        benchmark::DoNotOptimize(cs);
        beziercs_free(cs);
    }
}

}  // namespace

BENCHMARK(BM_venn_enclosure)->Arg(100)->Arg(200)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    platform_start();
    return bench_run(argc, argv);
}
