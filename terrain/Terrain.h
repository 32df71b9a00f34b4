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
// memory, by what the context offers. With a pool, a draw's new patches are computed on its
// threads, into mapped buffers, while this thread draws the ones before them. Needs a current
// OpenGL context from construction to destruction.
#pragma once

#include "base/Array.h"
#include "base/Math.h"
#include "terrain/BuildPool.h"

#include <cstdint>
#include <functional>
#include <vector>

struct TerrainVertex {
    float position[3];
    float normal[3];
    float texCoord[2];
};
static_assert(sizeof(TerrainVertex) == 32, "the vertex arrays use a stride of 32");

struct TerrainPatch {
    TerrainVertex* vertices;  // gridSize^2 in patch order where client memory draws them; else null once uploaded
    int32_t x, z;
    uint32_t buffer;           // vertex buffer object or ATI object buffer; 0 in client memory
    float lowest, highest;     // its vertices' heights, for culling
    void* mapped;              // the buffer's memory while the build threads fill it
    int32_t originX, originZ;  // the drawing origin its positions are relative to, in ORIGIN_STEPs
};

class Terrain {
public:
    using HeightFunction = float (*)(float x, float z);
    // The heights at xs[c], zs[r] into out[r * columns + c], as the height function gives them.
    using HeightGridFunction = void (*)(const float* xs, int columns, const float* zs, int rows, float* out);
    enum Storage { STORAGE_BUFFER_OBJECTS, STORAGE_ATI_OBJECTS, STORAGE_CLIENT_MEMORY };

    Terrain(HeightFunction heightFunc, float patchSize, int32_t gridSize, int32_t texRepeat, uint32_t maxPatches);
    ~Terrain();
    Terrain(const Terrain&) = delete;
    Terrain& operator=(const Terrain&) = delete;

    // Vertices and the camera's matrix are float, whose spacing is a whole unit at ten million:
    // positions are kept and drawn relative to an origin near the camera, on a grid of
    // ORIGIN_STEP. It is 0 until the camera is ORIGIN_REACH from it (there the arithmetic is what
    // it always was), and moves to the camera's grid point once it is that far from it.
    static constexpr double ORIGIN_STEP = 65536.0, ORIGIN_REACH = 131072.0;
    int32_t originX = 0, originZ = 0;  // in ORIGIN_STEPs
    // Moves the origin after the camera where it has gone too far; call before the frame's
    // matrices are made, and draw with relativeTo's position.
    void followCamera(const Vec3& position);
    Vec3 relativeTo(const Vec3& position) const;  // the position from the origin
    // Draws the patches within viewDistance of the camera; returns the indices submitted. With
    // `frustum` (the projection times the camera's matrix, from the origin), patches wholly outside it are neither
    // drawn nor built; a patch not built yet is tested with every height it could have.
    int32_t draw(const Vec3& position, float viewDistance, float lodFactor, const Mat4* frustum = nullptr);
    int32_t indicesInRange = 0;  // the last draw's indices of every patch within viewDistance
    // Draws again, in the same order, the last draw's patches of which some point may lie at
    // least minEyeDepth in front of the camera (`clip` as for draw: its last row is the eye
    // depth); returns the indices submitted. What is drawn after the land where the depth buffer
    // still holds the far plane's value puts back the land's fragments there with this.
    int32_t redrawFar(const Mat4& clip, float minEyeDepth);
    // The eye depth beyond which a fragment's depth may round to the far plane's in a depth
    // buffer of `depthBits`, with a wide margin.
    static float farPlaneDepth(float zNear, float zFar, int32_t depthBits);
    // Draws strips of no area, from a few buffers, with the arrays and state `draw` uses: the
    // driver makes its programs for them on first use, and this puts that before the first frame.
    void warmUp();

    float patchDistance(int32_t x, int32_t z, const Vec3& position) const;
    // The level of detail a patch at `distance` is drawn at: distance times lodFactor, rounded
    // down, at most lastLevel (the coarsest).
    static uint32_t levelAt(float distance, float lodFactor, uint32_t lastLevel);
    // The patches within viewDistance of `position`: those its first draw builds.
    uint32_t patchesInRange(const Vec3& position, float viewDistance) const;
    int32_t levelCount() const { return int32_t(indexArrays.count); }

    static int32_t roundGridSize(int32_t request);
    static int32_t levelSize(int32_t n, int32_t level);
    static uint32_t vertexIndex(uint32_t a, int32_t n);
    static uint32_t* makeIndices(int32_t n, int32_t level);
    static int32_t indexCount(int32_t m) { return (2 * m + 1) * (m - 1); }

    void buildPatch(TerrainPatch* patch);    // computePatch, then uploadPatch
    void computePatch(TerrainPatch* patch);  // heights, normals, vertex order: no OpenGL, any thread
    void computeInto(TerrainPatch* patch, TerrainVertex* vertices) const;  // the same into given memory
    void mapPatch(TerrainPatch* patch);     // a spare buffer, else a new one, mapped where the driver can
    void fillPatch(TerrainPatch* patch);    // computePatch, and the vertices into the mapping
    void uploadPatch(TerrainPatch* patch);  // its buffer unmapped or filled, on the render thread
    // Every cached patch given up, their buffers kept for the next ones: the landscape as a new
    // flight finds it, which must build the view again.
    void forgetPatches();
    // Frees a patch and its buffer; an evicted one (keepBuffer) leaves its buffer to the next patch.
    void destroyPatch(TerrainPatch* patch, bool keepBuffer = false);
    // Makes buffers for `count` patches to come, mapped, so that the frame that first needs
    // them spends nothing on making them (Mesa's software renderer clears a new buffer's memory).
    void reserveBuffers(uint32_t count);
    BuildPool* pool = nullptr;  // builds a frame's new patches beside the drawing; null: one by one
    // Patches drawn between two submissions to the driver (glFlush), so that a driver that
    // rasterises on threads of its own starts on the frame while the rest is still submitted;
    // 0: one submission a frame, at its end.
    uint32_t patchesPerSubmission = 0;
    // Indices drawn between two submissions, where patchesPerSubmission is 0; 0: by patches.
    uint32_t indicesPerSubmission = 0;
    // The order of a frame's patches: row by row, or nearest first, so that the depth test
    // rejects what near ground hides before the driver shades it.
    enum Order { ORDER_ROWS, ORDER_NEAR_FIRST };
    Order order = ORDER_NEAR_FIRST;
    bool shortIndices = false;  // the element buffers are 16-bit (every patch's vertices fit)

    // What a draw draws and which of it is new, kept from frame to frame so that a frame
    // allocates nothing for them.
    struct Drawn {
        TerrainPatch* patch;
        int32_t count;
        uint32_t level;
        float distance;
        bool isNew;
    };
    const std::vector<Drawn>& lastDrawn() const { return drawn; }  // the last draw's patches, in order

    HeightFunction heightFunc;
    HeightGridFunction heightGrid = nullptr;  // a patch's heights at once, where there is one
    Array<TerrainPatch*> patches;
    uint32_t maxPatches;
    Array<uint32_t*> indexArrays;
    Array<uint32_t> indexBuffers;
    float patchSize;
    int32_t gridSize;
    int32_t texRepeat;
    Storage storage;
    std::vector<uint32_t> vertexOrder;  // vertexIndex of each grid position, row by row
    uint32_t patchesBuilt = 0;          // patches built since construction, for tests and measurements

private:
    std::vector<Drawn> drawn;
    std::vector<TerrainPatch*> fresh;
    std::vector<std::function<void()>> buildJobs;  // fresh's, handed to the pool and back
    struct SpareBuffer {
        uint32_t name;
        void* memory;  // mapped
    };
    std::vector<SpareBuffer> spareBuffers;
    std::vector<uint32_t> freeBuffers;  // evicted patches' buffers, unmapped, for the next ones
    bool makeMappedBuffer(SpareBuffer& out);
    struct Range {
        int32_t x0, x1, z0, z1;  // the patches that may lie within a view distance
    };
    Range range(const Vec3& position, float viewDistance) const;
    void setDrawingState(bool on);  // the arrays and face culling of a draw, on or off again
    // boundIndices: the element buffer the strip before it in the same draw bound, 0 for none.
    void drawStrip(const TerrainPatch& patch, uint32_t level, int32_t count, uint32_t& boundIndices);
    // drawStrip shifted from the origin the patch was built at to the current one.
    void drawPlaced(const TerrainPatch& patch, uint32_t level, int32_t count, uint32_t& boundIndices);
};
