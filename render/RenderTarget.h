// RenderTarget: a texture that can be drawn into, as a 2D texture or a cube map, with or
// without mip-maps. Built on a framebuffer object with a 24-bit depth buffer, sharing the main
// context (GLX pbuffers do not render under Mesa's software rasteriser, and GLX has no
// render-to-texture).
//
// To draw into it: `makeCurrent` (binds the framebuffer and its viewport), draw, then the
// renderer's `makeCurrent` to draw into the window again. The texture already holds the
// picture. A mip-mapped target's lower levels are made from it when drawing into it ends (the
// renderer's `makeCurrent`), or when it is bound as a texture before that, so every use of the
// texture shows the picture drawn last.
#pragma once

#include <cstdint>

class RenderTarget {
public:
    virtual ~RenderTarget() = default;

    virtual bool bindTexture();
    virtual bool releaseTexture();
    // format: the image format code; 0 gives 8 bits a channel, 1 to 6 give 16, 7 to 9 give 32
    // (codes from 4 on in floating point). False, with nothing left behind, when the driver
    // cannot make such a target, or for a code outside 0 to 9 (a framebuffer object has no
    // texture format of no bits).
    virtual bool create(int32_t width, int32_t height, bool mipMapped, bool cubeMap, int32_t format);
    virtual bool destroy();
    virtual bool makeCurrent();
    virtual bool finish();
    virtual bool isLost();
    // face 0 to 5: +x, -x, +y, -y, +z, -z.
    virtual bool setCubeFace(int32_t face);

    int32_t width = 0;
    int32_t height = 0;
    uint32_t texture = 0;
    uint32_t framebuffer = 0;
    uint32_t depthBuffer = 0;
    bool cubeMap = false;
    bool mipMapped = false;
    bool drawnInto = false;  // drawn into since its mip-maps were made

    // Makes the lower levels from the picture; the texture must be bound on the active unit.
    void makeMipMaps();
};
