// Height evaluations: one call, and the 131 x 131 heights a patch of the scene samples.
#include "terrain/Noise.h"

#include <benchmark/benchmark.h>

// Times terrain height evaluation three ways: single calls at a moving point, one patch point by
// point, and the same patch through one batch call. Each benchmark runs initNoise before its timed
// loop, so the setup stays out of the figures. All three count one height as one item, which makes
// their rates directly comparable.
static void BM_TerrainHeight(benchmark::State& state) {
    initNoise();
    float x = 0.37f, z = 1.91f, sum = 0;
    for (auto _ : state) {
        sum += terrainHeight(x, z);
        x += 3.1f;
        z += 1.7f;
    }
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_TerrainHeight);

static void BM_PatchHeights(benchmark::State& state) {
    initNoise();
    // The step is 8 and x0 is 3584, so k from -1 to 129 covers x from 3576 to 4616.
    const float step = 1024.0f / 128, x0 = 3.5f * 1024, z0 = -2.5f * 1024;
    float sum = 0;
    for (auto _ : state) {
        for (int j = -1; j <= 129; j++)
            for (int k = -1; k <= 129; k++) sum += terrainHeight(k * step + x0, j * step + z0);
    }
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(state.iterations() * 131 * 131);
}
BENCHMARK(BM_PatchHeights)->Unit(benchmark::kMicrosecond);

// The same heights through the grid evaluation the scene's patches use.
static void BM_PatchHeightsGrid(benchmark::State& state) {
    initNoise();
    const float step = 1024.0f / 128, x0 = 3.5f * 1024, z0 = -2.5f * 1024;
    float xs[131], zs[131], heights[131 * 131];
    // Coordinates start one step before the origin, hence the shift: k = -1 fills xs[0].
    for (int k = -1; k <= 129; k++) xs[k + 1] = k * step + x0;
    for (int j = -1; j <= 129; j++) zs[j + 1] = j * step + z0;
    for (auto _ : state) {
        terrainHeights(xs, 131, zs, 131, heights);
        benchmark::DoNotOptimize(heights);
    }
    state.SetItemsProcessed(state.iterations() * 131 * 131);
}
BENCHMARK(BM_PatchHeightsGrid)->Unit(benchmark::kMicrosecond);
