// The renderer against a real Mesa context: the state mirror against glGet, the calls it makes,
// uploads read back, the registry, release, and render targets.
#include "image/Image.h"
#include "render/OpenGLRenderer.h"
#include "render/RenderTarget.h"
#include "tests/support/GLContext.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// Builds an image with a repeatable pattern, so that a readback can be compared byte for byte. The
// seed moves the pattern by 71 a step, which keeps the six faces of a cube map distinct.
Image* makeImage(int w, int h, int format, bool mipMaps = false, int seed = 1) {
    Image* image = new Image;
    // Size and format are set before setData because getMipMappedSize works out the buffer's
    // length from them.
    image->width = w;
    image->height = h;
    image->format = format;
    int32_t bytes = image->getMipMappedSize(0, mipMaps ? ALL_MIPMAPS : 1);
    uint8_t* p = static_cast<uint8_t*>(malloc(size_t(bytes)));
    // Without the last term the pattern would repeat every 256 bytes. With seed 1, byte 0 is 71
    // and byte 256 is 79, because 256 >> 5 adds 8.
    for (int32_t i = 0; i < bytes; i++) p[i] = uint8_t(i * 29 + seed * 71 + (i >> 5));
    // Arbitrary bytes could form NaNs, which need not come through an upload unchanged. Float
    // formats get multiples of 1/8 from 0 to 12 instead, which a float holds exactly.
    if (format >= FORMAT_I32F && format <= FORMAT_RGBA32F)
        for (int32_t i = 0; i < bytes / 4; i++) {
            float v = float(i % 97) / 8.0f;
            memcpy(p + 4 * i, &v, 4);
        }
    image->setData(p, w, h, format, true, mipMaps);
    return image;
}

class RendererTest : public ::testing::Test {
protected:
    GLContext context;
    // Stays null until REQUIRE_GL has let SetUp go on, which is why TearDown tests it.
    OpenGLRenderer* renderer = nullptr;
    void SetUp() override {
        REQUIRE_GL(context);
        renderer = new OpenGLRenderer(context.window, nullptr);
    }
    // Runs before the fixture's members are destroyed, so the context still exists while the
    // renderer deletes its OpenGL objects.
    void TearDown() override {
        if (renderer) {
            renderer->releaseAll();
            delete renderer;
        }
    }

    GLint get(GLenum name) {
        GLint v = 0;
        glGetIntegerv(name, &v);
        return v;
    }

    // What OpenGL reports equals the renderer's current state.
    void expectMirror() {
        for (int32_t u = 0; u < renderer->nTextureUnits; u++) {
            SCOPED_TRACE("unit " + std::to_string(u));
            // Switches units behind the renderer's back, as the queries below answer for the
            // active unit alone. The renderer's own unit is put back after the loop.
            gl::glActiveTextureARB(GLenum(GL_TEXTURE0_ARB + u));
            int32_t t = renderer->currentTextures[u];
            int32_t type = renderer->textureType(t);
            EXPECT_EQ(glIsEnabled(GL_TEXTURE_2D), type == TEXTURE_2D);
            EXPECT_EQ(glIsEnabled(GL_TEXTURE_CUBE_MAP_ARB), type == TEXTURE_CUBE);
            // The record is indexed only under a matching type, because a unit without a texture
            // has no valid index. A binding left on a disabled target is therefore not compared.
            if (type == TEXTURE_2D) {
                EXPECT_EQ(GLuint(get(GL_TEXTURE_BINDING_2D)), renderer->textures[uint32_t(t)].id);
            } else if (type == TEXTURE_CUBE) {
                EXPECT_EQ(GLuint(get(GL_TEXTURE_BINDING_CUBE_MAP_ARB)), renderer->textures[uint32_t(t)].id);
            }
            int32_t color = renderer->currentColorCombine[u], alpha = renderer->currentAlphaCombine[u];
            GLint mode = 0;
            glGetTexEnviv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, &mode);
            // One classic mode sets colour and alpha together, so it serves only when both are the
            // same and one of these three. DOT3 with MODULATE, for example, needs GL_COMBINE_ARB.
            bool plain =
                color == alpha && (color == COMBINE_MODULATE || color == COMBINE_ADD || color == COMBINE_REPLACE);
            GLint expected = !plain         ? GL_COMBINE_ARB
                : color == COMBINE_MODULATE ? GL_MODULATE
                : color == COMBINE_ADD      ? GL_ADD
                                            : GL_REPLACE;
            EXPECT_EQ(mode, expected);
            if (!plain && color == COMBINE_DOT3) {
                GLint f = 0;
                glGetTexEnviv(GL_TEXTURE_ENV, GL_COMBINE_RGB_ARB, &f);
                // The RGBA form writes the dot product to alpha as well, so the alpha combine
                // chosen beside it has no effect on the result.
                EXPECT_EQ(f, GL_DOT3_RGBA_ARB);
            }
            EXPECT_EQ(glIsEnabled(GL_TEXTURE_GEN_S), renderer->currentTexGen[u] != TEXGEN_NONE);
            EXPECT_EQ(glIsEnabled(GL_TEXTURE_GEN_Q), renderer->currentTexGen[u] != TEXGEN_NONE);
            // With generation off, OpenGL keeps the last mode set, so the mode means something
            // only while it is on.
            if (renderer->currentTexGen[u] != TEXGEN_NONE) {
                GLint g = 0;
                glGetTexGeniv(GL_S, GL_TEXTURE_GEN_MODE, &g);
                EXPECT_EQ(g, renderer->currentTexGen[u] == TEXGEN_EYE_LINEAR ? GL_EYE_LINEAR : GL_OBJECT_LINEAR);
            }
        }
        // Needed before the comparison below and for later applies: the renderer skips the switch
        // when it believes the unit is already active.
        gl::glActiveTextureARB(GLenum(GL_TEXTURE0_ARB + renderer->activeUnit));
        EXPECT_EQ(get(GL_ACTIVE_TEXTURE_ARB), GLint(GL_TEXTURE0_ARB + renderer->activeUnit));
        EXPECT_EQ(glIsEnabled(GL_BLEND), renderer->currentBlending);
        // At -1 the renderer has no blend factors of its own yet, so there is nothing to compare.
        if (renderer->currentSrcBlend != -1) {
            EXPECT_EQ(get(GL_BLEND_SRC), renderer->currentSrcBlend);
            EXPECT_EQ(get(GL_BLEND_DST), renderer->currentDstBlend);
        }
        EXPECT_EQ(get(GL_BLEND_EQUATION_EXT), renderer->currentBlendMode);
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    }
};

TEST_F(RendererTest, MirrorMatchesOpenGLAfterEveryApply) {
    // The selections below use unit 1.
    ASSERT_GE(renderer->nTextureUnits, 2);
    int32_t font = renderer->addTexture(makeImage(16, 16, FORMAT_RGBA8), 0);
    int32_t grass = renderer->addTexture(makeImage(32, 32, FORMAT_RGB8, true), 0);
    // A cube map is put together by hand: create the texture, upload the six faces, and enter the
    // record in the registry only once the upload has succeeded.
    TextureRecord cube;
    cube.type = TEXTURE_CUBE;
    for (int f = 0; f < 6; f++) cube.images[f] = makeImage(8, 8, FORMAT_RGB8, false, f);
    renderer->createTexture(cube);
    ASSERT_TRUE(renderer->uploadTexture(cube));
    int32_t cubeIndex = renderer->insertTexture(cube);
    // Creating and uploading bind textures too, so the mirror has to hold before the first apply.
    expectMirror();

    auto overlay = [&] {
        renderer->selectedTextures[0] = font;
        renderer->selectedColorCombine[0] = renderer->selectedAlphaCombine[0] = COMBINE_REPLACE;
        renderer->selectedBlending = true;
        renderer->selectedSrcBlend = SRC_ALPHA;
        renderer->selectedDstBlend = ONE_MINUS_SRC_ALPHA;
        renderer->selectedBlendMode = BM_ADD;
    };
    // An apply drops the textures, combines and blending selected for it, so each entry names all
    // it needs. The order matters, because apply works from differences: the cube map first
    // displaces a 2D texture on unit 0, then moves to unit 1 while unit 0 goes empty, and the
    // overlay is reached both from the scene and from everything off.
    const std::vector<std::function<void()>> selections = {
        [&] { renderer->selectedTextures[0] = grass; },  // the scene
        overlay,
        [&] {
            renderer->selectedTextures[0] = cubeIndex;  // a cube map replaces a 2D texture
            renderer->selectedTextures[1] = grass;
            renderer->selectedTexGen[1] = TEXGEN_EYE_LINEAR;
            renderer->selectedColorCombine[1] = COMBINE_DOT3;
            renderer->selectedAlphaCombine[1] = COMBINE_MODULATE;
            renderer->selectedBlending = true;
            renderer->selectedSrcBlend = ONE;
            renderer->selectedDstBlend = ONE;
            renderer->selectedBlendMode = BM_REVERSE_SUBTRACT;
        },
        [&] {
            renderer->selectedTextures[1] = cubeIndex;
            renderer->selectedTexGen[1] = TEXGEN_OBJECT_LINEAR;
            renderer->selectedColorCombine[0] = COMBINE_INTERPOLATE_TEXTURE_ALPHA;
            renderer->selectedAlphaCombine[0] = COMBINE_PREVIOUS;
        },
        [] {},  // nothing: everything off
        overlay,
    };
    for (size_t i = 0; i < selections.size(); i++) {
        SCOPED_TRACE("selection " + std::to_string(i));
        selections[i]();
        renderer->apply();
        expectMirror();
    }
}

TEST_F(RendererTest, ApplyCallsOnlyWhatChanges) {
    int32_t n = renderer->nTextureUnits;
    int32_t t = renderer->addTexture(makeImage(4, 4, FORMAT_RGB8), 0);
    // Settles whatever the upload left bound, so that the next apply starts from an empty state
    // and can be counted.
    renderer->apply();
    uint32_t before = renderer->apiCalls;
    renderer->apply();
    EXPECT_EQ(renderer->apiCalls - before, 0u) << "an empty apply after an empty apply calls nothing";

    renderer->selectedTextures[0] = t;
    renderer->apply();
    before = renderer->apiCalls;
    // Selected again because the last apply used up the selection; without this line the texture
    // would be switched off, and that costs calls.
    renderer->selectedTextures[0] = t;
    renderer->apply();
    EXPECT_EQ(renderer->apiCalls - before, 0u) << "the same texture again binds nothing";

    // The overlay's state from scratch: the env mode once, the blend function once, no equation.
    renderer->apply();
    // Counting starts after an empty apply, with unit 0 off; otherwise the enable and bind would
    // not be among the calls.
    before = renderer->apiCalls;
    renderer->selectedTextures[0] = t;
    renderer->selectedColorCombine[0] = renderer->selectedAlphaCombine[0] = COMBINE_REPLACE;
    renderer->selectedBlending = true;
    renderer->selectedSrcBlend = SRC_ALPHA;
    renderer->selectedDstBlend = ONE_MINUS_SRC_ALPHA;
    // Equal to the current mode, so it adds no call to the five counted below.
    renderer->selectedBlendMode = BM_ADD;
    renderer->apply();
    // enable + bind, env mode, blend func, enable blend; unit 0 is still the active one
    EXPECT_EQ(renderer->apiCalls - before, uint32_t(2 + 1 + 1 + 1));
    EXPECT_EQ(renderer->activeUnit, 0);
    if (n > 1) {
        // A change on the last unit alone switches to it, and only to it.
        renderer->selectedTexGen[n - 1] = TEXGEN_OBJECT_LINEAR;
        // Unit 0 repeats its texture and combines so that nothing changes there. Blending is left
        // out and goes off, but it belongs to no unit and needs no switch.
        renderer->selectedTextures[0] = t;
        renderer->selectedColorCombine[0] = renderer->selectedAlphaCombine[0] = COMBINE_REPLACE;
        renderer->apply();
        // Apply does not return to unit 0; it stays on the last unit it touched, and code that
        // binds directly afterwards must allow for that.
        EXPECT_EQ(renderer->activeUnit, n - 1);
        EXPECT_EQ(get(GL_ACTIVE_TEXTURE_ARB), GLint(GL_TEXTURE0_ARB + n - 1));
        expectMirror();
    }
    // The blend factors stay selected; they count again only with blending selected.
    EXPECT_EQ(renderer->selectedSrcBlend, SRC_ALPHA);
    EXPECT_FALSE(renderer->selectedBlending);
}

TEST_F(RendererTest, RegistryReusesFreedSlots) {
    // Passing -1 starts the walk over live textures, and getting -1 back ends it.
    EXPECT_EQ(renderer->nextTexture(-1), -1);
    for (int i = 0; i < 5; i++) EXPECT_EQ(renderer->addTexture(makeImage(2, 2, FORMAT_RGB8), 0), i);
    renderer->removeTexture(3);
    // The walk steps over the freed slot 3.
    EXPECT_EQ(renderer->nextTexture(2), 4);
    EXPECT_EQ(renderer->nextTexture(4), -1);
    // The freed slot is filled before the registry grows, so an index kept after removeTexture may
    // come to mean another texture.
    EXPECT_EQ(renderer->addTexture(makeImage(2, 2, FORMAT_RGB8), 0x700), 3);
    const TextureRecord& r = renderer->textures[3];
    EXPECT_TRUE(r.clampS);
    EXPECT_TRUE(r.clampT);
    // The clamp request is taken out of the flags into its own fields, leaving no bits behind.
    EXPECT_EQ(r.bits, 0);
    EXPECT_EQ(renderer->addTexture("/no/such/file.jpg", 0), -1);
    Image* bad = makeImage(2, 2, FORMAT_RGB8);
    // Changed only now, because makeImage needs a real format to size its buffer.
    bad->format = FORMAT_NONE;  // nothing to upload it as
    EXPECT_EQ(renderer->addTexture(bad, 0), -1);
    // Neither failed add took a slot: index 4 is still the last.
    EXPECT_EQ(renderer->nextTexture(4), -1);
}

TEST_F(RendererTest, UploadsReadBackAsTheImageHoldsThem) {
    struct Case {
        int format;
        GLenum pixel, type;
        int bytesPerPixel;
    };
    const Case cases[] = {
        {FORMAT_RGB8, GL_RGB, GL_UNSIGNED_BYTE, 3},          {FORMAT_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, 4},
        {FORMAT_I8, GL_LUMINANCE, GL_UNSIGNED_BYTE, 1},      {FORMAT_RGBA32F, GL_RGBA, GL_FLOAT, 16},
        {FORMAT_RGB565, GL_RGB, GL_UNSIGNED_SHORT_5_6_5, 2},
    };
    // Image rows are packed tightly. Two RGB8 pixels take 6 bytes, which the default alignment of
    // 4 would round up to 8, on upload and on readback alike.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    for (const Case& c : cases) {
        SCOPED_TRACE("format " + std::to_string(c.format));
        // Levels run 16x8, 8x4, 4x2, 2x1, 1x1, so the height reaches 1 before the width does and
        // has to stay there.
        int32_t t = renderer->addTexture(makeImage(16, 8, c.format, true), 0);
        ASSERT_GE(t, 0);
        // The record keeps its image after the upload, so the comparison can use what the renderer
        // itself holds.
        Image* image = renderer->textures[uint32_t(t)].image();
        glBindTexture(GL_TEXTURE_2D, renderer->textures[uint32_t(t)].id);
        for (int l = 0; l < image->nMipMaps; l++) {
            std::vector<uint8_t> back(size_t(image->getMipMappedSize(l, 1)));
            glGetTexImage(GL_TEXTURE_2D, l, c.pixel, c.type, back.data());
            EXPECT_EQ(0, memcmp(back.data(), image->getPixels(l), back.size())) << "level " << l;
        }
        GLint minFilter = 0;
        glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &minFilter);
        EXPECT_EQ(minFilter, GL_LINEAR_MIPMAP_LINEAR);
    }

    // DXT, through the compressed upload and, without S3TC, decompressed first.
    for (bool compressed : {true, false}) {
        SCOPED_TRACE(compressed ? "compressed" : "decompressed");
        // Overwrites the global flag to force each path in turn, whatever the driver offers.
        gl::GL_EXT_texture_compression_s3tc = compressed;
        Image* dxt = makeImage(16, 16, FORMAT_DXT5, true);
        // Copied before the upload, because the second pass replaces the blocks with decompressed
        // pixels.
        std::vector<uint8_t> blocks(dxt->pixels, dxt->pixels + dxt->getMipMappedSize(0, ALL_MIPMAPS));
        int32_t t = renderer->addTexture(dxt, 0);
        ASSERT_GE(t, 0);
        glBindTexture(GL_TEXTURE_2D, renderer->textures[uint32_t(t)].id);
        Image* held = renderer->textures[uint32_t(t)].image();
        for (int l = 0; l < held->nMipMaps; l++) {
            std::vector<uint8_t> back(size_t(held->getMipMappedSize(l, 1)));
            if (compressed) {
                gl::glGetCompressedTexImageARB(GL_TEXTURE_2D, l, back.data());
                // The size of the first l levels is the offset of level l. For 16x16 DXT5 the
                // levels take 256, 64 and then 16 bytes, so level 2 starts at 320.
                EXPECT_EQ(0, memcmp(back.data(), blocks.data() + dxt->getMipMappedSize(0, l), back.size())) << l;
            } else {
                // The held image itself has changed format, so its levels now match the RGBA
                // readback directly.
                EXPECT_EQ(held->format, FORMAT_RGBA8);
                glGetTexImage(GL_TEXTURE_2D, l, GL_RGBA, GL_UNSIGNED_BYTE, back.data());
                EXPECT_EQ(0, memcmp(back.data(), held->getPixels(l), back.size())) << l;
            }
        }
    }
    // Sets the flags from the context again; the loop above left S3TC off for whatever follows.
    context.load();

    // Cube faces, and a 3D texture; a two-channel volume is refused.
    TextureRecord cube;
    cube.type = TEXTURE_CUBE;
    // Seeds 3 to 8 give each face its own bytes, so two faces swapped on upload would show.
    for (int f = 0; f < 6; f++) cube.images[f] = makeImage(8, 8, FORMAT_RGBA8, false, f + 3);
    renderer->createTexture(cube);
    ASSERT_TRUE(renderer->uploadTexture(cube));
    for (int f = 0; f < 6; f++) {
        std::vector<uint8_t> back(8 * 8 * 4);
        // The cube map is still bound from its upload. The face constants follow one another from
        // positive X, in the order of images.
        glGetTexImage(GLenum(GL_TEXTURE_CUBE_MAP_POSITIVE_X_ARB + f), 0, GL_RGBA, GL_UNSIGNED_BYTE, back.data());
        EXPECT_EQ(0, memcmp(back.data(), cube.image(f)->pixels, back.size())) << "face " << f;
    }
    renderer->insertTexture(cube);

    for (int channels : {1, 2, 3, 4}) {
        TextureRecord volume;
        volume.type = TEXTURE_3D;
        Image3D* v = new Image3D;
        v->width = v->height = v->depth = 4;
        v->channels = channels;
        v->nMipMaps = 1;
        v->pixels = static_cast<uint8_t*>(malloc(size_t(64) * size_t(channels)));
        for (int i = 0; i < 64 * channels; i++) v->pixels[i] = uint8_t(i * 3);
        volume.images[0] = v;
        renderer->createTexture(volume);
        bool ok = renderer->uploadTexture(volume);
        EXPECT_EQ(ok, channels != 2) << channels;
        // One channel is checked for a successful upload only; its texels are not compared.
        if (ok && channels != 1) {
            std::vector<uint8_t> back(size_t(64 * channels));
            glGetTexImage(GL_TEXTURE_3D_EXT, 0, channels == 3 ? GL_RGB : GL_RGBA, GL_UNSIGNED_BYTE, back.data());
            EXPECT_EQ(0, memcmp(back.data(), v->pixels, back.size()));
        }
        if (ok) {
            renderer->insertTexture(volume);
        } else {
            // A refused volume never enters the registry, so releaseAll will not reach it. The
            // texture and the image have to be freed here, one by one.
            renderer->destroyTexture(volume);
            delete v;
        }
    }
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(RendererTest, ReleaseAllLeavesNothingAlive) {
    std::vector<GLuint> names;
    for (int i = 0; i < 4; i++) {
        int32_t t = renderer->addTexture(makeImage(8, 8, FORMAT_RGB8, true), i == 0 ? 0x8 : 0);
        names.push_back(renderer->textures[uint32_t(t)].id);
    }
    int32_t target = renderer->addRenderTarget(32, 32, true, false, 0);
    ASSERT_GE(target, 0);
    names.push_back(renderer->textures[uint32_t(target)].id);
    // Read now, because the record that leads to it is gone after the release.
    GLuint framebuffer = renderer->textures[uint32_t(target)].target()->framebuffer;
    // The release happens with the target in use as a texture, so it has to switch the unit off as
    // well as delete the names.
    renderer->selectedTextures[0] = target;
    renderer->apply();
    // TearDown calls this again, so a second release with nothing left must do no harm.
    renderer->releaseAll();
    for (GLuint name : names) EXPECT_FALSE(glIsTexture(name)) << name;
    EXPECT_FALSE(gl::glIsFramebufferEXT(framebuffer));
    EXPECT_EQ(renderer->nextTexture(-1), -1);
    EXPECT_FALSE(glIsEnabled(GL_TEXTURE_2D));
}

TEST_F(RendererTest, RenderTargetsTakeWhatIsDrawnInto) {
    int32_t flat = renderer->addRenderTarget(64, 32, false, false, 0);
    int32_t cube = renderer->addRenderTarget(16, 16, true, true, 0);
    ASSERT_GE(flat, 0);
    ASSERT_GE(cube, 0);
    // Stands for the window's size, which makeCurrent on the renderer has to bring back after the
    // targets have set their own.
    renderer->viewportWidth = renderer->viewportHeight = 256;
    glDisable(GL_DEPTH_TEST);
    renderer->apply();  // a draw states what it needs: here no texture at all

    RenderTarget* t = renderer->textures[uint32_t(flat)].target();
    ASSERT_TRUE(t->makeCurrent());
    glClearColor(1, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    // With both matrices at identity the vertices are clip coordinates: x from 0 to 1 covers
    // columns 32 to 63 of the 64.
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glColor3f(0, 1, 0);
    glBegin(GL_QUADS);  // the right half green
    glVertex2f(0, -1);
    glVertex2f(1, -1);
    glVertex2f(1, 1);
    glVertex2f(0, 1);
    glEnd();
    // The current colour outlives the quad and would tint later draws.
    glColor3f(1, 1, 1);

    RenderTarget* c = renderer->textures[uint32_t(cube)].target();
    // Goes straight from one target to another, without returning to the window between them.
    ASSERT_TRUE(c->makeCurrent());
    // Faces count from 0 at positive X, so 5 is negative Z, the face read back below. 6 is past
    // the end and is refused.
    ASSERT_TRUE(c->setCubeFace(5));
    glClearColor(0, 0, 1, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    EXPECT_FALSE(c->setCubeFace(6));
    ASSERT_TRUE(renderer->makeCurrent());
    EXPECT_EQ(get(GL_FRAMEBUFFER_BINDING_EXT), 0);
    GLint viewport[4];
    glGetIntegerv(GL_VIEWPORT, viewport);
    // The width is the renderer's 256 again, not the cube target's 16.
    EXPECT_EQ(viewport[2], 256);

    // Read on the active unit, which the mirror leaves without a texture.
    std::vector<uint8_t> pixels(64 * 32 * 4);
    glBindTexture(GL_TEXTURE_2D, renderer->textures[uint32_t(flat)].id);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    // Row 0 is the bottom one. Its first pixel lies left of the quad and keeps the red of the
    // clear.
    EXPECT_EQ(pixels[0], 255);
    EXPECT_EQ(pixels[1], 0);
    EXPECT_EQ(pixels[63 * 4 + 1], 255);  // the last pixel of the first row is green
    EXPECT_EQ(pixels[63 * 4 + 0], 0);

    std::vector<uint8_t> face(16 * 16 * 4);
    glBindTexture(GL_TEXTURE_CUBE_MAP_ARB, renderer->textures[uint32_t(cube)].id);
    glGetTexImage(GL_TEXTURE_CUBE_MAP_NEGATIVE_Z_ARB, 0, GL_RGBA, GL_UNSIGNED_BYTE, face.data());
    // Byte 2 is blue, the colour cleared into this face alone.
    EXPECT_EQ(face[2], 255);
    EXPECT_EQ(face[0], 0);
    EXPECT_FALSE(t->isLost());
    // The direct binds above went past the renderer. Selecting the cube map makes it bind again,
    // and the mirror has to agree afterwards.
    renderer->selectedTextures[0] = cube;
    renderer->apply();
    expectMirror();

    EXPECT_EQ(renderer->addRenderTarget(64, 64, false, false, 11), -1) << "no such format code";
    // Both refusals give -1, and the check below requires that they leave no OpenGL error behind.
    EXPECT_EQ(renderer->addRenderTarget(1 << 20, 4, false, false, 0), -1) << "larger than the card takes";
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

// A mip-mapped target shows, each time it is bound as a texture, the picture drawn into it just
// before: its lower levels are made from it then.
TEST_F(RendererTest, AMipMappedTargetShowsItsLatestPictureAtEveryLevel) {
    int32_t index = renderer->addRenderTarget(32, 32, true, false, 0);
    ASSERT_GE(index, 0);
    renderer->viewportWidth = renderer->viewportHeight = 256;
    RenderTarget* t = renderer->textures[uint32_t(index)].target();
    // Two colours, because lower levels made once and then kept would pass with the first and
    // still show red in the second round.
    const float colours[2][3] = {{1, 0, 0}, {0, 0, 1}};
    for (const float* colour : colours) {
        ASSERT_TRUE(t->makeCurrent());
        glClearColor(colour[0], colour[1], colour[2], 1);
        glClear(GL_COLOR_BUFFER_BIT);
        // Drawing has to end before the target is bound as a texture, since reading a texture that
        // is being drawn into is undefined.
        ASSERT_TRUE(renderer->makeCurrent());
        renderer->selectedTextures[0] = index;  // bound as a texture
        renderer->apply();
        gl::glActiveTextureARB(GL_TEXTURE0_ARB);  // unit 0 has it; the mirror's own unit comes back below
        for (int level : {1, 3, 5}) {
            // Sized for level 1, which is 16x16 and the largest read here; level 0 would need four
            // times as much.
            uint8_t texel[4 * 16 * 16];
            glGetTexImage(GL_TEXTURE_2D, level, GL_RGBA, GL_UNSIGNED_BYTE, texel);
            // The picture is one flat colour of zeros and ones, so averaging it down leaves
            // exactly 0 or 255 at each level.
            EXPECT_EQ(texel[0], uint8_t(colour[0] * 255)) << "level " << level;
            EXPECT_EQ(texel[2], uint8_t(colour[2] * 255)) << "level " << level;
        }
        gl::glActiveTextureARB(GLenum(GL_TEXTURE0_ARB + renderer->activeUnit));
        // Lets go of the target so that the next round binds it anew, which is when its lower
        // levels are made.
        renderer->selectedTextures[0] = -1;
        renderer->apply();
        expectMirror();
    }
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

}  // namespace
