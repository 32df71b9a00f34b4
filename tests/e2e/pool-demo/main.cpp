// pool: the end-to-end suite's own demo, a scene that moves by itself watched from one place. A
// tiled floor under a pool of water whose waves run on while the camera stands still; they start
// again from still water whenever the camera moves, so that a view is drawn the same in every
// run. It declares what the framework asks of such a demo: every frame recorded, two views to
// validate, its example for --help, and a console command and a preference of its own. Its keys
// turn the view around the pool, by a controls() of its own that never calls the framework's:
// flights play and are timed all the same.
#include "image/Image.h"
#include "render/Renderer.h"
#include "ui/RunDemo.h"

#include <GL/gl.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>

class PoolApp : public OpenGLApp {
public:
    PoolApp(Platform& system, SettingsStore& store, MainWindowFactory makeWindow)
        : OpenGLApp(system, store, makeWindow),
          waveHeight(preferences.add(
              {"WaveHeight", PreferenceType::Float, PreferenceLife::Program, 0.3, "", false, -2.0, 2.0})) {
        fieldOfView = 1.2f;
        nearPlane = 0.1f;
        farPlane = 100.0f;
        // "wave h": waves h high, in the row's range; a negative height turns them over.
        addCommand(
            "wave",
            [this](CommandCall& c) {
                float h = 0;
                if (!c.wordsLeft()) {
                    char text[32];
                    snprintf(text, sizeof text, "%g", double(preferences.real(waveHeight)));
                    c.response += text;
                } else if (c.number(h)) {
                    if (std::fabs(h) > 2) {
                        c.response += "wave takes -2 to 2";
                        c.fail();
                    } else {
                        preferences.choose(waveHeight, h);
                    }
                }
            },
            "wave [h]        - show or set the waves' height, -2 to 2");
    }

    FrameBufferFormat selectPixelFormat() override {
        FrameBufferFormat format;
        format.redBits = format.greenBits = format.blueBits = 8;
        format.depthBits = 24;
        return format;
    }

    void resetCamera() override {
        position = {0, 3, -7};
        angleX = 0.35f;  // looking down into the pool
        angleY = angleZ = 0;
    }

    bool initDefaults() override { return true; }

    // Left and right turn the view, the reset key puts it back; nothing flies.
    void controls() override {
        if (keys[leftKey & 0xFF]) angleY += frameTime;
        if (keys[rightKey & 0xFF]) angleY -= frameTime;
        if (keys[resetKey & 0xFF]) resetCamera();
    }

    // The floor's tiles, each with a speckle of its own: detail that filtering shows.
    bool load() override {
        const int32_t side = 128;
        uint8_t* pixels = static_cast<uint8_t*>(malloc(side * side * 3));
        if (!pixels) return false;
        for (int32_t y = 0; y < side; y++)
            for (int32_t x = 0; x < side; x++) {
                const bool grout = x % 32 < 2 || y % 32 < 2;
                const int speckle = int((x * 7919 + y * 104729) % 97) - 48;
                uint8_t* p = pixels + (y * side + x) * 3;
                p[0] = uint8_t(grout ? 60 : 150 + speckle);
                p[1] = uint8_t(grout ? 60 : 160 + speckle);
                p[2] = uint8_t(grout ? 70 : 170 + speckle);
            }
        Image* image = new Image;
        image->setData(pixels, side, side, FORMAT_RGB8, true, false);
        tiles = renderer->addTexture(image, 0);
        return tiles >= 0;
    }

    bool unload() override { return true; }

    bool drawFrame() override {
        // The waves' time is the frames drawn since the camera last moved.
        if (position != lastPosition || angleX != lastAngleX || angleY != lastAngleY) {
            phase = 0;
            lastPosition = position;
            lastAngleX = angleX;
            lastAngleY = angleY;
        } else {
            phase++;
        }
        glClearColor(0.55f, 0.7f, 0.9f, 1);  // the sky: plain, where the detail check looks
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glEnable(GL_DEPTH_TEST);
        glMatrixMode(GL_PROJECTION);
        glLoadMatrixf(projection.m);
        glMatrixMode(GL_MODELVIEW);
        glLoadMatrixf(modelView.m);

        renderer->selectedTextures[0] = tiles;
        renderer->apply();
        glColor3f(1, 1, 1);
        glBegin(GL_QUADS);
        glTexCoord2f(0, 0), glVertex3f(-6, 0, -6);
        glTexCoord2f(0, 6), glVertex3f(-6, 0, 6);
        glTexCoord2f(6, 6), glVertex3f(6, 0, 6);
        glTexCoord2f(6, 0), glVertex3f(6, 0, -6);
        glEnd();

        renderer->selectedBlending = true;
        renderer->selectedSrcBlend = SRC_ALPHA;
        renderer->selectedDstBlend = ONE_MINUS_SRC_ALPHA;
        renderer->selectedBlendMode = BM_ADD;
        renderer->apply();
        const float h = preferences.real(waveHeight), t = float(phase) * 0.15f;
        const int n = 24;
        for (int j = 0; j < n; j++) {
            glBegin(GL_TRIANGLE_STRIP);
            for (int i = 0; i <= n; i++)
                for (int k = 0; k < 2; k++) {
                    const float x = -5 + 10.0f * float(i) / n, z = -5 + 10.0f * float(j + k) / n;
                    const float y = 1.2f + h * std::sin(x * 1.3f + t) * std::cos(z * 0.9f - t * 0.7f);
                    const float light = 0.6f + 0.3f * (y - 1.2f);
                    glColor4f(0.1f * light, 0.4f * light, 0.8f * light, 0.35f);
                    glVertex3f(x, y, z);
                }
            glEnd();
        }
        glColor4f(1, 1, 1, 1);
        renderer->apply();  // blending off again for the overlay's own state
        return true;
    }

    std::vector<DemoRecord> validationViews() const override {
        return {{0, 9, 0, 1.5f, 0}, {0, 2.5f, -9, 0.12f, 0.3f}};  // from above; across, under the sky
    }

private:
    const Preferences::Id waveHeight;
    int32_t tiles = -1;
    int64_t phase = 0;
    Vec3 lastPosition = {1e9f, 0, 0};
    float lastAngleX = 0, lastAngleY = 0;
};

int main(int argc, char** argv) {
    DemoInfo info = {"pool", "Waves in a tiled pool, watched from one place."};
    info.example = "+\"wave -0.5\" +\"validate 1\" +quit";
    info.offers = OFFERS_VIEWS;
    info.recordsEveryFrame = true;  // the scene moves by itself: a flight at one spot is still a flight
    return runDemo<PoolApp>(argc, argv, info);
}
