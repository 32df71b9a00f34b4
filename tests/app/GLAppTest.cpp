// OpenGLApp's text, screenshots and overlay in a real context.
#include "app/OpenGLApp.h"
#include "tests/support/SceneApp.h"
#include "image/Image.h"
#include "platform/Settings.h"
#include "render/OpenGLRenderer.h"
#include "tests/support/GLContext.h"
#include "tests/support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// Checks where text and the frame counter land by switching OpenGL to feedback mode, which returns
// vertices as numbers, and checks screenshots by comparing the file with the pixels read back.
// Each test first calls open with its window size, which creates the platform, window and app in
// turn, and then drives the app directly. Screenshots go to a scratch folder named by
// XDG_DESKTOP_DIR, where exists and touch look up and occupy the numbered names. TearDown closes
// the app while the context member, destroyed after it, still exists.
class GLApp : public ::testing::Test {
protected:
    GLContext context;
    MemorySettings settings;
    SceneApp* app = nullptr;
    const ScratchFolder desktop{"desktop"};

    // A skip in a helper such as open returns from the helper only: the test would go on.
    void SetUp() override {
        // Skipping here, not in open, keeps the test body from running at all.
        if (!getenv("DISPLAY")) GTEST_SKIP() << "no OpenGL display";
    }
    void open(int width, int height) {
        const char* error = nullptr;
        context.platform = createSdlPlatform(&error);
        ASSERT_NE(context.platform, nullptr);
        context.window = context.platform->createWindow("GL app test", {0, 0, width, height}, false);
        app = new SceneApp(*context.platform, settings, nullptr);
        ASSERT_TRUE(app->initAPI(context.window, 0, false, 0));
        // Set on each open, so a folder left in the environment by an earlier test has no effect.
        setenv("XDG_DESKTOP_DIR", desktop.path.c_str(), 1);
    }
    void TearDown() override {
        // TearDown runs after a skip too, and app is still null then.
        if (app) {
            app->closeAPI(context.window);
            delete app;
        }
    }
    bool exists(int n) {
        char file[64];
        snprintf(file, sizeof file, "/ScreenShot%02d.tga", n);
        struct stat st;
        return stat((desktop.path + file).c_str(), &st) == 0;
    }
    void touch(int n) {
        char file[64];
        snprintf(file, sizeof file, "/ScreenShot%02d.tga", n);
        // Truncates a file already there, so a real screenshot of that number shrinks to one byte.
        std::ofstream(desktop.path + file) << "x";
    }
};

TEST_F(GLApp, DrawTextEmitsOneQuadACharacter) {
    open(256, 256);
    std::vector<GLfloat> feedback(4096);
    // The buffer has to be named before feedback mode is entered. Later switches to feedback in
    // this test fill the same buffer from its start.
    glFeedbackBuffer(GLsizei(feedback.size()), GL_3D_COLOR_TEXTURE, feedback.data());
    glRenderMode(GL_FEEDBACK);
    app->drawText("AB", 0.02f, 0.02f, 0.035f, 0.05f);
    // Leaving feedback mode returns the count of values written, or a negative number if the
    // buffer was too small.
    GLint n = glRenderMode(GL_RENDER);
    ASSERT_GT(n, 0);
    // Polygons of x, y, z, r, g, b, a, s, t, r, q per vertex; window y grows upwards.
    struct Corner {
        float x, y, s, t;
    };
    std::vector<Corner> corners;
    for (GLint i = 0; i < n;) {
        ASSERT_EQ(feedback[size_t(i)], GLfloat(GL_POLYGON_TOKEN));
        int count = int(feedback[size_t(i) + 1]);
        for (int v = 0; v < count; v++) {
            const GLfloat* p = &feedback[size_t(i) + 2 + size_t(v) * 11];
            // Scales window pixels to fractions of the 256-pixel window and turns y over to count
            // from the top, as drawText's arguments do. Texture s and t follow three position and
            // four colour values, hence 7 and 8.
            corners.push_back({p[0] / 256, 1 - p[1] / 256, p[7], p[8]});
        }
        // Skips the token, the vertex count and the vertices: a polygon of 4 corners takes 2 + 4 *
        // 11 = 46 values.
        i += 2 + count * 11;
    }
    // Looks for a corner anywhere in the list, so the order of the vertices, or a quad split into
    // triangles, makes no difference.
    auto has = [&](float x, float y, float s, float t) {
        for (const Corner& c : corners)
            if (std::abs(c.x - x) < 1e-4 && std::abs(c.y - y) < 1e-4 && std::abs(c.s - s) < 1e-6 &&
                std::abs(c.t - t) < 1e-6)
                return true;
        return false;
    };
    // The font is a grid of 16 by 16 characters, each 1/16 = 0.0625 wide. 'A' is 65 = 4 * 16 + 1,
    // so column 1 and row 4 give s 0.0625 and t 0.25.
    EXPECT_TRUE(has(0.02f, 0.02f, 0.0625f, 0.25f));
    EXPECT_TRUE(has(0.055f, 0.02f, 0.125f, 0.25f));
    EXPECT_TRUE(has(0.055f, 0.07f, 0.125f, 0.3125f));
    EXPECT_TRUE(has(0.02f, 0.07f, 0.0625f, 0.3125f));
    EXPECT_TRUE(has(0.055f, 0.02f, 0.125f, 0.25f));  // B starts where A ends
    EXPECT_TRUE(has(0.09f, 0.07f, 0.1875f, 0.3125f));
    for (const Corner& c : corners) EXPECT_LE(c.x, 0.0901f);

    // A line feed goes back to the line's start, one character lower; nothing for an empty text.
    glRenderMode(GL_FEEDBACK);
    app->drawText("\n\xff", 0.5f, 0.1f, 0.1f, 0.2f);
    n = glRenderMode(GL_RENDER);
    ASSERT_GT(n, 2);
    EXPECT_NEAR(feedback[2] / 256, 0.5f, 1e-4);
    // The line feed moves y from 0.1 down by the character height 0.2, to 0.3.
    EXPECT_NEAR(1 - feedback[3] / 256, 0.3f, 1e-4);
    EXPECT_NEAR(feedback[9], 15 * 0.0625f, 1e-6);   // byte 255: column 15
    EXPECT_NEAR(feedback[10], 15 * 0.0625f, 1e-6);  // and row 15
    glRenderMode(GL_FEEDBACK);
    app->drawText("", 0, 0, 0.1f, 0.1f);
    EXPECT_EQ(glRenderMode(GL_RENDER), 0);
}

TEST_F(GLApp, ScreenshotsAreExactAndNumberedByTheFirstFreeName) {
    open(1022, 100);  // a row of 1022 pixels is not a multiple of 4 bytes
    app->resize(1022, 100);
    glDisable(GL_DEPTH_TEST);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glEnable(GL_SCISSOR_TEST);
    for (int x = 0; x < 1022; x += 7) {  // stripes whose colour changes with the row
        // Each stripe starts x % 100 rows up, so rows differ from one another and an image stored
        // upside down would not match.
        glScissor(x, x % 100, 3, 100);
        glClearColor(float(x % 256) / 255, float(x / 4 % 256) / 255, 0.5f, 1);
        glClear(GL_COLOR_BUFFER_BIT);
    }
    glDisable(GL_SCISSOR_TEST);
    std::vector<uint8_t> frame(1022 * 100 * 3);
    // With the default alignment of 4, each row of 3066 bytes would be padded to 3068 and overrun
    // the tightly sized vector.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, 1022, 100, GL_RGB, GL_UNSIGNED_BYTE, frame.data());

    ASSERT_TRUE(app->writeScreenshot());
    ASSERT_TRUE(exists(0));
    EXPECT_EQ(app->screenshotOutcome, desktop / "ScreenShot00.tga");
    Image shot;
    ASSERT_TRUE(shot.loadImage((desktop / "ScreenShot00.tga").c_str(), true, MIPMAP_NONE));
    ASSERT_EQ(shot.width, 1022);
    ASSERT_EQ(shot.height, 100);
    // glReadPixels returns the bottom row first and the loaded image has its top row first, so row
    // 0 is compared with row 99.
    for (int y = 0; y < 100; y++)
        ASSERT_EQ(0, memcmp(shot.pixels + y * 1022 * 3, frame.data() + (99 - y) * 1022 * 3, 1022 * 3)) << "row " << y;

    for (int i = 1; i <= 4; i++) touch(i);
    // Names 0, 1, 3 and 4 are now taken: the next screenshot must fill the gap at 2 and not go on
    // to 5.
    unlink((desktop / "ScreenShot02.tga").c_str());
    app->writeScreenshot();
    EXPECT_TRUE(exists(2));
    EXPECT_FALSE(exists(5));

    // File 99 is one byte long after this, so a screenshot written over it would show as a change
    // of size.
    for (int i = 0; i < 100; i++) touch(i);
    struct stat before, after;
    stat((desktop / "ScreenShot99.tga").c_str(), &before);
    EXPECT_FALSE(app->writeScreenshot());
    EXPECT_EQ(app->screenshotOutcome, "ScreenShot00.tga to ScreenShot99.tga are all taken in " + desktop.path);
    stat((desktop / "ScreenShot99.tga").c_str(), &after);
    EXPECT_EQ(after.st_size, before.st_size) << "with a hundred names taken nothing is written";

    setenv("XDG_DESKTOP_DIR", "/nonexistent/desktop", 1);
    setenv("HOME", "/nonexistent/home", 1);
    app->writeScreenshot();  // no folder: nothing, quietly
}

// The counter's characters are as large as in a window of 800 x 600, also in a larger one.
TEST_F(GLApp, TheOverlayKeepsItsSizeInALargerWindow) {
    open(256, 256);
    Image* font = new Image;
    // Blank pixels will do, because only the corners of the characters are measured.
    font->setData(static_cast<uint8_t*>(calloc(16 * 16 * 4, 1)), 16, 16, FORMAT_RGBA8, true, false);
    app->fontTexture = app->renderer->addTexture(font, 0);
    ASSERT_GE(app->fontTexture, 0);
    app->frameTime = 0.02f;
    app->showFPS = true;
    // At 640 x 480 the sizes are fractions of the window: 0.02 * 640 = 12.8 and 0.035 * 640 =
    // 22.4. From 800 x 600 up they stay at that size's pixels, 16 and 28.
    struct Case {
        int width, height;
        float left, top, charWidth, charHeight;  // in pixels, from the top-left corner
    } cases[] = {{640, 480, 12.8f, 9.6f, 22.4f, 24},
                 {800, 600, 16, 12, 28, 30},
                 {1600, 1200, 16, 12, 28, 30},
                 {1920, 600, 16, 12, 28, 30}};
    for (const Case& c : cases) {
        app->resize(c.width, c.height);
        std::vector<GLfloat> feedback(65536);
        // Feedback reports coordinates after the viewport transform and draws no pixels, so cases
        // larger than the 256 x 256 window can be measured. GL_2D gives just x and y per vertex.
        glFeedbackBuffer(GLsizei(feedback.size()), GL_2D, feedback.data());
        glRenderMode(GL_FEEDBACK);
        app->drawOverlay();
        GLint n = glRenderMode(GL_RENDER);
        ASSERT_GT(n, 0) << c.width;
        ASSERT_EQ(feedback[0], GLfloat(GL_POLYGON_TOKEN));
        float left = 1e9f, right = -1e9f, top = 1e9f, bottom = -1e9f;  // of the first character
        for (int v = 0; v < int(feedback[1]); v++) {
            const float x = feedback[2 + size_t(v) * 2], y = float(c.height) - feedback[3 + size_t(v) * 2];
            left = std::min(left, x), right = std::max(right, x), top = std::min(top, y), bottom = std::max(bottom, y);
        }
        EXPECT_NEAR(left, c.left, 0.01f) << c.width << "x" << c.height;
        EXPECT_NEAR(top, c.top, 0.01f) << c.width << "x" << c.height;
        EXPECT_NEAR(right - left, c.charWidth, 0.01f) << c.width << "x" << c.height;
        EXPECT_NEAR(bottom - top, c.charHeight, 0.01f) << c.width << "x" << c.height;
    }
}

TEST_F(GLApp, OverlaySamplesOnlyWhileTheCounterShows) {
    open(256, 256);
    Image* font = new Image;
    font->setData(static_cast<uint8_t*>(calloc(16 * 16 * 4, 1)), 16, 16, FORMAT_RGBA8, true, false);
    app->fontTexture = app->renderer->addTexture(font, 0);
    ASSERT_GE(app->fontTexture, 0);
    app->frameTime = 0.02f;
    app->showFPS = true;
    for (int i = 0; i < 3; i++) app->drawOverlay();
    EXPECT_EQ(app->fpsIndex, 3);
    // A frame time of 0.02 s is stored as its rate, 1 / 0.02 = 50.
    EXPECT_FLOAT_EQ(app->fpsRing[0], 50.0f);
    app->showFPS = false;
    app->drawOverlay();
    // A hidden counter takes no sample, and showing it again goes on from the old index, not from
    // zero.
    EXPECT_EQ(app->fpsIndex, 3);
    app->showFPS = true;
    app->drawOverlay();
    EXPECT_EQ(app->fpsIndex, 4);

    // Errors reach the error text (and the text is drawn) while debug information is on.
    app->showDebugInfo = true;
    app->debugString = "12.5 Mt/s";
    glEnable(0x1234);  // GL_INVALID_ENUM
    app->drawOverlay();
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR)) << "the overlay collected the pending error";

    glEnable(0x1234);
    glEnable(0x1234);  // OpenGL keeps one flag per error code
    String errors = app->getErrorString();
    EXPECT_STREQ(errors.str, "GL_INVALID_ENUM");
    // Reading the errors clears them, so a second call finds none.
    EXPECT_EQ(app->getErrorString().length, 0u);
}

}  // namespace
