#include "terrain/BuildPool.h"
#include "terrain/Noise.h"
#include "terrain/Terrain.h"
#include "tests/support/GLContext.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <malloc.h>
#include <memory>
#include <set>
#include <vector>

namespace {

float wavy(float x, float z) {
    return 40 * std::sin(x * 0.01f) + 25 * std::cos(z * 0.013f) + 3 * std::sin(x * z * 1e-5f);
}

// Without a context: patches live in client memory and nothing calls OpenGL.
Terrain* memoryTerrain(int grid, uint32_t maxPatches = 140) {
    // Both flags must be cleared before the constructor runs, and they stay cleared for whatever
    // follows until extensions are loaded again.
    gl::GL_ARB_vertex_buffer_object = false;
    gl::GL_ATI_vertex_array_object = false;
    return new Terrain(wavy, 1024.0f, grid, 4, maxPatches);
}

TEST(TerrainMesh, GridSizesAndLevels) {
    EXPECT_EQ(Terrain::roundGridSize(128), 129);
    EXPECT_EQ(Terrain::roundGridSize(192), 257);
    EXPECT_EQ(Terrain::roundGridSize(160), 129);
    for (auto [grid, levels] : {std::pair{9, 1}, {17, 2}, {128, 5}}) {
        Terrain* t = memoryTerrain(grid);
        EXPECT_EQ(t->levelCount(), levels) << grid;
        delete t;
    }
    const int counts[] = {33152, 8384, 2144, 560, 152};
    for (int level = 0; level < 5; level++)
        EXPECT_EQ(Terrain::indexCount(Terrain::levelSize(129, level)), counts[level]);
}

TEST(TerrainMesh, VertexOrderIsAPermutation) {
    for (int n : {17, 129}) {
        // In range and never repeated over n * n inputs means that every slot is used exactly
        // once, so no vertex is lost or overwritten.
        std::vector<bool> seen(size_t(n * n));
        for (int a = 0; a < n * n; a++) {
            uint32_t i = Terrain::vertexIndex(uint32_t(a), n);
            ASSERT_LT(i, uint32_t(n * n));
            ASSERT_FALSE(seen[i]) << n << ": " << a;
            seen[i] = true;
        }
    }
    EXPECT_EQ(Terrain::vertexIndex(129 * 128 + 5, 129), 128u * 129 + 5);  // last row
    // In plain row order this vertex would be 515; it is stored at 16387, because the last column
    // is kept apart from the rows.
    EXPECT_EQ(Terrain::vertexIndex(3 * 129 + 128, 129), 128u * 128 + 3);  // last column
}

TEST(TerrainMesh, StripStartsAndTurns) {
    for (int level = 0; level < 5; level++) {
        // Level vertices are d full-grid steps apart, so level 2 uses every fourth row and column
        // of the same 129 by 129 vertices.
        int m = Terrain::levelSize(129, level), d = 1 << level;
        uint32_t* indices = Terrain::makeIndices(129, level);
        EXPECT_EQ(indices[0], Terrain::vertexIndex(0, 129));
        EXPECT_EQ(indices[1], Terrain::vertexIndex(uint32_t(d * 129), 129));
        EXPECT_EQ(indices[2], Terrain::vertexIndex(uint32_t(d), 129));
        // Each row pair ends on a repeated vertex where the next pair begins: a degenerate turn.
        for (int pair = 0; pair + 1 < m - 1; pair++) {
            // The last index of this pair's run of 2m + 1. For m = 129 the first pair ends at 258,
            // and indices 257, 258 and 259 all name one vertex.
            int end = (pair + 1) * (2 * m + 1) - 1;
            EXPECT_EQ(indices[end], indices[end - 1]);
            EXPECT_EQ(indices[end + 1], indices[end]);
        }
        for (int i = 0; i < Terrain::indexCount(m); i++) ASSERT_LT(indices[i], 129u * 129u);
        free(indices);
    }
}

TEST(TerrainMesh, DistancesAndLevelsFromTheStartCamera) {
    Terrain* t = memoryTerrain(128);
    Vec3 camera = {0, 100, 0};
    EXPECT_EQ(t->patchDistance(0, 0, camera), 0.0f);
    EXPECT_EQ(t->patchDistance(4, 0, camera), 3584.0f);
    EXPECT_EQ(Terrain::levelAt(t->patchDistance(4, 0, camera), 0.0013f, 4), 4u) << "the next patch but three";
    EXPECT_GT(t->patchDistance(4, 3, camera), 4000.0f);
    EXPECT_NEAR(t->patchDistance(4, 3, camera), 4404.4f, 0.1f);
    EXPECT_EQ(t->patchDistance(0, 0, {511, 5000, -512}), 0.0f);  // on the border, at any height
    delete t;
}

// The level a patch is drawn at, by its distance: one level more every 1 / lodFactor units (769.2
// at the program's 0.0013), never beyond the coarsest.
TEST(TerrainMesh, TheLevelOfDetailGrowsWithTheDistanceUpToTheCoarsest) {
    const struct {
        float distance, lodFactor;
        uint32_t lastLevel, level;
    } cases[] = {
        {0, 0.0013f, 4, 0},    {769, 0.0013f, 4, 0},  {770, 0.0013f, 4, 1},  {1538, 0.0013f, 4, 1},
        {1539, 0.0013f, 4, 2}, {3584, 0.0013f, 4, 4}, {3999, 0.0013f, 4, 4}, {100000, 0.0013f, 4, 4},
        {3000, 0.0013f, 2, 2}, {5000, 0.0013f, 0, 0}, {500, 0.004f, 4, 2},   {500, 0, 4, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Terrain::levelAt(c.distance, c.lodFactor, c.lastLevel), c.level)
            << c.distance << " at " << c.lodFactor << ", levels to " << c.lastLevel;
}

TEST(TerrainMesh, NeighboursShareTheirEdges) {
    // To the bit, also far from the origin and at the program's own grid: a seam that differed
    // by a rounding would let the sky through between two patches.
    for (int grid : {16, 128}) {
        Terrain* far = memoryTerrain(grid);
        const int m = far->gridSize;
        for (int32_t x0 : {0, -3, 7, 1000}) {
            SCOPED_TRACE("grid " + std::to_string(grid) + ", patch " + std::to_string(x0));
            TerrainPatch a = {nullptr, x0, -x0, 0, 0, 0, nullptr, 0, 0},
                         right = {nullptr, x0 + 1, -x0, 0, 0, 0, nullptr, 0, 0},
                         below = {nullptr, x0, 1 - x0, 0, 0, 0, nullptr, 0, 0};
            far->buildPatch(&a);
            far->buildPatch(&right);
            far->buildPatch(&below);
            int differing = 0;
            for (int i = 0; i < m; i++) {
                const TerrainVertex &e = a.vertices[Terrain::vertexIndex(uint32_t(i * m + m - 1), m)],
                                    &f = right.vertices[Terrain::vertexIndex(uint32_t(i * m), m)];
                const TerrainVertex &g = a.vertices[Terrain::vertexIndex(uint32_t((m - 1) * m + i), m)],
                                    &h = below.vertices[Terrain::vertexIndex(uint32_t(i), m)];
                differing += memcmp(e.position, f.position, 12) != 0 || memcmp(e.normal, f.normal, 12) != 0;
                differing += memcmp(g.position, h.position, 12) != 0 || memcmp(g.normal, h.normal, 12) != 0;
            }
            EXPECT_EQ(differing, 0);
            free(a.vertices);
            free(right.vertices);
            free(below.vertices);
        }
        delete far;
    }

    Terrain* t = memoryTerrain(16);
    const int n = t->gridSize;
    TerrainPatch a = {nullptr, 0, 0, 0, 0, 0, nullptr, 0, 0}, right = {nullptr, 1, 0, 0, 0, 0, nullptr, 0, 0},
                 below = {nullptr, 0, 1, 0, 0, 0, nullptr, 0, 0};
    t->buildPatch(&a);
    t->buildPatch(&right);
    t->buildPatch(&below);
    auto at = [&](const TerrainPatch& p, int j, int k) {
        return p.vertices[Terrain::vertexIndex(uint32_t(j * n + k), n)];
    };
    TerrainVertex corner = at(a, 0, 0);
    EXPECT_EQ(corner.position[0], -512.0f);
    EXPECT_EQ(corner.position[1], wavy(-512, -512));
    EXPECT_EQ(corner.texCoord[0], 0.0f);
    EXPECT_EQ(at(a, n - 1, n - 1).texCoord[1], 4.0f);
    float length = std::sqrt(corner.normal[0] * corner.normal[0] + corner.normal[1] * corner.normal[1] +
                             corner.normal[2] * corner.normal[2]);
    EXPECT_NEAR(length, 1.0f, 0.003f);
    free(a.vertices);
    free(right.vertices);
    free(below.vertices);
    delete t;
}

// Positions are drawn from an origin near the camera: the world's own near the start, so that
// nothing there changes, and one a grid step near the camera once it has gone far, so that at ten
// million units the vertices and the camera keep the precision they have near the start.
TEST(TerrainMesh, FarPatchesAreDrawnFromAnOriginNearTheCamera) {
    std::unique_ptr<Terrain> t(memoryTerrain(16));
    const Vec3 near = {120000.5f, 100.25f, -3000.75f};
    t->followCamera(near);
    EXPECT_EQ(t->originX, 0);
    EXPECT_EQ(t->originZ, 0);
    const Vec3 same = t->relativeTo(near);
    EXPECT_EQ(memcmp(&same, &near, sizeof near), 0);

    const struct {
        Vec3 camera;
        int32_t originX, originZ;
    } flight[] = {
        {{131000, 0, 0}, 0, 0},            // within reach of 0
        {{140000, 0, -1e7f}, 2, -153},     // far on one axis: both move to the camera's step
        {{180000, 0, -9990000}, 2, -153},  // within reach of that
        {{1e7f, 0, 1e7f}, 153, 153},      {{-1e7f, 0, 1e7f}, -153, 153},
    };
    for (const auto& f : flight) {
        t->followCamera(f.camera);
        EXPECT_EQ(t->originX, f.originX) << f.camera.x << "," << f.camera.z;
        EXPECT_EQ(t->originZ, f.originZ) << f.camera.x << "," << f.camera.z;
        const Vec3 r = t->relativeTo(f.camera);
        EXPECT_LE(std::fabs(r.x), Terrain::ORIGIN_REACH);
        EXPECT_LE(std::fabs(r.z), Terrain::ORIGIN_REACH);
    }
    // A patch there holds its positions from its origin, exactly (the world's are multiples of
    // the vertex step, exact in double).
    TerrainPatch p = {nullptr, -9766, 9766, 0, 0, 0, nullptr, t->originX, t->originZ};
    t->buildPatch(&p);
    const int n = t->gridSize;
    const float step = 1024.0f / float(n - 1);
    for (int j : {0, n - 1})
        for (int k : {0, 7, n - 1}) {
            const TerrainVertex& v = p.vertices[Terrain::vertexIndex(uint32_t(j * n + k), n)];
            EXPECT_EQ(double(v.position[0]), (-9766 - 0.5) * 1024 + k * double(step) + 153 * Terrain::ORIGIN_STEP);
            EXPECT_EQ(double(v.position[2]), (9766 - 0.5) * 1024 + j * double(step) - 153 * Terrain::ORIGIN_STEP);
            EXPECT_EQ(v.position[1],
                      wavy(float(-9766.5 * 1024 + k * double(step)), float(9765.5 * 1024 + j * double(step))));
        }
    free(p.vertices);
}

TEST(TerrainMesh, FlatGroundHasUpwardNormals) {
    gl::GL_ARB_vertex_buffer_object = gl::GL_ATI_vertex_array_object = false;
    Terrain t([](float, float) { return 7.0f; }, 1024.0f, 128, 4, 10);
    TerrainPatch p = {nullptr, 3, -2, 0, 0, 0, nullptr, 0, 0};
    t.buildPatch(&p);
    EXPECT_EQ(p.vertices[0].normal[0], 0.0f);
    EXPECT_NEAR(p.vertices[0].normal[1], 1.0f, 0.002f);  // ny = 64 before normalising
    free(p.vertices);
}

// On a plane rising towards +x and +z the normals lean back against the slope, towards -x and -z;
// with 8-unit steps the filtered normal is the plane's own: (-a, 1, -b) normalised.
TEST(TerrainMesh, SlopedGroundLeansItsNormalsAgainstTheSlope) {
    gl::GL_ARB_vertex_buffer_object = gl::GL_ATI_vertex_array_object = false;
    Terrain t([](float x, float z) { return 0.5f * x + 0.25f * z; }, 1024.0f, 128, 4, 10);
    TerrainPatch p = {nullptr, 1, 2, 0, 0, 0, nullptr, 0, 0};
    t.buildPatch(&p);
    const float length = std::sqrt(0.5f * 0.5f + 1 + 0.25f * 0.25f);
    for (int i : {0, 777, 129 * 129 - 1}) {
        EXPECT_NEAR(p.vertices[i].normal[0], -0.5f / length, 0.003f) << i;
        EXPECT_NEAR(p.vertices[i].normal[1], 1.0f / length, 0.003f) << i;
        EXPECT_NEAR(p.vertices[i].normal[2], -0.25f / length, 0.003f) << i;
    }
    free(p.vertices);
}

// The expected submission of one draw, from the distances alone.
int32_t expectedIndices(const Terrain& t, const Vec3& camera) {
    int32_t total = 0;
    for (int z = -6; z <= 6; z++)
        for (int x = -6; x <= 6; x++) {
            float d = t.patchDistance(x + int(std::floor(camera.x / 1024 + 0.5f)),
                                      z + int(std::floor(camera.z / 1024 + 0.5f)), camera);
            if (!(d < 4000.0f)) continue;
            const uint32_t level = Terrain::levelAt(d, 0.0013f, uint32_t(t.levelCount() - 1));
            total += Terrain::indexCount(Terrain::levelSize(t.gridSize, int(level)));
        }
    return total;
}

class TerrainGL : public ::testing::Test {
protected:
    GLContext context;
    void SetUp() override {
        REQUIRE_GL(context, 320, 240);
        initNoise();
    }
    // The extension flags a test turned off come back; without a display there is no context.
    void TearDown() override {
        if (context.window) context.load();
    }
    void expectCleanState() {
        EXPECT_FALSE(glIsEnabled(GL_CULL_FACE));
        EXPECT_FALSE(glIsEnabled(GL_VERTEX_ARRAY));
        EXPECT_FALSE(glIsEnabled(GL_NORMAL_ARRAY));
        EXPECT_FALSE(glIsEnabled(GL_TEXTURE_COORD_ARRAY));
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    }
    // A cleared 320 x 240 picture and the camera at `camera`, turned by `angles` (degrees: tilt,
    // turn, roll), from the terrain's drawing origin, which follows the camera as the scene's does.
    static void lookFrom(Terrain& terrain, const Vec3& camera, const float angles[3]) {
        terrain.followCamera(camera);
        const Vec3 eye = terrain.relativeTo(camera);
        glClearColor(0.2f, 0.3f, 0.7f, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glFrustum(-1, 1, -0.75, 0.75, 1, 4000);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        glRotatef(angles[2], 0, 0, 1);
        glRotatef(angles[0], 1, 0, 0);
        glRotatef(angles[1], 0, 1, 0);
        glTranslatef(-eye.x, -eye.y, -eye.z);
    }
    // The terrain from `camera`, lit, at 320 x 240, as RGB rows.
    static std::vector<uint8_t> picture(Terrain& terrain, const Vec3& camera) {
        const float angles[3] = {20, 57, 0};
        lookFrom(terrain, camera, angles);
        glEnable(GL_DEPTH_TEST);
        glDepthFunc(GL_LEQUAL);
        glEnable(GL_LIGHTING);
        glEnable(GL_LIGHT0);
        int32_t indices = terrain.draw(camera, 4000.0f, 0.0013f);
        glDisable(GL_LIGHTING);
        std::vector<uint8_t> pixels(320 * 240 * 3);
        glReadPixels(0, 0, 320, 240, GL_RGB, GL_UNSIGNED_BYTE, pixels.data());
        EXPECT_GT(indices, 0);
        return pixels;
    }
};

TEST_F(TerrainGL, EveryStoragePathDrawsTheSameIndices) {
    for (Terrain::Storage storage :
         {Terrain::STORAGE_BUFFER_OBJECTS, Terrain::STORAGE_ATI_OBJECTS, Terrain::STORAGE_CLIENT_MEMORY}) {
        context.load();
        if (storage == Terrain::STORAGE_ATI_OBJECTS && !gl::GL_ATI_vertex_array_object) continue;  // not on Mesa
        if (storage != Terrain::STORAGE_BUFFER_OBJECTS) gl::GL_ARB_vertex_buffer_object = false;
        if (storage == Terrain::STORAGE_CLIENT_MEMORY) gl::GL_ATI_vertex_array_object = false;
        Terrain terrain(terrainHeight, 1024.0f, 128, 4, 140);
        ASSERT_EQ(terrain.storage, storage);
        terrain.warmUp();  // on every path: its patches go, and nothing of its state stays
        expectCleanState();
        EXPECT_EQ(terrain.patches.count, 0u);
        Vec3 camera = {0, 100, 0};
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        EXPECT_EQ(terrain.draw(camera, 4000.0f, 0.0013f), expectedIndices(terrain, camera));
        expectCleanState();
        EXPECT_EQ(terrain.patches.count, terrain.patchesBuilt);
        uint32_t built = terrain.patchesBuilt;
        terrain.draw(camera, 4000.0f, 0.0013f);
        EXPECT_EQ(terrain.patchesBuilt, built) << "a second look builds nothing";
    }
}

// Patches built on the pool's threads into mapped buffers, from the grid heights, after a warm-up,
// draw the picture the render thread alone draws from point heights in client memory: at the
// start and after a jump.
TEST_F(TerrainGL, ThreadsMappedBuffersAndGridHeightsDrawTheSamePicture) {
    const Vec3 start = {0, 100, 0}, jump = {40000, 300, -25000};
    gl::GL_ARB_vertex_buffer_object = false;
    gl::GL_ATI_vertex_array_object = false;
    Terrain plain(terrainHeight, 1024.0f, 128, 4, 140);
    ASSERT_EQ(plain.storage, Terrain::STORAGE_CLIENT_MEMORY);
    std::vector<uint8_t> expectedStart = picture(plain, start), expectedJump = picture(plain, jump);
    context.load();

    BuildPool pool(3);
    Terrain threaded(terrainHeight, 1024.0f, 128, 4, 140);
    threaded.heightGrid = terrainHeights;
    threaded.pool = &pool;
    ASSERT_EQ(threaded.storage, Terrain::STORAGE_BUFFER_OBJECTS);
    threaded.reserveBuffers(threaded.patchesInRange(start, 4000.0f) + 5);  // five left over at the end
    threaded.warmUp();
    EXPECT_EQ(threaded.patchesBuilt, 0u) << "the warm-up builds no patch";
    expectCleanState();
    EXPECT_TRUE(picture(threaded, start) == expectedStart) << "at the start";
    EXPECT_TRUE(picture(threaded, jump) == expectedJump) << "after the jump";
    EXPECT_EQ(threaded.patchesBuilt, plain.patchesBuilt);
    expectCleanState();
}

// Nearest first, handed over by indices: every patch of the rows' order, each once, by distance
// (patches at one distance in the rows' order), and the same picture. Only where two patches'
// surfaces meet at one depth can the other order pick the other's colour: the flight's views
// show one such pixel in seven million, by one level.
TEST_F(TerrainGL, NearestFirstDrawsTheRowsPictureInItsOwnOrder) {
    const Vec3 cameras[] = {{0, 100, 0}, {40000, 300, -25000}, {-2215, 40, 888}};
    for (const Vec3& camera : cameras) {
        SCOPED_TRACE(std::to_string(camera.x) + "," + std::to_string(camera.z));
        Terrain rows(terrainHeight, 1024.0f, 128, 4, 140), near(terrainHeight, 1024.0f, 128, 4, 140);
        rows.order = Terrain::ORDER_ROWS;
        near.indicesPerSubmission = 20000;
        const std::vector<uint8_t> expected = picture(rows, camera), obtained = picture(near, camera);
        std::vector<std::pair<int32_t, int32_t>> inRows, nearFirst;
        for (const Terrain::Drawn& d : rows.lastDrawn()) inRows.push_back({d.patch->z, d.patch->x});
        const std::vector<Terrain::Drawn>& order = near.lastDrawn();
        for (size_t i = 0; i < order.size(); i++) {
            nearFirst.push_back({order[i].patch->z, order[i].patch->x});
            if (i == 0) continue;
            ASSERT_LE(order[i - 1].distance, order[i].distance) << i;
            if (order[i - 1].distance == order[i].distance) {
                ASSERT_LT(nearFirst[i - 1], nearFirst[i]) << i;
            }
        }
        std::sort(nearFirst.begin(), nearFirst.end());
        EXPECT_EQ(nearFirst, inRows);  // the rows' order is sorted by row, then column
        int differing = 0, most = 0;
        for (size_t i = 0; i < expected.size(); i++) {
            const int d = std::abs(int(expected[i]) - int(obtained[i]));
            differing += d != 0;
            most = std::max(most, d);
        }
        EXPECT_LE(differing, 3);
        EXPECT_LE(most, 2);
        expectCleanState();
    }
}

// The sky drawn after the land, where the depth buffer still holds the far plane's value, with
// the far patches drawn again at that depth, gives the picture of the sky drawn first, to the
// pixel: from many views, low in valleys and high up, looking up and down, rolled. Without the
// patches drawn again the land whose depth rounds to the far plane's would show the sky.
TEST_F(TerrainGL, TheSkyDrawnLastShowsWhereTheSkyDrawnFirstShows) {
    GLint depthBits = 0;
    glGetIntegerv(GL_DEPTH_BITS, &depthBits);
    const float farLand = Terrain::farPlaneDepth(1, 4000, depthBits);
    auto sky = [] {  // a gradient over the whole picture, in front of the camera
        glMatrixMode(GL_MODELVIEW);
        glPushMatrix();
        glLoadIdentity();
        glBegin(GL_QUADS);
        glColor3f(0.9f, 0.2f, 0.1f), glVertex3f(-10, -10, -5);
        glColor3f(0.1f, 0.9f, 0.3f), glVertex3f(10, -10, -5);
        glColor3f(0.8f, 0.8f, 0.9f), glVertex3f(10, 10, -5);
        glColor3f(0.2f, 0.3f, 0.9f), glVertex3f(-10, 10, -5);
        glEnd();
        glColor3f(1, 1, 1);
        glPopMatrix();
    };
    enum Way { SKY_FIRST, SKY_LAST, SKY_LAST_ALONE };
    auto draw = [&](Terrain& terrain, const Vec3& camera, const float angles[3], Way way) {
        lookFrom(terrain, camera, angles);
        glDepthFunc(GL_LEQUAL);
        if (way == SKY_FIRST) sky();
        glEnable(GL_DEPTH_TEST);
        glEnable(GL_LIGHTING);
        glEnable(GL_LIGHT0);
        terrain.draw(camera, 4000.0f, 0.0013f);
        glDisable(GL_LIGHTING);
        if (way != SKY_FIRST) {
            glDepthMask(GL_FALSE);
            glDepthRange(1, 1);
            sky();
            if (way == SKY_LAST) {
                Mat4 projection, modelView;
                glGetFloatv(GL_PROJECTION_MATRIX, projection.m);
                glGetFloatv(GL_MODELVIEW_MATRIX, modelView.m);
                glEnable(GL_LIGHTING);
                glDepthFunc(GL_EQUAL);
                terrain.redrawFar(projection * modelView, farLand);
                glDisable(GL_LIGHTING);
                glDepthFunc(GL_LEQUAL);
            }
            glDepthRange(0, 1);
            glDepthMask(GL_TRUE);
        }
        glDisable(GL_DEPTH_TEST);
        std::vector<uint8_t> pixels(320 * 240 * 3);
        glReadPixels(0, 0, 320, 240, GL_RGB, GL_UNSIGNED_BYTE, pixels.data());
        return pixels;
    };
    Terrain terrain(terrainHeight, 1024.0f, 128, 4, 140);
    uint32_t seed = 43;
    auto random = [&seed](float low, float high) {
        seed = seed * 1664525u + 1013904223u;
        return low + (high - low) * float(seed >> 8) / float(1 << 24);
    };
    int views = 0, restored = 0;
    for (int i = 0; i < 40; i++) {
        // Near the ground (a valley or a slope: a little above it) or well above it.
        const float x = random(-20000, 20000), z = random(-20000, 20000);
        const float y = terrainHeight(x, z) + (i % 2 ? random(2, 30) : random(100, 900));
        const float angles[3] = {random(-60, 80), random(0, 360), i % 3 ? random(-40, 40) : 0.0f};
        SCOPED_TRACE("view " + std::to_string(i));
        const std::vector<uint8_t> expected = draw(terrain, {x, y, z}, angles, SKY_FIRST);
        const std::vector<uint8_t> obtained = draw(terrain, {x, y, z}, angles, SKY_LAST);
        const std::vector<uint8_t> alone = draw(terrain, {x, y, z}, angles, SKY_LAST_ALONE);
        views++;
        ASSERT_TRUE(obtained == expected);
        restored += alone != expected;
        expectCleanState();
    }
    EXPECT_EQ(views, 40);
    EXPECT_GT(restored, 0) << "no view had land at the far plane's depth: the redraw went untested";
}

// Ten million units out, the camera crosses the point where the drawing origin moves: the patches
// built before, drawn moved by the origin's two steps, show what patches built after it show,
// but for the edges a float's rounding moves by a pixel.
TEST_F(TerrainGL, PatchesBuiltBeforeTheOriginMovedDrawWhereTheNewOnesDo) {
    const double origin = 153 * Terrain::ORIGIN_STEP;
    const Vec3 before = {float(origin + 131000), 300, 1e7f}, after = {float(origin + 131200), 300, 1e7f};
    Terrain flown(terrainHeight, 1024.0f, 128, 4, 140), fresh(terrainHeight, 1024.0f, 128, 4, 140);
    flown.followCamera({float(origin), 300, 1e7f});  // from the grid point 153 steps east
    picture(flown, before);
    ASSERT_EQ(flown.originX, 153);
    const uint32_t built = flown.patchesBuilt;
    const std::vector<uint8_t> obtained = picture(flown, after), expected = picture(fresh, after);
    ASSERT_EQ(flown.originX, 155);
    EXPECT_LT(flown.patchesBuilt - built, built / 4) << "most patches are those built before";
    int differing = 0;
    for (size_t i = 0; i < expected.size(); i++) differing += std::abs(int(expected[i]) - int(obtained[i])) > 8;
    EXPECT_LT(differing, int(expected.size() / 200));
    expectCleanState();
}

TEST_F(TerrainGL, CacheEvictsTheFarthestAfterDrawing) {
    Terrain terrain(terrainHeight, 1024.0f, 16, 4, 10);
    Vec3 camera = {100, 100, -300};
    int32_t drawn = terrain.draw(camera, 4000.0f, 0.0013f);
    EXPECT_EQ(drawn, expectedIndices(terrain, camera));
    ASSERT_EQ(terrain.patches.count, 10u);
    EXPECT_GT(terrain.patchesBuilt, 10u);
    std::vector<float> kept, all;
    for (uint32_t i = 0; i < terrain.patches.count; i++) {
        float dx = camera.x - terrain.patches[i]->x * 1024.0f, dz = camera.z - terrain.patches[i]->z * 1024.0f;
        kept.push_back(dx * dx + dz * dz);
    }
    for (int z = -4; z <= 4; z++)
        for (int x = -4; x <= 4; x++)
            if (terrain.patchDistance(x, z, camera) < 4000.0f) {
                float dx = camera.x - x * 1024.0f, dz = camera.z - z * 1024.0f;
                all.push_back(dx * dx + dz * dz);
            }
    std::sort(kept.begin(), kept.end());
    std::sort(all.begin(), all.end());
    all.resize(10);
    EXPECT_EQ(kept, all) << "the ten nearest stay";
    // What is left to draw again is what is still cached, and drawing it again is safe.
    for (const Terrain::Drawn& d : terrain.lastDrawn()) {
        bool cached = false;
        for (uint32_t i = 0; i < terrain.patches.count; i++) cached = cached || terrain.patches[i] == d.patch;
        EXPECT_TRUE(cached);
    }
    Mat4 clip;
    clip.setRotation(0, 0, 0);
    EXPECT_GT(terrain.redrawFar(clip, -1e9f), 0);
    expectCleanState();

    // Far away, past the lattice offset, and nowhere at all: drawn or skipped, never a crash.
    for (Vec3 far : {Vec3{1e6f, 50, -1e6f}, Vec3{-3e5f, 0, -2.5e5f}, Vec3{NAN, 0, 0}, Vec3{INFINITY, 0, 0}}) {
        terrain.draw(far, 4000.0f, 0.0013f);
        EXPECT_LE(terrain.patches.count, 10u);
    }
    expectCleanState();
}

TEST_F(TerrainGL, ALongFlightEvictsManyTimesOverWithoutGrowing) {
    Terrain terrain(terrainHeight, 1024.0f, 16, 4, 30);
    size_t heapAfterFirstRound = 0;
    for (int step = 0; step < 240; step++) {  // 120 patches east: the cache of 30 turns over many times
        terrain.draw({float(step) * 512, 100, float(step % 7) * 300}, 4000.0f, 0.0013f);
        ASSERT_LE(terrain.patches.count, 30u);
        // Taken after 20 patches of flight, when the cache has long been full and evicting, so
        // that its first filling does not count as growth.
        if (step == 40) heapAfterFirstRound = mallinfo2().uordblks;
    }
    EXPECT_GT(terrain.patchesBuilt, 300u);
    size_t heap = mallinfo2().uordblks;
    if (heapAfterFirstRound > 0) {  // the sanitizers' allocator keeps no such figure
        // Two mebibytes of slack cover ordinary variation; patches that were evicted but not freed
        // would add up over the remaining 199 steps.
        EXPECT_LT(heap, heapAfterFirstRound + (2u << 20)) << "the heap grows with the flight";
    }
    expectCleanState();
}

}  // namespace

namespace {

// Every job runs once, batch after batch, however the threads share them; a job waited for has
// run when the wait returns, and a batch left running is finished by the next one or at the end.
TEST(BuildPool, RunsEveryJobOnceInEachBatch) {
    auto counting = [](std::vector<int>& ran, const std::vector<int>* before = nullptr) {
        std::vector<std::function<void()>> jobs;
        for (size_t i = 0; i < ran.size(); i++)
            jobs.push_back([&ran, before, i] { ran[i] += before ? (*before)[i] : 1; });
        return jobs;
    };
    for (int threads : {0, 1, 3}) {
        auto pool = std::make_unique<BuildPool>(threads);
        for (int batch = 0; batch < 50; batch++) {
            std::vector<int> ran(37, 0);
            if (batch % 2) {
                pool->run(counting(ran));
            } else {
                pool->start(counting(ran));
                for (size_t i = 0; i < ran.size(); i += 5) {
                    pool->waitFor(i);
                    ASSERT_EQ(ran[i], 1) << threads << " threads, batch " << batch << ", job " << i;
                }
                pool->finish();
            }
            EXPECT_EQ(std::count(ran.begin(), ran.end(), 1), 37) << threads << " threads, batch " << batch;
        }
        pool->run({});
        pool->waitFor(0);  // no batch: nothing to wait for
        std::vector<int> first(20, 0), second(20, 0);
        pool->start(counting(first));
        pool->waitFor(first.size());            // past the end: nothing to wait for
        pool->start(counting(second, &first));  // the first batch is finished before the second starts
        pool.reset();                           // and the second at the end
        EXPECT_EQ(std::count(second.begin(), second.end(), 1), 20) << threads << " threads";
    }
}

// A patch computed on a pool's thread is the patch computed on this one, to the bit.
TEST(BuildPool, PatchesBuiltOnThreadsAreTheSame) {
    initNoise();
    Terrain terrain(terrainHeight, 1024.0f, 128, 4, 140);
    BuildPool pool(3);
    std::vector<TerrainPatch> here(6), there(6);
    std::vector<std::function<void()>> jobs;
    for (int i = 0; i < 6; i++) {
        here[size_t(i)] = there[size_t(i)] = {nullptr, i - 3, 2 * i, 0, 0, 0, nullptr, 0, 0};
        terrain.computePatch(&here[size_t(i)]);
        jobs.push_back([&terrain, &there, i] { terrain.computePatch(&there[size_t(i)]); });
    }
    pool.run(jobs);
    for (int i = 0; i < 6; i++) {
        EXPECT_EQ(memcmp(here[size_t(i)].vertices, there[size_t(i)].vertices, sizeof(TerrainVertex) * 128 * 128), 0);
        EXPECT_EQ(here[size_t(i)].lowest, there[size_t(i)].lowest);
        free(here[size_t(i)].vertices);
        free(there[size_t(i)].vertices);
    }
}

}  // namespace
