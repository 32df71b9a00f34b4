#include "terrain/Terrain.h"

#include "render/Extensions.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <vector>
#include <cstdlib>
#include <cstring>

// Rounds to the nearer power of two, halfway cases upwards, and adds 1 so that halving the number
// of cells stays exact. For 100 the highest set bit is k = 6 and bit 5 is set too, giving 129; for
// 80 bit 5 is clear, giving 65. Requests below 2 give 3.
int32_t Terrain::roundGridSize(int32_t request) {
    if (request < 2) request = 2;
    int k = 0;
    while ((request >> (k + 1)) != 0) k++;
    int32_t power = (k > 0 && ((request >> (k - 1)) & 1)) ? 1 << (k + 1) : 1 << k;
    return power + 1;
}

int32_t Terrain::levelSize(int32_t n, int32_t level) { return ((n - 1) >> level) + 1; }

// The square without the last row and column has a power of two a side, so its Morton codes fill 0
// to last * last - 1 without gaps; the last column follows, then the last row. For n = 5: codes
// 0..15, column 16..19, row 20..24. The corner belongs to the row, which is tested first.
uint32_t Terrain::vertexIndex(uint32_t a, int32_t n) {
    uint32_t j = a / uint32_t(n), k = a % uint32_t(n), last = uint32_t(n - 1);
    if (j >= last) return last * uint32_t(n) + k;
    if (k >= last) return last * last + j;
    return (spreadBits(k) << 1) | spreadBits(j);
}

// Rows run alternately rightwards and leftwards, each writing m pairs and one repeated vertex,
// which adds up to indexCount(m). For n = 5 at level 1 the grid positions before vertexIndex are 0
// 10 2 12 4 14 14, then 14 24 12 22 10 20 20. The caller frees the array; null means out of
// memory.
uint32_t* Terrain::makeIndices(int32_t n, int32_t level) {
    int32_t m = levelSize(n, level), d = 1 << level, e = d * n;
    uint32_t* indices = static_cast<uint32_t*>(malloc(sizeof(uint32_t) * size_t(indexCount(m))));
    if (!indices) return nullptr;
    uint32_t* out = indices;
    int32_t c = 0;
    for (int32_t i = 1; i <= m - 1; i++) {
        if (i & 1) {
            for (int32_t s = 0; s < n; s += d) {
                *out++ = vertexIndex(uint32_t(c + s), n);
                *out++ = vertexIndex(uint32_t(c + e + s), n);
            }
            *out++ = vertexIndex(uint32_t(c + e + n - 1), n);
        } else {
            // The odd length of the row before, 2m + 1, flips the strip's winding and running
            // leftwards flips it back, so back-face culling treats all rows alike. The repeated
            // vertices only add triangles of no area.
            for (int32_t f = n - 1; f >= 0; f -= d) {
                *out++ = vertexIndex(uint32_t(c + f), n);
                *out++ = vertexIndex(uint32_t(c + e + f), n);
            }
            *out++ = vertexIndex(uint32_t(c + e), n);
        }
        c += e;
    }
    return indices;
}

Terrain::Terrain(HeightFunction heightFunc, float patchSize, int32_t requestedGrid, int32_t texRepeat,
                 uint32_t maxPatches)
    : heightFunc(heightFunc),
      maxPatches(maxPatches),
      patchSize(patchSize),
      gridSize(roundGridSize(requestedGrid)),
      texRepeat(texRepeat) {
    vertexOrder.resize(size_t(gridSize) * size_t(gridSize));
    for (size_t a = 0; a < vertexOrder.size(); a++) vertexOrder[a] = vertexIndex(uint32_t(a), gridSize);
    storage = gl::GL_ARB_vertex_buffer_object ? STORAGE_BUFFER_OBJECTS
        : gl::GL_ATI_vertex_array_object      ? STORAGE_ATI_OBJECTS
                                              : STORAGE_CLIENT_MEMORY;
    for (int32_t level = 0; level == 0 || levelSize(gridSize, level) > 8; level++) {
        uint32_t* indices = makeIndices(gridSize, level);
        if (!indices) break;  // out of memory: fewer levels of detail, or no patches at all
        indexArrays.add(indices);
        if (storage == STORAGE_BUFFER_OBJECTS) {
            const int32_t count = indexCount(levelSize(gridSize, level));
            GLuint name = 0;
            gl::glGenBuffersARB(1, &name);
            gl::glBindBufferARB(GL_ELEMENT_ARRAY_BUFFER_ARB, name);
            // Half the bytes for the driver to read where a patch's vertices fit 16 bits.
            shortIndices = size_t(gridSize) * size_t(gridSize) <= 65536;
            if (shortIndices) {
                std::vector<uint16_t> narrow(indices, indices + count);
                gl::glBufferDataARB(GL_ELEMENT_ARRAY_BUFFER_ARB, GLsizeiptrARB(2) * count, narrow.data(),
                                    GL_STATIC_DRAW_ARB);
            } else {
                gl::glBufferDataARB(GL_ELEMENT_ARRAY_BUFFER_ARB, GLsizeiptrARB(4) * count, indices, GL_STATIC_DRAW_ARB);
            }
            indexBuffers.add(name);
        }
    }
}

Terrain::~Terrain() {
    for (uint32_t i = 0; i < indexArrays.count; i++) free(indexArrays[i]);
    // The element buffers are ours too: leaving them to the context's end would leak them
    // across every graphics restart that keeps the context's share group alive.
    if (indexBuffers.count) gl::glDeleteBuffersARB(GLsizei(indexBuffers.count), indexBuffers.data);
    for (const SpareBuffer& spare : spareBuffers) gl::glDeleteBuffersARB(1, &spare.name);  // mapped: that ends too
    if (!freeBuffers.empty()) gl::glDeleteBuffersARB(GLsizei(freeBuffers.size()), freeBuffers.data());
    for (uint32_t i = 0; i < patches.count; i++) destroyPatch(patches[i]);
}

void Terrain::buildPatch(TerrainPatch* patch) {
    // Cleared so that uploadPatch makes a new buffer instead of taking leftover values for a
    // mapping or a name. The caller sets x and z beforehand and keeps the patch.
    patch->buffer = 0;
    patch->mapped = nullptr;
    computePatch(patch);
    uploadPatch(patch);
    patchesBuilt++;
}

void Terrain::computePatch(TerrainPatch* patch) {
    TerrainVertex* vertices =
        static_cast<TerrainVertex*>(malloc(sizeof(TerrainVertex) * size_t(gridSize) * size_t(gridSize)));
    computeInto(patch, vertices);
    patch->vertices = vertices;
}

void Terrain::computeInto(TerrainPatch* patch, TerrainVertex* vertices) const {
    const int32_t n = gridSize, w = n + 2;
    const float step = patchSize / float(n - 1);
    const float x0 = (float(patch->x) - 0.5f) * patchSize, z0 = (float(patch->z) - 0.5f) * patchSize;
    // Scratch kept by each thread from patch to patch: blocks this large freed and made again
    // from several threads fragment the heap, and resident memory would grow for good.
    thread_local std::vector<float> scratch;
    scratch.resize(size_t(w) * size_t(w));
    float* heights = scratch.data();

    // The heights with a border of one for the normals, then the patch's own vertices, straight
    // to their places in vertex order.
    std::vector<float> coordinates(size_t(2 * w));
    float *xs = coordinates.data(), *zs = xs + w;
    for (int32_t k = -1; k <= n; k++) xs[k + 1] = float(k) * step + x0;
    for (int32_t j = -1; j <= n; j++) zs[j + 1] = float(j) * step + z0;
    if (heightGrid) {
        heightGrid(xs, w, zs, w, heights);
    } else {
        for (int32_t j = 0; j < w; j++)
            for (int32_t k = 0; k < w; k++) heights[j * w + k] = heightFunc(xs[k], zs[j]);
    }
    const double ox = double(patch->originX) * ORIGIN_STEP, oz = double(patch->originZ) * ORIGIN_STEP;
    float lowest = FLT_MAX, highest = -FLT_MAX;
    for (int32_t j = 0; j < n; j++)
        for (int32_t k = 0; k < n; k++) {
            float h = heights[(j + 1) * w + (k + 1)];
            lowest = std::min(lowest, h);
            highest = std::max(highest, h);
            TerrainVertex& v = vertices[vertexOrder[size_t(j) * size_t(n) + size_t(k)]];
            v.position[0] = float(double(xs[k + 1]) - ox);
            v.position[1] = h;
            v.position[2] = float(double(zs[j + 1]) - oz);
            v.texCoord[0] = float(texRepeat * k) / float(n - 1);
            v.texCoord[1] = float(texRepeat * j) / float(n - 1);
        }
    patch->lowest = lowest;
    patch->highest = highest;

    for (int32_t j = 0; j < n; j++)
        for (int32_t k = 0; k < n; k++) {
            const float* top = heights + j * w + k;  // the row of smaller z, from the left neighbour on
            const float* mid = top + w;
            const float* bottom = mid + w;
            Vec3 normal = {2 * (mid[0] - mid[2]) + (top[0] - top[2]) + (bottom[0] - bottom[2]), step * step,
                           2 * (top[1] - bottom[1]) + (top[0] - bottom[0]) + (top[2] - bottom[2])};
            normal.fastNormalize();
            TerrainVertex& v = vertices[vertexOrder[size_t(j) * size_t(n) + size_t(k)]];
            v.normal[0] = normal.x;
            v.normal[1] = normal.y;
            v.normal[2] = normal.z;
        }
}

// A vertex buffer of one patch's size, mapped for writing; false, with nothing left behind,
// where the driver gives none.
bool Terrain::makeMappedBuffer(SpareBuffer& out) {
    if (storage != STORAGE_BUFFER_OBJECTS || !gl::glMapBufferARB) return false;
    gl::glGenBuffersARB(1, &out.name);
    gl::glBindBufferARB(GL_ARRAY_BUFFER_ARB, out.name);
    gl::glBufferDataARB(GL_ARRAY_BUFFER_ARB, GLsizeiptrARB(gridSize) * gridSize * 32, nullptr, GL_STATIC_DRAW_ARB);
    out.memory = gl::glMapBufferARB(GL_ARRAY_BUFFER_ARB, GL_WRITE_ONLY_ARB);
    if (out.memory) return true;
    gl::glDeleteBuffersARB(1, &out.name);
    out.name = 0;
    return false;
}

// Tops the spares up to count rather than adding count more, and stops at the first buffer the
// driver refuses.
void Terrain::reserveBuffers(uint32_t count) {
    SpareBuffer spare;
    while (spareBuffers.size() < count && makeMappedBuffer(spare)) spareBuffers.push_back(spare);
}

void Terrain::mapPatch(TerrainPatch* patch) {
    SpareBuffer spare = {0, nullptr};
    if (!spareBuffers.empty()) {
        spare = spareBuffers.back();
        spareBuffers.pop_back();
    } else if (!freeBuffers.empty()) {
        // The buffer of an evicted patch: mapped again rather than made, which costs a new
        // buffer's allocation and clearing.
        spare.name = freeBuffers.back();
        freeBuffers.pop_back();
        gl::glBindBufferARB(GL_ARRAY_BUFFER_ARB, spare.name);
        spare.memory = gl::glMapBufferARB(GL_ARRAY_BUFFER_ARB, GL_WRITE_ONLY_ARB);
        if (!spare.memory) {
            gl::glDeleteBuffersARB(1, &spare.name);
            spare.name = 0;
            makeMappedBuffer(spare);
        }
    } else {
        makeMappedBuffer(spare);
    }
    patch->buffer = spare.name;
    patch->mapped = spare.memory;
}

void Terrain::fillPatch(TerrainPatch* patch) {
    if (!patch->mapped) {
        computePatch(patch);
        return;
    }
    // Computed in this thread's scratch, then copied whole: the mapping takes its bytes in order.
    thread_local std::vector<TerrainVertex> scratch;
    scratch.resize(size_t(gridSize) * size_t(gridSize));
    computeInto(patch, scratch.data());
    memcpy(patch->mapped, scratch.data(), sizeof(TerrainVertex) * scratch.size());
}

void Terrain::uploadPatch(TerrainPatch* patch) {
    const int32_t n = gridSize;
    GLsizeiptrARB bytes = GLsizeiptrARB(n) * n * 32;
    if (patch->mapped) {
        patch->mapped = nullptr;
        gl::glBindBufferARB(GL_ARRAY_BUFFER_ARB, patch->buffer);
        // The driver may lose a mapping's contents (a mode switch, say): the patch is computed
        // again, which is cheap, and given to the buffer whole.
        if (!gl::glUnmapBufferARB(GL_ARRAY_BUFFER_ARB)) {
            computePatch(patch);
            gl::glBufferDataARB(GL_ARRAY_BUFFER_ARB, bytes, patch->vertices, GL_STATIC_DRAW_ARB);
        }
    } else if (storage == STORAGE_BUFFER_OBJECTS) {
        if (!patch->buffer) gl::glGenBuffersARB(1, &patch->buffer);
        gl::glBindBufferARB(GL_ARRAY_BUFFER_ARB, patch->buffer);
        gl::glBufferDataARB(GL_ARRAY_BUFFER_ARB, bytes, patch->vertices, GL_STATIC_DRAW_ARB);
    } else if (storage == STORAGE_ATI_OBJECTS) {
        patch->buffer = gl::glNewObjectBufferATI(GLsizei(bytes), patch->vertices, GL_STATIC_ATI);
    }
    // One copy of each patch: the driver's. Only client memory draws from the patch's own.
    if (storage != STORAGE_CLIENT_MEMORY) {
        free(patch->vertices);
        patch->vertices = nullptr;
    }
}

void Terrain::destroyPatch(TerrainPatch* patch, bool keepBuffer) {
    free(patch->vertices);
    if (storage == STORAGE_BUFFER_OBJECTS && keepBuffer && patch->buffer)
        freeBuffers.push_back(patch->buffer);  // for the next patch built
    else if (storage == STORAGE_BUFFER_OBJECTS)
        gl::glDeleteBuffersARB(1, &patch->buffer);
    else if (storage == STORAGE_ATI_OBJECTS)
        gl::glDeleteObjectBufferATI(patch->buffer);
    free(patch);
}

void Terrain::forgetPatches() {
    for (uint32_t i = 0; i < patches.count; i++) destroyPatch(patches[i], true);
    patches.clear();
}

void Terrain::followCamera(const Vec3& position) {
    const double x = double(position.x), z = double(position.z);
    if (!(std::fabs(x - double(originX) * ORIGIN_STEP) > ORIGIN_REACH ||
          std::fabs(z - double(originZ) * ORIGIN_STEP) > ORIGIN_REACH))
        return;  // also NaN
    auto step = [](double v) { return int32_t(std::max(-1e9, std::min(1e9, std::floor(v / ORIGIN_STEP + 0.5)))); };
    originX = step(x);
    originZ = step(z);
}

Vec3 Terrain::relativeTo(const Vec3& position) const {
    return {float(double(position.x) - double(originX) * ORIGIN_STEP), position.y,
            float(double(position.z) - double(originZ) * ORIGIN_STEP)};
}

// Measures on the ground plane to the patch's nearest point, ignoring height, and gives 0 over the
// patch itself. With a size of 1024, the point x = 700, z = 0 is 188 from patch (0, 0), whose
// right edge is at 512.
float Terrain::patchDistance(int32_t x, int32_t z, const Vec3& position) const {
    float left = (float(x) - 0.5f) * patchSize, right = (float(x) + 0.5f) * patchSize;
    float near = (float(z) - 0.5f) * patchSize, far = (float(z) + 0.5f) * patchSize;
    float dx = position.x < left ? left - position.x : position.x > right ? position.x - right : 0;
    float dz = position.z < near ? near - position.z : position.z > far ? position.z - far : 0;
    return std::sqrt(dx * dx + dz * dz);
}

namespace {

// floor(v) as a patch coordinate, kept inside the range where patch centres stay exact.
int32_t patchCoordinate(double v) {
    double f = std::floor(v);
    // The limits are applied before the cast, as converting a double outside int32_t's range is
    // undefined.
    if (!(f > -1e8)) return -100000000;  // also NaN
    if (f > 1e8) return 100000000;
    return int32_t(f);
}

}  // namespace

Terrain::Range Terrain::range(const Vec3& position, float viewDistance) const {
    return {patchCoordinate((position.x - viewDistance) / patchSize + 0.5),
            patchCoordinate((position.x + viewDistance) / patchSize + 0.5),
            patchCoordinate((position.z - viewDistance) / patchSize + 0.5),
            patchCoordinate((position.z + viewDistance) / patchSize + 0.5)};
}

uint32_t Terrain::patchesInRange(const Vec3& position, float viewDistance) const {
    const Range r = range(position, viewDistance);
    uint32_t count = 0;
    for (int32_t z = r.z0; z <= r.z1; z++)
        for (int32_t x = r.x0; x <= r.x1; x++) count += patchDistance(x, z, position) < viewDistance ? 1 : 0;
    return count;
}

void Terrain::setDrawingState(bool on) {
    for (GLenum array : {GL_VERTEX_ARRAY, GL_NORMAL_ARRAY, GL_TEXTURE_COORD_ARRAY})
        on ? glEnableClientState(array) : glDisableClientState(array);
    if (on) {
        glEnable(GL_CULL_FACE);
        glCullFace(GL_BACK);
    } else {
        glDisable(GL_CULL_FACE);
    }
}

void Terrain::drawStrip(const TerrainPatch& patch, uint32_t level, int32_t count, uint32_t& boundIndices) {
    if (storage == STORAGE_BUFFER_OBJECTS) {
        gl::glBindBufferARB(GL_ARRAY_BUFFER_ARB, patch.buffer);
        glVertexPointer(3, GL_FLOAT, 32, reinterpret_cast<const void*>(0));
        glNormalPointer(GL_FLOAT, 32, reinterpret_cast<const void*>(12));
        glTexCoordPointer(2, GL_FLOAT, 32, reinterpret_cast<const void*>(24));
        if (indexBuffers[level] != boundIndices) {
            boundIndices = indexBuffers[level];
            gl::glBindBufferARB(GL_ELEMENT_ARRAY_BUFFER_ARB, boundIndices);
        }
        glDrawElements(GL_TRIANGLE_STRIP, count, shortIndices ? GL_UNSIGNED_SHORT : GL_UNSIGNED_INT,
                       reinterpret_cast<const void*>(0));
        return;
    }
    if (storage == STORAGE_ATI_OBJECTS) {
        gl::glArrayObjectATI(GL_VERTEX_ARRAY, 3, GL_FLOAT, 32, patch.buffer, 0);
        gl::glArrayObjectATI(GL_NORMAL_ARRAY, 3, GL_FLOAT, 32, patch.buffer, 12);
        gl::glArrayObjectATI(GL_TEXTURE_COORD_ARRAY, 2, GL_FLOAT, 32, patch.buffer, 24);
    } else {
        glVertexPointer(3, GL_FLOAT, 32, patch.vertices[0].position);
        glNormalPointer(GL_FLOAT, 32, patch.vertices[0].normal);
        glTexCoordPointer(2, GL_FLOAT, 32, patch.vertices[0].texCoord);
    }
    glDrawElements(GL_TRIANGLE_STRIP, count, GL_UNSIGNED_INT, indexArrays[level]);
}

void Terrain::warmUp() {
    if (indexArrays.count == 0) return;
    // llvmpipe makes a second program for the landscape's state once draws have come from a few
    // different buffers (the fifth, measured), which a frame reaches at its fourth patch: the
    // strips come from patches of their own, whose buffers then serve the next patches built.
    const size_t n = size_t(gridSize);
    TerrainPatch* warming[8];
    size_t ready = 0;
    for (; ready < std::size(warming); ready++) {
        TerrainPatch* patch = static_cast<TerrainPatch*>(calloc(1, sizeof(TerrainPatch)));
        if (patch) patch->vertices = static_cast<TerrainVertex*>(calloc(n * n, sizeof(TerrainVertex)));
        if (!patch || !patch->vertices) {
            free(patch);
            break;
        }
        uploadPatch(patch);
        warming[ready] = patch;
    }
    setDrawingState(true);
    uint32_t bound = 0;
    for (size_t i = 0; i < ready; i++) drawStrip(*warming[i], 0, 3, bound);  // every vertex at the origin: no area
    setDrawingState(false);
    for (size_t i = 0; i < ready; i++) destroyPatch(warming[i], true);
}

namespace {

// Whether a box lies wholly outside one of the six planes of `m` (clip space from world space):
// each plane is a sum of two rows of the matrix, and the box is outside when its corner farthest
// along the plane's normal is behind it.
bool outside(const Mat4& m, float x0, float x1, float y0, float y1, float z0, float z1) {
    auto row = [&](int r, int c) { return m.m[c * 4 + r]; };
    for (int axis = 0; axis < 3; axis++)
        for (float sign : {1.0f, -1.0f}) {
            float a = row(3, 0) + sign * row(axis, 0), b = row(3, 1) + sign * row(axis, 1);
            float c = row(3, 2) + sign * row(axis, 2), d = row(3, 3) + sign * row(axis, 3);
            float x = a > 0 ? x1 : x0, y = b > 0 ? y1 : y0, z = c > 0 ? z1 : z0;
            // A box beyond a corner of the frustum may be behind no single plane; it then counts
            // as visible, which costs some drawing but loses no ground.
            if (a * x + b * y + c * z + d < 0) return true;
        }
    return false;
}

}  // namespace

float Terrain::farPlaneDepth(float zNear, float zFar, int32_t depthBits) {
    // A window depth within 16 of the buffer's steps of 1, and a float's rounding besides.
    const int32_t bits = depthBits < 8 ? 8 : depthBits > 32 ? 32 : depthBits;
    const double delta = 16.0 / std::ldexp(1.0, bits) + 1e-6;
    return float(double(zNear) * double(zFar) / (double(zNear) + delta * (double(zFar) - double(zNear))));
}

void Terrain::drawPlaced(const TerrainPatch& patch, uint32_t level, int32_t count, uint32_t& boundIndices) {
    // A patch built before the origin last moved is moved by the difference, a whole number of
    // steps and exact in float.
    const bool moved = patch.originX != originX || patch.originZ != originZ;
    if (moved) {
        glPushMatrix();
        glTranslatef(float((double(patch.originX) - double(originX)) * ORIGIN_STEP), 0.0f,
                     float((double(patch.originZ) - double(originZ)) * ORIGIN_STEP));
    }
    drawStrip(patch, level, count, boundIndices);
    if (moved) glPopMatrix();
}

int32_t Terrain::redrawFar(const Mat4& clip, float minEyeDepth) {
    if (drawn.empty()) return 0;
    setDrawingState(true);
    int32_t total = 0;
    uint32_t boundIndices = 0;
    auto w = [&](double x, double y, double z) {
        return double(clip.m[3]) * x + double(clip.m[7]) * y + double(clip.m[11]) * z + double(clip.m[15]);
    };
    // A patch's box from the drawing origin, wider for rounding: its farthest corner decides.
    const double margin = double(patchSize) * 0.01;
    const double ox = double(originX) * ORIGIN_STEP, oz = double(originZ) * ORIGIN_STEP;
    for (const Drawn& d : drawn) {
        const TerrainPatch& patch = *d.patch;
        const double x0 = (double(patch.x) - 0.5) * double(patchSize) - ox - margin,
                     x1 = (double(patch.x) + 0.5) * double(patchSize) - ox + margin;
        const double z0 = (double(patch.z) - 0.5) * double(patchSize) - oz - margin,
                     z1 = (double(patch.z) + 0.5) * double(patchSize) - oz + margin;
        const double y0 = double(patch.lowest) - margin, y1 = double(patch.highest) + margin;
        double farthest = -DBL_MAX;
        for (double x : {x0, x1})
            for (double y : {y0, y1})
                for (double z : {z0, z1}) farthest = std::max(farthest, w(x, y, z));
        if (!(farthest >= double(minEyeDepth))) continue;
        drawPlaced(patch, d.level, d.count, boundIndices);
        total += d.count;
    }
    setDrawingState(false);
    return total;
}

uint32_t Terrain::levelAt(float distance, float lodFactor, uint32_t lastLevel) {
    const float scaled = distance * lodFactor;
    return scaled >= float(lastLevel) ? lastLevel : uint32_t(scaled);
}

int32_t Terrain::draw(const Vec3& position, float viewDistance, float lodFactor, const Mat4* frustum) {
    indicesInRange = 0;
    if (indexArrays.count == 0) return 0;
    setDrawingState(true);

    const Range r = range(position, viewDistance);
    int32_t total = 0;
    const uint32_t lastLevel = indexArrays.count - 1;
    // First what is drawn and which of it is new, in the order it is drawn.
    drawn.clear();
    fresh.clear();
    for (int32_t z = r.z0; z <= r.z1; z++)
        for (int32_t x = r.x0; x <= r.x1; x++) {
            float dist = patchDistance(x, z, position);
            if (!(dist < viewDistance)) continue;

            TerrainPatch* patch = nullptr;
            for (uint32_t i = 0; i < patches.count; i++)
                if (patches[i]->x == x && patches[i]->z == z) {
                    patch = patches[i];
                    break;
                }
            const uint32_t level = levelAt(dist, lodFactor, lastLevel);
            int32_t count = indexCount(levelSize(gridSize, int32_t(level)));
            indicesInRange += count;
            if (frustum) {
                // The patch's square, a little wider for rounding, at its heights once built.
                const float margin = patchSize * 0.01f;
                const double ox = double(originX) * ORIGIN_STEP, oz = double(originZ) * ORIGIN_STEP;
                float px0 = float((double(x) - 0.5) * patchSize - ox) - margin;
                float px1 = float((double(x) + 0.5) * patchSize - ox) + margin;
                float pz0 = float((double(z) - 0.5) * patchSize - oz) - margin;
                float pz1 = float((double(z) + 0.5) * patchSize - oz) + margin;
                float low = patch ? patch->lowest - margin : -FLT_MAX, high = patch ? patch->highest + margin : FLT_MAX;
                if (outside(*frustum, px0, px1, low, high, pz0, pz1)) continue;
            }
            const bool isNew = !patch;
            if (isNew) {
                patch = static_cast<TerrainPatch*>(malloc(sizeof(TerrainPatch)));
                patch->x = x;
                patch->z = z;
                patch->vertices = nullptr;
                patch->buffer = 0;
                patch->mapped = nullptr;
                patch->originX = originX;
                patch->originZ = originZ;
            }
            drawn.push_back({patch, count, level, dist, isNew});
        }
    // Nearest first, sorted in place (a frame allocates nothing), patches at one distance in their
    // rows' order. New patches are built in the order they are drawn.
    if (order == ORDER_NEAR_FIRST)
        for (size_t i = 1; i < drawn.size(); i++)
            for (size_t j = i; j > 0 && drawn[j].distance < drawn[j - 1].distance; j--)
                std::swap(drawn[j], drawn[j - 1]);
    for (const Drawn& d : drawn)
        if (d.isNew) fresh.push_back(d.patch);
    // The new patches are built by the pool's threads in the order they are drawn, into their
    // buffers where the driver maps them; each is uploaded and drawn as soon as it is done, while
    // the threads build the next ones.
    buildJobs.clear();
    for (TerrainPatch* patch : fresh) {
        mapPatch(patch);
        buildJobs.push_back([this, patch] { fillPatch(patch); });
    }
    if (pool && !buildJobs.empty()) pool->start(buildJobs);
    size_t built = 0;
    uint32_t submitted = 0, indicesSinceSubmission = 0;
    uint32_t boundIndices = 0;  // patches of one level share their indices: bound once for a run of them
    for (const Drawn& d : drawn) {
        TerrainPatch* patch = d.patch;
        if (built < fresh.size() && patch == fresh[built]) {
            if (pool)
                pool->waitFor(built);
            else
                buildJobs[built]();
            uploadPatch(patch);
            patchesBuilt++;
            patches.add(patch);
            built++;
        }
        drawPlaced(*patch, d.level, d.count, boundIndices);
        total += d.count;
        if (patchesPerSubmission) {
            if (++submitted % patchesPerSubmission == 0) glFlush();
        } else if (indicesPerSubmission) {
            indicesSinceSubmission += uint32_t(d.count);
            if (indicesSinceSubmission >= indicesPerSubmission) {
                glFlush();
                indicesSinceSubmission = 0;
            }
        }
    }

    setDrawingState(false);

    while (patches.count > maxPatches) {
        uint32_t farthest = 0;
        float best = 0;
        for (uint32_t i = 0; i < patches.count; i++) {
            float dx = position.x - float(patches[i]->x) * patchSize,
                  dz = position.z - float(patches[i]->z) * patchSize;
            float d = dx * dx + dz * dz;
            if (d > best) {
                best = d;
                farthest = i;
            }
        }
        // What was drawn is drawn again after the sky (redrawFar): an evicted patch leaves that too.
        const TerrainPatch* evicted = patches[farthest];
        drawn.erase(
            std::remove_if(drawn.begin(), drawn.end(), [evicted](const Drawn& d) { return d.patch == evicted; }),
            drawn.end());
        destroyPatch(patches[farthest], true);
        patches.removeUnordered(farthest);
    }
    return total;
}
