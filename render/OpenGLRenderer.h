// OpenGLRenderer: the Renderer on OpenGL 1.1 and extensions. Every change operation compares
// with the mirror first, and every OpenGL call it makes is counted in `apiCalls`.
#pragma once

#include "render/Renderer.h"

class OpenGLRenderer : public Renderer {
public:
    // The context must be current and the extensions loaded. `swapInterval` sets the window's
    // vertical-retrace synchronisation (the window system's call); `makeCurrent` binds the
    // window's frame buffer and viewport again after drawing into a render target.
    using SwapInterval = bool (*)(int32_t interval, void* window);
    OpenGLRenderer(void* window, SwapInterval swapInterval);

    void createTexture(TextureRecord& record) override;
    void destroyTexture(TextureRecord& record) override;
    bool uploadTexture(TextureRecord& record) override;
    void unbindTextures() override;
    void createFragmentShader(FragmentShaderRecord& record) override;
    void destroyFragmentShader(FragmentShaderRecord& record) override;
    void uploadFragmentShader(FragmentShaderRecord& record) override;
    void createVertexShader(VertexShaderRecord& record) override;
    void destroyVertexShader(VertexShaderRecord& record) override;
    void uploadVertexShader(VertexShaderRecord& record) override;
    bool makeCurrent() override;
    void setViewport(int32_t width, int32_t height) override;
    void resetStateCache() override;
    void changeTextureUnit(int32_t unit) override;
    void changeTexture(int32_t index) override;
    void changeTextureCombine(int32_t colorMode, int32_t alphaMode) override;
    void changeTexGen(int32_t mode) override;
    void changeFragmentShader(int32_t index) override;
    void changeVertexShader(int32_t index) override;
    void changeBlending(int32_t src, int32_t dst, int32_t mode) override;
    void setSwapInterval(int32_t interval) override;
    void setAnisotropic(int32_t index, bool enabled) override;

    // The window's viewport, which `makeCurrent` restores.

private:
    void* window;
    SwapInterval swapInterval;
    void setCombine(int32_t mode, bool alpha);
    bool uploadLevels(TextureRecord& record);
    static unsigned targetOf(int32_t type);
};
