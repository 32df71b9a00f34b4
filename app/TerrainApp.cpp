/*
 * Sets the scene's starting values and begins each frame, turning the camera's position and angles
 * into the view matrix before the colour and depth buffers are cleared.
 */
#include "app/TerrainApp.h"

#include "terrain/Noise.h"

#include <GL/gl.h>

// The clear colour is also the fog colour, so the land fades into the sky at the horizon.
static const float clearColor[4] = {58 / 255.0f, 68 / 255.0f, 184 / 255.0f, 1.0f};

FrameBufferFormat TerrainApp::selectPixelFormat() {
    FrameBufferFormat format;
    format.redBits = 8;
    format.greenBits = 8;
    format.blueBits = 8;
    format.alphaBits = 0;
    format.depthBits = 24;
    return format;
}

void TerrainApp::resetCamera() {
    position = {0, 100, 0};
    angleX = 0;
    angleY = 1.0f;
    angleZ = 0;
}

bool TerrainApp::initDefaults() {
    initNoise();
    speed = 256.0f;
    return true;
}

bool TerrainApp::load() { return true; }

bool TerrainApp::unload() { return true; }

bool TerrainApp::drawFrame() {
    // The view is the inverse of the camera's placement, hence the negated values: at (0, 100, 0)
    // the world moves by (0, -100, 0).
    modelView.setRotation(-angleX, -angleY, -angleZ);
    modelView.translate(-position);
    glClearColor(clearColor[0], clearColor[1], clearColor[2], clearColor[3]);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    return true;
}
