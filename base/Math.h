// Vec3 and Mat4: 32-bit float vector and 4 x 4 matrix in OpenGL's column-major order
// (row r, column k at m[4k + r]), with the approximate inverse square root used for fast
// normalisation and the bit spreading used to order terrain vertices. Nothing allocates.
#pragma once

#include <cstdint>
#include <cstring>

// Approximate 1 / sqrt(x): the bit trick and one Newton step, about 0.2 % off.
inline float fastInvSqrt(float x) {
    int32_t i;
    memcpy(&i, &x, 4);
    i = 0x5f3759df - (i >> 1);
    float y;
    memcpy(&y, &i, 4);
    return y * (1.5f - 0.5f * x * y * y);
}

// Bit i of v (i = 0..15) moves to bit 2i; the odd bits and bits 16-31 of v are dropped.
inline uint32_t spreadBits(uint32_t v) {
    v &= 0xFFFF;
    v = (v | (v << 8)) & 0x00FF00FF;
    v = (v | (v << 4)) & 0x0F0F0F0F;
    v = (v | (v << 2)) & 0x33333333;
    v = (v | (v << 1)) & 0x55555555;
    return v;
}

struct Vec3 {
    float x, y, z;

    Vec3& operator+=(const Vec3& v) {
        x += v.x;
        y += v.y;
        z += v.z;
        return *this;
    }
    Vec3& operator-=(const Vec3& v) {
        x -= v.x;
        y -= v.y;
        z -= v.z;
        return *this;
    }
    Vec3& operator*=(float s) {
        x *= s;
        y *= s;
        z *= s;
        return *this;
    }
    void fastNormalize() { *this *= fastInvSqrt(x * x + y * y + z * z); }
};

inline Vec3 operator+(const Vec3& a, const Vec3& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline Vec3 operator-(const Vec3& v) { return {-v.x, -v.y, -v.z}; }
inline Vec3 operator*(float s, const Vec3& v) { return {s * v.x, s * v.y, s * v.z}; }
inline bool operator!=(const Vec3& a, const Vec3& b) { return !(a.x == b.x && a.y == b.y && a.z == b.z); }
inline float lengthSqr(const Vec3& v) { return v.x * v.x + v.y * v.y + v.z * v.z; }

struct Mat4 {
    float m[16];

    // The camera rotation Rz(c) * Rx(a) * Ry(-b).
    void setRotation(float a, float b, float c);
    // Projection looking along +z; fov is horizontal, ratio is height / width.
    void setPerspective(float fov, float ratio, float zNear, float zFar);
    // Multiplies on the right by a translation by v.
    void translate(const Vec3& v);
};

// a * b, both column-major as OpenGL keeps them: b applies first.
inline Mat4 operator*(const Mat4& a, const Mat4& b) {
    Mat4 r;
    for (int c = 0; c < 4; c++)
        for (int row = 0; row < 4; row++) {
            float s = 0;
            for (int k = 0; k < 4; k++) s += a.m[k * 4 + row] * b.m[c * 4 + k];
            r.m[c * 4 + row] = s;
        }
    return r;
}
