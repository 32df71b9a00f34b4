/*
 * Holds the API-independent half of the renderer: the selection that a draw asks for, the mirror
 * of the state in effect, and the registries of textures and shaders. Callers fill the selected
 * fields and call apply, which hands them to the virtual change operations and then empties the
 * selection. Textures come in from a file, an image or a render target, and all three ways end in
 * insertTexture, which gives out the index. Removal frees a slot without moving the others, so
 * indices already given out stay valid.
 */
#include "render/Renderer.h"

#include "base/File.h"
#include "base/Report.h"
#include "image/Image.h"
#include "render/RenderTarget.h"

#include <set>
#include <string>

// Fills all MAX_TEXTURE_UNITS entries, since nTextureUnits is still 1 here and the later loops run
// only up to its value at the time.
Renderer::Renderer() {
    for (int u = 0; u < MAX_TEXTURE_UNITS; u++) {
        selectedTextures[u] = currentTextures[u] = -1;
        selectedColorCombine[u] = currentColorCombine[u] = COMBINE_NONE;
        selectedAlphaCombine[u] = currentAlphaCombine[u] = COMBINE_NONE;
        selectedTexGen[u] = currentTexGen[u] = TEXGEN_NONE;
    }
}

void Renderer::initState() {
    for (int32_t u = 0; u < nTextureUnits; u++) {
        currentTextures[u] = -1;
        // The mirror says modulate while an empty selection says none, so the first apply after
        // this finds a combine change on the units unless a fragment shader is selected.
        currentColorCombine[u] = currentAlphaCombine[u] = COMBINE_MODULATE;
        currentTexGen[u] = TEXGEN_NONE;
    }
    activeUnit = 0;
    currentSrcBlend = currentDstBlend = -1;
    currentFragmentShader = currentVertexShader = -1;
    currentBlending = false;
    currentBlendMode = blendModeAdd;
    clearSelection();
}

void Renderer::clearSelection() {
    for (int32_t u = 0; u < nTextureUnits; u++) {
        selectedTextures[u] = -1;
        selectedColorCombine[u] = selectedAlphaCombine[u] = COMBINE_NONE;
        selectedTexGen[u] = TEXGEN_NONE;
    }
    selectedFragmentShader = selectedVertexShader = -1;
    // The blend factors and mode keep their last values; only the switch is cleared.
    selectedBlending = false;
}

// With a fragment shader selected the combine modes are left out of the comparison, as the shader
// takes the place of the fixed combine stage; apply skips changeTextureCombine on the same
// condition.
bool Renderer::unitChanges(int32_t u) const {
    return selectedTextures[u] != currentTextures[u] || selectedTexGen[u] != currentTexGen[u] ||
        (selectedFragmentShader == -1 &&
         (selectedColorCombine[u] != currentColorCombine[u] || selectedAlphaCombine[u] != currentAlphaCombine[u]));
}

void Renderer::apply() {
    for (int32_t u = 0; u < nTextureUnits; u++) {
        if (!unitChanges(u)) continue;  // nothing to do there, so no switch of the active unit either
        // The changes below act on the active unit, so the switch has to come first.
        changeTextureUnit(u);
        changeTexture(selectedTextures[u]);
        changeTexGen(selectedTexGen[u]);
        if (selectedFragmentShader == -1) changeTextureCombine(selectedColorCombine[u], selectedAlphaCombine[u]);
    }
    changeFragmentShader(selectedFragmentShader);
    changeVertexShader(selectedVertexShader);
    changeBlending(selectedSrcBlend, selectedDstBlend, selectedBlendMode);
    clearSelection();
}

// Applying an empty selection first switches textures and shaders off, so that nothing is still in
// use when it is destroyed.
void Renderer::releaseAll() {
    clearSelection();
    apply();
    unbindTextures();
    for (int32_t i = int32_t(textures.count) - 1; i >= 0; i--) removeTexture(i);
    for (int32_t i = int32_t(fragmentShaders.count) - 1; i >= 0; i--) removeFragmentShader(i);
    for (int32_t i = int32_t(vertexShaders.count) - 1; i >= 0; i--) removeVertexShader(i);
}

int32_t Renderer::addTexture(const char* fileName, int32_t flags) {
    Image* image = new Image;
    Failure read;
    // A normal map gets its levels only allocated here, because the picture is still to be
    // converted; addTexture fills them afterwards.
    bool loaded =
        image->loadImage(fileName, redFirst, (flags & TEX_NORMAL_MAP) ? MIPMAP_ALLOCATE : MIPMAP_CREATE, read);
    // Said once a file and run: each restart loads the textures again. A texture that loads may
    // still have been found amiss (cut short).
    static std::set<std::string> reported;
    // insert(...).second is true just for the first complaint about a name. A later failure of the
    // same file is silent but still returns -1.
    if (!read.why.empty() && reported.insert(fileName).second)
        report(loaded ? "the texture %s: %s" : "cannot load the texture %s: %s", absolutePath(fileName).c_str(),
               read.why.c_str());
    if (!loaded) {
        delete image;
        return -1;
    }
    return addTexture(image, flags);
}

// Takes ownership of the image: on success the record in the registry holds it, on failure it is
// deleted here, so the caller must not use it after a -1.
int32_t Renderer::addTexture(Image* image, int32_t flags) {
    TextureRecord record;
    // Tested from the highest down: flags of 0x90 hold both the 128 and the 16 bit, and give 128.
    record.bits = (flags & TEX_BITS_128) ? 128
        : (flags & TEX_BITS_64)          ? 64
        : (flags & TEX_BITS_32)          ? 32
        : (flags & TEX_BITS_16)          ? 16
                                         : 0;
    record.clampS = (flags & TEX_CLAMP_S) != 0;
    record.clampT = (flags & TEX_CLAMP_T) != 0;
    record.nearest = (flags & TEX_NEAREST) != 0;
    if (flags & TEX_NORMAL_MAP) {
        // The normals are worked out from a single channel of heights, so other formats are
        // reduced to grey first. The mip-maps follow last, made from the normals.
        if (image->format != FORMAT_I8) image->toGrayScale(redFirst, false);
        image->toNormalMap(redFirst);
        image->createMipMaps();
    }
    if (flags & TEX_FADE_MIPMAPS) image->fadeMipMapAlpha();
    record.type = TEXTURE_2D;
    record.images[0] = image;
    record.renderTarget = false;
    createTexture(record);
    if (uploadTexture(record)) return insertTexture(record);
    destroyTexture(record);
    delete image;
    return -1;
}

int32_t Renderer::insertTexture(const TextureRecord& record) {
    int32_t index = -1;
    // The first free slot is reused: with ids 5, 0, 7 the new record gets index 1. With none free
    // it is added at the end.
    for (uint32_t i = 0; i < textures.count; i++)
        if (textures[i].id == 0) {
            textures[i] = record;
            index = int32_t(i);
            break;
        }
    if (index < 0) index = int32_t(textures.add(record));
    // Takes an index, so the record must already be in the array.
    setAnisotropic(index, anisotropic);
    return index;
}

void Renderer::removeTexture(int32_t index) {
    if (index < 0 || uint32_t(index) >= textures.count) return;
    TextureRecord& record = textures[uint32_t(index)];
    if (record.id == 0) return;
    destroyTexture(record);
    // The pointers are untyped, so the record's type decides what they are deleted as. For a
    // render target images[0] is no Image and must not go through these deletes.
    if (!record.renderTarget) {
        if (record.type == TEXTURE_2D)
            delete record.image(0);
        else if (record.type == TEXTURE_CUBE)
            for (int f = 0; f < 6; f++) delete record.image(f);
        else if (record.type == TEXTURE_3D)
            delete record.volume();
    }
    for (void*& p : record.images) p = nullptr;
    // Frees the slot, and makes a second removal of the same index return early.
    record.id = 0;
}

void Renderer::removeFragmentShader(int32_t index) {
    if (index < 0 || uint32_t(index) >= fragmentShaders.count || fragmentShaders[uint32_t(index)].id == 0) return;
    destroyFragmentShader(fragmentShaders[uint32_t(index)]);
    fragmentShaders[uint32_t(index)].id = 0;
}

void Renderer::removeVertexShader(int32_t index) {
    if (index < 0 || uint32_t(index) >= vertexShaders.count || vertexShaders[uint32_t(index)].id == 0) return;
    destroyVertexShader(vertexShaders[uint32_t(index)]);
    vertexShaders[uint32_t(index)].id = 0;
}

// Walks the live textures: start with -1, pass each result back in, and stop at -1.
int32_t Renderer::nextTexture(int32_t index) const {
    for (uint32_t i = uint32_t(index + 1); i < textures.count; i++)
        if (textures[i].id != 0) return int32_t(i);
    return -1;
}

int32_t Renderer::textureType(int32_t index) const {
    if (index < 0 || uint32_t(index) >= textures.count || textures[uint32_t(index)].id == 0) return -1;
    return textures[uint32_t(index)].type;
}

int32_t Renderer::addRenderTarget(int32_t width, int32_t height, bool mipMapped, bool cubeMap, int32_t format) {
    TextureRecord record;
    record.type = cubeMap ? TEXTURE_CUBE : TEXTURE_2D;
    record.renderTarget = true;
    // For a render target this is expected to put the RenderTarget object into images[0], which is
    // why the flag and type are set before it.
    createTexture(record);
    RenderTarget* target = record.target();
    if (!target || !target->create(width, height, mipMapped, cubeMap, format)) {
        destroyTexture(record);
        return -1;
    }
    record.id = target->texture;  // the target made the texture; its name marks the slot as taken
    return insertTexture(record);
}
