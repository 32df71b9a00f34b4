// cube: a lit, textured cube that turns, the smallest demo on the framework. It gives the
// framework a pixel format, a camera, its resources and its picture; runDemo gives it the rest:
// the command line, the window with its menus, the console, demo recording and playback, timed
// demos, screenshots and the Controls dialog. Its one preference, how fast the cube turns, is a
// row of the framework's registry: read at start, kept for the run under --defaults, stored at
// exit when its own console command, "turnrate", changed it.
#include "image/Image.h"
#include "render/Renderer.h"
#include "ui/RunDemo.h"

#include <GL/gl.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

class CubeApp : public OpenGLApp {
public:
    CubeApp(Platform& system, SettingsStore& store, MainWindowFactory makeWindow)  // not the base's names
        : OpenGLApp(system, store, makeWindow),
          turnRate(preferences.add({"TurnRate", PreferenceType::Float, PreferenceLife::Program, 1.0})) {
        fieldOfView = 1.0f;  // the framework fills projection from these at every resize
        nearPlane = 0.1f;
        farPlane = 100.0f;
        // "turnrate r": the cube turns r times as fast, from now on and in the next runs.
        addCommand(
            "turnrate",
            [this](CommandCall& c) {
                float rate = 0;
                if (!c.wordsLeft()) {
                    char text[32];
                    snprintf(text, sizeof text, "%g", double(preferences.real(turnRate)));
                    c.response += text;
                } else if (c.number(rate)) {  // "-1" and "1e-3" whole; a word that is no number is refused
                    preferences.choose(turnRate, rate);
                }
            },
            "turnrate [r]    - show or set how fast the cube turns");
    }

    FrameBufferFormat selectPixelFormat() override {
        FrameBufferFormat format;
        format.redBits = format.greenBits = format.blueBits = 8;
        format.depthBits = 24;
        return format;
    }

    void resetCamera() override {
        position = {0, 0, -5};  // the camera looks along +z
        angleX = angleY = angleZ = 0;
    }

    bool initDefaults() override { return true; }

    // The texture is made here, a checker board of two oranges; the renderer owns it from now on.
    bool load() override {
        const int32_t side = 64;
        uint8_t* pixels = static_cast<uint8_t*>(malloc(side * side * 3));
        if (!pixels) return false;
        for (int32_t y = 0; y < side; y++)
            for (int32_t x = 0; x < side; x++) {
                bool light = ((x / 8) + (y / 8)) % 2 == 0;
                uint8_t* p = pixels + (y * side + x) * 3;
                p[0] = 255;
                p[1] = light ? 190 : 110;
                p[2] = light ? 60 : 20;
            }
        Image* image = new Image;
        image->setData(pixels, side, side, FORMAT_RGB8, true, false);
        checker = renderer->addTexture(image, 0);
        return checker >= 0;
    }

    bool unload() override { return true; }  // the renderer releases its textures itself

    bool drawFrame() override {
        turn += frameTime * preferences.real(turnRate);
        glClearColor(0.1f, 0.12f, 0.2f, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glEnable(GL_DEPTH_TEST);
        glMatrixMode(GL_PROJECTION);
        glLoadMatrixf(projection.m);
        // The camera as the framework moves it (arrows, mouse look, demos), then the cube's turn.
        glMatrixMode(GL_MODELVIEW);
        glLoadMatrixf(modelView.m);
        const float light[4] = {0.5f, 1, -1, 0};  // from above, behind the camera
        glLightfv(GL_LIGHT0, GL_POSITION, light);
        glEnable(GL_LIGHTING);
        glEnable(GL_LIGHT0);
        glRotatef(turn * 40, 1, 0, 0);
        glRotatef(turn * 25, 0, 1, 0);

        renderer->selectedTextures[0] = checker;  // state through the renderer's mirror
        renderer->apply();
        // Six faces: the normal, then two axes across the face.
        const float faces[6][3][3] = {{{0, 0, 1}, {1, 0, 0}, {0, 1, 0}},  {{0, 0, -1}, {-1, 0, 0}, {0, 1, 0}},
                                      {{1, 0, 0}, {0, 0, -1}, {0, 1, 0}}, {{-1, 0, 0}, {0, 0, 1}, {0, 1, 0}},
                                      {{0, 1, 0}, {1, 0, 0}, {0, 0, -1}}, {{0, -1, 0}, {1, 0, 0}, {0, 0, 1}}};
        const float corners[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
        glBegin(GL_QUADS);
        for (const auto& f : faces) {
            glNormal3fv(f[0]);
            for (const auto& c : corners) {
                glTexCoord2f((c[0] + 1) / 2, (c[1] + 1) / 2);
                glVertex3f(f[0][0] + c[0] * f[1][0] + c[1] * f[2][0], f[0][1] + c[0] * f[1][1] + c[1] * f[2][1],
                           f[0][2] + c[0] * f[1][2] + c[1] * f[2][2]);
            }
        }
        glEnd();
        glDisable(GL_LIGHTING);
        return true;
    }

private:
    const Preferences::Id turnRate;
    float turn = 0.6f;  // seconds of turning: three faces in view from the first frame
    int32_t checker = -1;
};

int main(int argc, char** argv) {
    DemoInfo info = {"cube", "Turns a lit, textured cube."};
    info.example = "+\"turnrate 2\" +screenshot +quit";  // for --help; the cube has no flight and no views
    return runDemo<CubeApp>(argc, argv, info);
}
