/*
 * Fills and updates the camera's rotation, projection and translation matrices in place, writing
 * OpenGL's column-major layout directly instead of multiplying matrices.
 */
#include "base/Math.h"

#include <cmath>

void Mat4::setRotation(float a, float b, float c) {
    float sa = sinf(a), ca = cosf(a);
    float sb = sinf(b), cb = cosf(b);
    float sc = sinf(c), cc = cosf(c);
    m[0] = cb * cc + sa * sb * sc;
    m[1] = cb * sc - sa * sb * cc;
    m[2] = ca * sb;
    m[3] = 0;
    m[4] = -ca * sc;
    m[5] = ca * cc;
    m[6] = sa;
    m[7] = 0;
    m[8] = sa * cb * sc - sb * cc;
    m[9] = -sb * sc - sa * cb * cc;
    m[10] = ca * cb;
    m[11] = 0;
    m[12] = 0;
    m[13] = 0;
    m[14] = 0;
    m[15] = 1;
}

void Mat4::setPerspective(float fov, float ratio, float zNear, float zFar) {
    float t = tanf(fov / 2);
    for (float& e : m) e = 0;
    m[0] = 1 / t;
    m[5] = 1 / (t * ratio);
    // Clip w equals z (m[11]), so after the divide z = zNear lands on -1 and z = zFar on 1; zNear
    // and zFar must differ.
    m[10] = (zFar + zNear) / (zFar - zNear);
    m[11] = 1;
    m[14] = -2 * zNear * zFar / (zFar - zNear);
}

void Mat4::translate(const Vec3& v) {
    for (int r = 0; r < 4; r++) m[12 + r] += m[r] * v.x + m[4 + r] * v.y + m[8 + r] * v.z;
}
