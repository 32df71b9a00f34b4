// The main window on a real display: the user interface drawn over the scene leaves the state
// the renderer mirrors as it found it, and multisampling gives a multisampled context.
#include "app/OpenGLApp.h"
#include "tests/support/SceneApp.h"
#include "platform/Settings.h"
#include "render/Extensions.h"
#include "render/OpenGLRenderer.h"
#include "image/Image.h"
#include "render/UiRenderer.h"
#include "ui/MainFrame.h"

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <cstdlib>

namespace {

// Starts from 0 because a query OpenGL rejects writes nothing: the caller then gets 0 and the
// error stays set for glGetError.
GLint get(GLenum name) {
    GLint v = 0;
    glGetIntegerv(name, &v);
    return v;
}

// Fills in the renderer's selected state, sends it with apply, draws the interface over it and
// then asks OpenGL itself, rather than the renderer's fields, what is still set.
TEST(UserInterfaceGL, LeavesTheMirroredStateAsItFoundIt) {
    if (!getenv("DISPLAY")) GTEST_SKIP() << "no display";
    const char* error = nullptr;
    Platform* platform = createSdlPlatform(&error);
    ASSERT_NE(platform, nullptr) << error;
    MemorySettings settings;
    {
        // The inner block destroys the frame and the app before the platform they were built on is
        // deleted.
        SceneApp app(*platform, settings, createMainFrame);
        MainFrame frame(app, WindowMode::Windowed);
        ASSERT_TRUE(frame.userInterface);
        Renderer& r = *app.renderer;
        ASSERT_GE(r.nTextureUnits, 2);
        Image* image = new Image;
        image->setData(static_cast<uint8_t*>(calloc(8 * 8 * 4, 1)), 8, 8, FORMAT_RGBA8, true, false);
        int32_t t = r.addTexture(image, 0);
        r.selectedTextures[0] = t;
        r.selectedTextures[1] = t;
        // These values differ from OpenGL's defaults (GL_MODULATE, no texture generation, no
        // blending, GL_ZERO as destination factor), so an interface that merely reset the state
        // would be caught.
        r.selectedColorCombine[0] = r.selectedAlphaCombine[0] = COMBINE_ADD;
        r.selectedTexGen[1] = TEXGEN_EYE_LINEAR;
        r.selectedBlending = true;
        r.selectedSrcBlend = ONE;
        r.selectedDstBlend = ONE;
        r.selectedBlendMode = BM_ADD;
        r.apply();
        frame.console.toggle(false);
        frame.command(CMD_ABOUT);
        frame.command(CMD_CONTROLS);
        app.showDebugInfo = true;
        warmUpUserInterfaceRenderer(r.activeUnit);  // as after a load, then frames
        // Dear ImGui can hide a new window for its first frame while it measures it, so a single
        // frame might draw less.
        for (int i = 0; i < 3; i++) frame.drawUserInterface();

        // Checked before the loop below, which changes the active unit itself.
        EXPECT_EQ(get(GL_ACTIVE_TEXTURE_ARB), GLint(GL_TEXTURE0_ARB + r.activeUnit));
        for (int u = 0; u < 2; u++) {
            // Texture enables and bindings belong to the active unit, so each unit has to be
            // selected before it is queried.
            gl::glActiveTextureARB(GLenum(GL_TEXTURE0_ARB + u));
            EXPECT_TRUE(glIsEnabled(GL_TEXTURE_2D)) << u;
            EXPECT_EQ(GLuint(get(GL_TEXTURE_BINDING_2D)), r.textures[uint32_t(t)].id) << u;
        }
        gl::glActiveTextureARB(GL_TEXTURE0_ARB);
        GLint mode = 0;
        glGetTexEnviv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, &mode);
        EXPECT_EQ(mode, GL_ADD);
        gl::glActiveTextureARB(GL_TEXTURE1_ARB);
        EXPECT_TRUE(glIsEnabled(GL_TEXTURE_GEN_S));
        // Goes back to the unit the renderer takes to be active, as the checks above moved it.
        gl::glActiveTextureARB(GLenum(GL_TEXTURE0_ARB + r.activeUnit));
        EXPECT_TRUE(glIsEnabled(GL_BLEND));
        EXPECT_EQ(get(GL_BLEND_SRC), GL_ONE);
        EXPECT_EQ(get(GL_BLEND_DST), GL_ONE);
        EXPECT_EQ(get(GL_BLEND_EQUATION_EXT), GL_FUNC_ADD);
        // An OpenGL error stays recorded until it is read, so this also covers the drawing and
        // queries above.
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
        frame.close();
    }
    delete platform;
}

TEST(UserInterfaceGL, MultisamplingGivesAMultisampledContext) {
    if (!getenv("DISPLAY")) GTEST_SKIP() << "no display";
    const char* error = nullptr;
    Platform* platform = createSdlPlatform(&error);
    ASSERT_NE(platform, nullptr) << error;
    // 4 is what the software renderer offers; 6 it does not, and the window falls back to an
    // ordinary format instead of failing.
    for (int level : {4, 6}) {
        SCOPED_TRACE(level);
        MemorySettings settings;
        settings.exists = true;
        // Stored before the frame is built, because the context already exists when the
        // constructor returns.
        settings.key.writeDword("FSAALevel", level);
        SceneApp app(*platform, settings, createMainFrame);
        MainFrame frame(app, WindowMode::Windowed);
        ASSERT_TRUE(frame.graphicsReady);
        int samples = frame.window->contextSamples();
        if (level == 4) {
            EXPECT_EQ(samples, 4);
            EXPECT_EQ(get(GL_SAMPLES_ARB), 4);
            EXPECT_TRUE(glIsEnabled(GL_MULTISAMPLE_ARB));
        } else {
            // A driver may round a request up, say from 6 to 8, but 4 samples here would fail.
            EXPECT_TRUE(samples == 0 || samples >= 6) << samples;
            EXPECT_EQ(get(GL_SAMPLES_ARB), samples);
        }
        frame.close();
    }
    delete platform;
}

// The frame-time graph stays above the console, at every window size: where there is no room
// above it, it is not drawn.
TEST(UserInterfaceGL, TheFrameTimeGraphKeepsClearOfTheConsole) {
    if (!getenv("DISPLAY")) GTEST_SKIP() << "no display";
    const char* error = nullptr;
    Platform* platform = createSdlPlatform(&error);
    ASSERT_NE(platform, nullptr) << error;
    for (int height : {300, 420, 768}) {
        SCOPED_TRACE(height);
        MemorySettings settings;
        SceneApp app(*platform, settings, createMainFrame);
        app.runOptions.width = 400;  // as --size 400xH: the picture below the menu bar
        app.runOptions.height = height;
        MainFrame frame(app, WindowMode::Windowed);
        ASSERT_TRUE(frame.userInterface);
        app.showDebugInfo = true;
        frame.console.toggle(false);
        for (int i = 0; i < 3; i++) frame.drawUserInterface();
        // Dear ImGui keeps windows that are no longer shown, so a pointer alone proves nothing.
        // WasActive is copied from Active when a frame begins and so speaks of the frame before
        // the last one drawn.
        ImGuiWindow* graph = ImGui::FindWindowByName("Frame times");
        ImGuiWindow* console = ImGui::FindWindowByName("Console");
        ASSERT_TRUE(console && console->WasActive);
        if (graph && graph->WasActive) {
            // y grows downwards: the graph's bottom edge may touch the console's top edge but not
            // pass it.
            EXPECT_LE(graph->Rect().Max.y, console->Rect().Min.y);
        } else {
            // Of the three heights only 300 may lack the graph; at 420 and 768 its absence fails.
            EXPECT_LT(height, 420) << "the graph went missing with room for it";
        }
        frame.close();
    }
    delete platform;
}

}  // namespace
