// Renderer: the interface between the framework and a graphics API.
//
// Select-then-apply: callers write the *selected* state, call `apply`, then draw. `apply` walks
// the selection through the change operations, which compare it with the *current* state (a
// mirror of what the API has in effect) and touch the API only where the two differ; then the
// selection is cleared, so whatever a draw does not select is switched off. A unit whose
// selection equals its current state is not even made active: an apply that changes nothing
// makes no API call, and the active unit after it is the last one that changed.
//
// Three registries (textures, fragment shaders, vertex shaders) hand out small indices; a slot
// whose `id` is 0 is free and is reused by the next registration. The texture registry owns the
// images (and render targets) of its records. `releaseAll` frees everything before the context
// goes; the destructor makes no API call.
#pragma once

#include "base/Array.h"

#include <cstdint>

class Image;
struct Image3D;
class RenderTarget;

enum { TEXTURE_2D = 0, TEXTURE_CUBE = 1, TEXTURE_3D = 2 };
enum {
    COMBINE_NONE = 0,
    COMBINE_MODULATE = 1,
    COMBINE_DOT3 = 2,
    COMBINE_DOT3_TEXTURES = 3,
    COMBINE_ADD = 4,
    COMBINE_REPLACE = 5,
    COMBINE_PREVIOUS = 6,
    COMBINE_INTERPOLATE_PRIMARY = 7,
    COMBINE_INTERPOLATE_TEXTURE = 8,
    COMBINE_INTERPOLATE_TEXTURE_ALPHA = 9,
};
enum { TEXGEN_NONE = 0, TEXGEN_OBJECT_LINEAR = 1, TEXGEN_EYE_LINEAR = 2 };
// Blending factors and equations, with OpenGL's values.
enum {
    ZERO = 0,
    ONE = 1,
    SRC_COLOR = 0x300,
    ONE_MINUS_SRC_COLOR = 0x301,
    DST_COLOR = 0x306,
    ONE_MINUS_DST_COLOR = 0x307,
    SRC_ALPHA = 0x302,
    ONE_MINUS_SRC_ALPHA = 0x303,
    DST_ALPHA = 0x304,
    ONE_MINUS_DST_ALPHA = 0x305,
    SRC_ALPHA_SATURATE = 0x308,
    BM_ADD = 0x8006,
    BM_SUBTRACT = 0x800A,
    BM_REVERSE_SUBTRACT = 0x800B,
};
enum {
    TEX_NORMAL_MAP = 0x1,
    TEX_NEAREST = 0x4,
    TEX_FADE_MIPMAPS = 0x8,
    TEX_CLAMP_S = 0x100,
    TEX_CLAMP_T = 0x200,
    TEX_CLAMP_R = 0x400,  // kept for the scenes that pass it (the sky's 0x700); it changes nothing
    // Wanted bits a texel (the highest bit set wins); none: the image's own.
    TEX_BITS_16 = 0x10,
    TEX_BITS_32 = 0x20,
    TEX_BITS_64 = 0x40,
    TEX_BITS_128 = 0x80,
};
constexpr int MAX_TEXTURE_UNITS = 32;

struct TextureRecord {
    uint32_t id = 0;  // the API's texture name; 0 marks a free slot
    int32_t type = TEXTURE_2D;
    void* images[6] = {};  // Image* per face, or one Image3D*, or one RenderTarget*
    int32_t bits = 0;      // bit-depth hint: 0, 16, 32, 64 or 128
    bool clampS = false, clampT = false, clampR = false;
    bool nearest = false;
    bool renderTarget = false;

    Image* image(int face = 0) const { return static_cast<Image*>(images[face]); }
    Image3D* volume() const { return static_cast<Image3D*>(images[0]); }
    RenderTarget* target() const { return static_cast<RenderTarget*>(images[0]); }
};

struct FragmentShaderRecord {
    uint32_t id = 0;
    const char* text = nullptr;
    int32_t length = 0;
    uint32_t target = 0;
};

struct VertexShaderRecord {
    uint32_t id = 0;
    const char* text = nullptr;
    int32_t length = 0;
};

class Renderer {
public:
    Renderer();
    virtual ~Renderer() = default;

    // What an implementation gives (OpenGLRenderer for OpenGL).
    virtual void createTexture(TextureRecord& record) = 0;
    virtual void destroyTexture(TextureRecord& record) = 0;
    virtual bool uploadTexture(TextureRecord& record) = 0;
    virtual void unbindTextures() = 0;
    virtual void createFragmentShader(FragmentShaderRecord& record) = 0;
    virtual void destroyFragmentShader(FragmentShaderRecord& record) = 0;
    virtual void uploadFragmentShader(FragmentShaderRecord& record) = 0;
    virtual void createVertexShader(VertexShaderRecord& record) = 0;
    virtual void destroyVertexShader(VertexShaderRecord& record) = 0;
    virtual void uploadVertexShader(VertexShaderRecord& record) = 0;
    virtual bool makeCurrent() = 0;
    virtual void changeTextureUnit(int32_t unit) = 0;
    virtual void changeTexture(int32_t index) = 0;
    virtual void changeTextureCombine(int32_t colorMode, int32_t alphaMode) = 0;
    virtual void changeTexGen(int32_t mode) = 0;
    virtual void changeFragmentShader(int32_t index) = 0;
    virtual void changeVertexShader(int32_t index) = 0;
    virtual void changeBlending(int32_t src, int32_t dst, int32_t mode) = 0;
    virtual void setSwapInterval(int32_t interval) = 0;
    // The window's picture: drawing into the window (and makeCurrent after a render target)
    // covers width x height.
    virtual void setViewport(int32_t width, int32_t height) { viewportWidth = width, viewportHeight = height; }
    virtual void setAnisotropic(int32_t index, bool enabled) = 0;

    void initState();
    // Code that changed the API's state behind the renderer (raw OpenGL in a scene) calls this
    // before the next apply: the state the mirror stands for is put back (no texture, modulate,
    // no texture generation, no shader or GLSL program, no blending, the add equation) and the
    // mirror matches it again. Anything else raw code changed is its own to restore.
    virtual void resetStateCache() { initState(); }
    void clearSelection();
    void apply();
    void releaseAll();

    int32_t addTexture(const char* fileName, int32_t flags);
    int32_t addTexture(Image* image, int32_t flags);
    int32_t insertTexture(const TextureRecord& record);
    void removeTexture(int32_t index);
    void removeFragmentShader(int32_t index);
    void removeVertexShader(int32_t index);
    int32_t nextTexture(int32_t index) const;
    // A render-target texture of the given size and format code; -1 when it cannot be made.
    int32_t addRenderTarget(int32_t width, int32_t height, bool mipMapped, bool cubeMap, int32_t format);
    // The type of a live texture, or -1.
    int32_t textureType(int32_t index) const;

    Array<TextureRecord> textures;
    int32_t nTextureUnits = 1;
    int32_t activeUnit = 0;
    int32_t selectedTextures[MAX_TEXTURE_UNITS], currentTextures[MAX_TEXTURE_UNITS];
    int32_t selectedColorCombine[MAX_TEXTURE_UNITS], currentColorCombine[MAX_TEXTURE_UNITS];
    int32_t selectedAlphaCombine[MAX_TEXTURE_UNITS], currentAlphaCombine[MAX_TEXTURE_UNITS];
    int32_t selectedTexGen[MAX_TEXTURE_UNITS], currentTexGen[MAX_TEXTURE_UNITS];
    Array<FragmentShaderRecord> fragmentShaders;
    int32_t selectedFragmentShader = -1, currentFragmentShader = -1;
    Array<VertexShaderRecord> vertexShaders;
    int32_t selectedVertexShader = -1, currentVertexShader = -1;
    int32_t currentSrcBlend = -1, selectedSrcBlend = -1;
    int32_t currentDstBlend = -1, selectedDstBlend = -1;
    int32_t currentBlendMode = 0, selectedBlendMode = 0;
    bool currentBlending = false, selectedBlending = false;
    bool redFirst = true;
    bool colorMipMaps = false;
    bool anisotropic = false;
    int32_t viewportWidth = 0, viewportHeight = 0;
    uint32_t apiCalls = 0;  // API calls made by the change and upload operations, for tests and debugging

protected:
    // The implementation's value of the "add" blend equation, the API's default.
    int32_t blendModeAdd = 0;

private:
    bool unitChanges(int32_t unit) const;  // whether apply has anything to do on the unit
};
