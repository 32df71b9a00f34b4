#include "terrain/Noise.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>

namespace {

int perm[NOISE_SIZE * 2 + 2];
float grad2[NOISE_SIZE * 2 + 2][2];

float gradientComponent() { return float((rand() % (NOISE_SIZE * 2)) - NOISE_SIZE) / NOISE_SIZE; }

}  // namespace

void initNoise() {
    for (int i = 0; i < NOISE_SIZE; i++) {
        perm[i] = i;
        rand();  // a one-dimensional gradient that nothing evaluates
        // Separate statements fix which draw becomes x and which y; the number and order of rand()
        // calls decide the landscape.
        float gx = gradientComponent();
        float gy = gradientComponent();
        float scale = 1.0f / sqrtf(gx * gx + gy * gy);
        grad2[i][0] = gx * scale;
        grad2[i][1] = gy * scale;
        rand();  // a three-dimensional gradient that nothing evaluates
        rand();
        rand();
    }
    for (int i = NOISE_SIZE - 1; i > 0; i--) {
        int j = rand() % NOISE_SIZE;  // from the whole table, not from 0..i
        int k = perm[i];
        perm[i] = perm[j];
        perm[j] = k;
    }
    // noiseAt indexes perm with up to 4095 + 255, hence the repeat past NOISE_SIZE. At k = 4096
    // and 4097 the loop reads entries it wrote at k = 0 and 1, so it must run upwards.
    for (int k = 0; k < NOISE_SIZE + 2; k++) {
        perm[NOISE_SIZE + k] = perm[k];
        grad2[NOISE_SIZE + k][0] = grad2[k][0];
        grad2[NOISE_SIZE + k][1] = grad2[k][1];
    }
}

namespace {

// What noise2 needs of one coordinate: its two lattice cells, the distances to them and the
// fade weight.
struct Lattice {
    int cell0, cell1;
    float r0, r1, fade;
};

Lattice fromOffset(int cell, float r0) {
    Lattice l;
    l.cell0 = cell & NOISE_MASK;
    l.cell1 = (l.cell0 + 1) & NOISE_MASK;
    l.r0 = r0;
    l.r1 = l.r0 - 1.0f;
    l.fade = l.r0 * l.r0 * (3.0f - 2.0f * l.r0);
    return l;
}

// The lattice at x * frequency. Near the start (lattice coordinates within +-NOISE_OFFSET) it is
// worked out in float, offset into the positive range, as the landscape always was: the heights
// there stay what they were to the bit. Farther out the cell is the floor and the offset within
// it is taken in double, so that the weights stay in [0, 1] (truncation of a negative offset
// made spires) and do not step with float's spacing (which grows with distance).
Lattice lattice(float x, float frequency) {
    const float t = x * frequency + NOISE_OFFSET;
    if (t >= 0.0f && t < 2.0f * NOISE_OFFSET) {
        const int i = int(t);
        return fromOffset(i, t - float(i));
    }
    double u = double(x) * double(frequency);
    if (!(std::fabs(u) < 1e15)) u = 0;  // no flight gets there; also NaN
    const double cell = std::floor(u);
    return fromOffset(int(int64_t(cell) & NOISE_MASK), float(u - cell));
}

float noiseAt(const Lattice& x, const Lattice& y) {
    int i = perm[x.cell0];
    int j = perm[x.cell1];
    int b00 = perm[i + y.cell0];
    int b10 = perm[j + y.cell0];
    int b01 = perm[i + y.cell1];
    int b11 = perm[j + y.cell1];

    float u = x.r0 * grad2[b00][0] + y.r0 * grad2[b00][1];
    float v = x.r1 * grad2[b10][0] + y.r0 * grad2[b10][1];
    float a = u + x.fade * (v - u);

    u = x.r0 * grad2[b01][0] + y.r1 * grad2[b01][1];
    v = x.r1 * grad2[b11][0] + y.r1 * grad2[b11][1];
    float b = u + x.fade * (v - u);

    return a + y.fade * (b - a);
}

constexpr float LOW_X = 0.0031212312f, LOW_Z = 0.004613212f, HIGH_X = 0.017412413f, HIGH_Z = 0.01752341f;

}  // namespace

float noise2(float x, float y) { return noiseAt(lattice(x, 1.0f), lattice(y, 1.0f)); }

float terrainHeight(float x, float z) {
    float low = 256.0f * noiseAt(lattice(x, LOW_X), lattice(z, LOW_Z));
    return low + 32.0f * noiseAt(lattice(x, HIGH_X), lattice(z, HIGH_Z));
}

void terrainHeights(const float* xs, int columns, const float* zs, int rows, float* out) {
    constexpr int BLOCK = 32;  // columns whose terms are kept at once, on the stack
    for (int c0 = 0; c0 < columns; c0 += BLOCK) {
        const int count = columns - c0 < BLOCK ? columns - c0 : BLOCK;
        Lattice low[BLOCK], high[BLOCK];
        for (int c = 0; c < count; c++) {
            low[c] = lattice(xs[c0 + c], LOW_X);
            high[c] = lattice(xs[c0 + c], HIGH_X);
        }
        for (int r = 0; r < rows; r++) {
            const Lattice lowZ = lattice(zs[r], LOW_Z), highZ = lattice(zs[r], HIGH_Z);
            float* row = out + size_t(r) * size_t(columns) + size_t(c0);
            for (int c = 0; c < count; c++) row[c] = 256.0f * noiseAt(low[c], lowZ) + 32.0f * noiseAt(high[c], highZ);
        }
    }
}
