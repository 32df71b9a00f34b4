// One recorded camera of a demo file: 20 bytes, five little-endian floats.
#pragma once

struct DemoRecord {
    float x, y, z, angleX, angleY;
};
static_assert(sizeof(DemoRecord) == 20, "demo files hold 20-byte records");
