// makeflight: writes the project's standard benchmark flight, a demo file of camera records.
//
//   makeflight FILE [RECORDS]
//
// The flight is the same on every run: a winding course over the noise landscape that skims
// the hills, climbs high and dives again, turning all the while, one record a frame at a steady
// speed, far enough to leave and rebuild the patch cache several times.
#include "terrain/Noise.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char** argv) {
    if (argc < 2 || argc > 3) {
        fprintf(stderr, "usage: makeflight FILE [RECORDS]\n");
        return 2;
    }
    long records = argc == 3 ? strtol(argv[2], nullptr, 10) : 3000;
    if (records < 1 || records > 10000000) {
        fprintf(stderr, "makeflight: RECORDS must be 1 to 10000000\n");
        return 2;
    }
    FILE* out = fopen(argv[1], "wb");
    if (!out) {
        fprintf(stderr, "makeflight: %s: cannot write\n", argv[1]);
        return 1;
    }
    initNoise();
    const float step = 8.0f;  // units a frame: 480 units a second at 60 frames a second
    float x = 0, z = 0;
    for (long i = 0; i < records; i++) {
        float t = float(i);
        float heading = 1.0f + 0.9f * std::sin(t * 0.0021f) + 0.35f * std::sin(t * 0.0093f);
        x += -std::sin(heading) * step;
        z += std::cos(heading) * step;
        // Low over the ground for a while, then high above it, then low again.
        float ground = terrainHeight(x, z);
        float climb = 0.5f - 0.5f * std::cos(t * 0.0035f);
        float y = std::fmax(ground, 0.0f) + 25.0f + climb * 900.0f;
        float pitch = 0.12f + 0.45f * climb;  // looking further down from higher up
        const float fields[5] = {x, y, z, pitch, heading};
        unsigned char bytes[20];
        for (int f = 0; f < 5; f++) {
            unsigned v;
            memcpy(&v, &fields[f], 4);
            for (int b = 0; b < 4; b++) bytes[f * 4 + b] = (unsigned char)(v >> (8 * b));
        }
        fwrite(bytes, 1, 20, out);
    }
    return fclose(out) == 0 ? 0 : 1;
}
