// Terrain: a height function turned into drawable patches around the viewer.
//
// The ground is cut into square patches of `patchSize` on a fixed grid; patch (x, z) is centred
// on (x * patchSize, z * patchSize) and holds gridSize x gridSize vertices, stored in Morton
// order so that neighbouring vertices stay close in memory. A patch is built the first time it
// comes within the view distance and kept in a cache of at most `maxPatches` (the farthest are
// evicted after each draw). Each visible patch is one indexed triangle strip at a detail level
// chosen by its distance: level L uses every 2^L-th vertex.
//
// Vertices live in vertex buffer objects, else in ATI vertex array objects, else in client
// memory, by what the context offers. Needs a current OpenGL context from construction to
// destruction.
#pragma once

#include "base/Array.h"
#include "base/Math.h"
#include "terrain/BuildPool.h"

#include <cstdint>

struct TerrainVertex {
    float position[3];
    float normal[3];
    float texCoord[2];
};
static_assert(sizeof(TerrainVertex) == 32, "the vertex arrays use a stride of 32");

struct TerrainPatch {
    TerrainVertex* vertices;  // gridSize^2 in patch order, kept also when a buffer holds a copy
    int32_t x, z;
    uint32_t buffer;  // vertex buffer object or ATI object buffer; 0 in client memory
    float lowest, highest;  // its vertices' heights, for culling
};

class Terrain {
public:
    using HeightFunction = float (*)(float x, float z);
    enum Storage { STORAGE_BUFFER_OBJECTS, STORAGE_ATI_OBJECTS, STORAGE_CLIENT_MEMORY };

    Terrain(HeightFunction heightFunc, float patchSize, int32_t gridSize, int32_t texRepeat, uint32_t maxPatches);
    ~Terrain();
    Terrain(const Terrain&) = delete;
    Terrain& operator=(const Terrain&) = delete;

    // Draws the patches within viewDistance of the camera; returns the indices submitted. With
    // `frustum` (the projection times the camera's matrix), patches wholly outside it are neither
    // drawn nor built; a patch not built yet is tested with every height it could have.
    int32_t draw(const Vec3& position, float viewDistance, float lodFactor, const Mat4* frustum = nullptr);
    int32_t indicesInRange = 0;  // the last draw's indices of every patch within viewDistance

    float patchDistance(int32_t x, int32_t z, const Vec3& position) const;
    int32_t levelCount() const { return int32_t(indexArrays.count); }

    static int32_t roundGridSize(int32_t request);
    static int32_t levelSize(int32_t n, int32_t level);
    static uint32_t vertexIndex(uint32_t a, int32_t n);
    static uint32_t* makeIndices(int32_t n, int32_t level);
    static int32_t indexCount(int32_t m) { return (2 * m + 1) * (m - 1); }

    void buildPatch(TerrainPatch* patch);    // computePatch, then uploadPatch
    void computePatch(TerrainPatch* patch);  // heights, normals, vertex order: no OpenGL, any thread
    void uploadPatch(TerrainPatch* patch);   // its buffer, on the render thread
    void destroyPatch(TerrainPatch* patch);
    BuildPool* pool = nullptr;  // builds a frame's new patches side by side; null: one by one

    HeightFunction heightFunc;
    Array<TerrainPatch*> patches;
    uint32_t maxPatches;
    Array<uint32_t*> indexArrays;
    Array<uint32_t> indexBuffers;
    float patchSize;
    int32_t gridSize;
    int32_t texRepeat;
    Storage storage;
    uint32_t patchesBuilt = 0;  // patches built since construction, for tests and measurements
};
