// The terrain's height field: two octaves of two-dimensional gradient noise.
//
// The tables come from the C library's `rand`, never seeded, so every run with the same library
// shows the same landscape. The lattice repeats every 256 cells; `noise2` is exactly 0 at whole
// numbers. Heights stay within +-288 and smooth out to at least +-10,000,000 units on both axes.
// Nothing here allocates or fails.
#pragma once

constexpr int NOISE_SIZE = 4096;
constexpr float NOISE_OFFSET = 4096.0f;
constexpr int NOISE_MASK = 0xFF;

// Builds the permutation and gradient tables; call once before any evaluation.
void initNoise();
float noise2(float x, float y);
// Height of the ground at world position (x, z).
float terrainHeight(float x, float z);
// terrainHeight(xs[c], zs[r]) into out[r * columns + c], to the bit, at a fraction of the cost:
// each column's and each row's share of the work is done once.
void terrainHeights(const float* xs, int columns, const float* zs, int rows, float* out);
