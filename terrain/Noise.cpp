#include "terrain/Noise.h"

#include <cmath>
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
    for (int k = 0; k < NOISE_SIZE + 2; k++) {
        perm[NOISE_SIZE + k] = perm[k];
        grad2[NOISE_SIZE + k][0] = grad2[k][0];
        grad2[NOISE_SIZE + k][1] = grad2[k][1];
    }
}

float noise2(float x, float y) {
    float tx = x + NOISE_OFFSET;
    int ix = int(tx);
    int bx0 = ix & NOISE_MASK;
    int bx1 = (bx0 + 1) & NOISE_MASK;
    float rx0 = tx - float(ix);
    float rx1 = rx0 - 1.0f;

    float ty = y + NOISE_OFFSET;
    int iy = int(ty);
    int by0 = iy & NOISE_MASK;
    int by1 = (by0 + 1) & NOISE_MASK;
    float ry0 = ty - float(iy);
    float ry1 = ry0 - 1.0f;

    int i = perm[bx0];
    int j = perm[bx1];
    int b00 = perm[i + by0];
    int b10 = perm[j + by0];
    int b01 = perm[i + by1];
    int b11 = perm[j + by1];

    float sx = rx0 * rx0 * (3.0f - 2.0f * rx0);
    float sy = ry0 * ry0 * (3.0f - 2.0f * ry0);

    float u = rx0 * grad2[b00][0] + ry0 * grad2[b00][1];
    float v = rx1 * grad2[b10][0] + ry0 * grad2[b10][1];
    float a = u + sx * (v - u);

    u = rx0 * grad2[b01][0] + ry1 * grad2[b01][1];
    v = rx1 * grad2[b11][0] + ry1 * grad2[b11][1];
    float b = u + sx * (v - u);

    return a + sy * (b - a);
}

float terrainHeight(float x, float z) {
    float low = 256.0f * noise2(x * 0.0031212312f, z * 0.004613212f);
    return low + 32.0f * noise2(x * 0.017412413f, z * 0.01752341f);
}
