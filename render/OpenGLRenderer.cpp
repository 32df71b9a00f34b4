/*
 * Carries out the renderer's texture, shader, combiner and blending changes as OpenGL calls,
 * skipping those that would set what is already set. The knowledge of what is set lives in the
 * current... fields, kept per texture unit for textures, combine modes and coordinate generation,
 * and activeUnit says which unit a change applies to. Creating a texture or program leaves it
 * bound, and the matching upload relies on that binding, so the two must follow each other
 * directly. Code that changes OpenGL state on its own must be followed by resetStateCache, which
 * brings context and mirror to the same known state.
 */
#include "render/OpenGLRenderer.h"

#include "image/Image.h"
#include "render/Extensions.h"
#include "render/RenderTarget.h"

#include <initializer_list>

// Every OpenGL call of the renderer goes through here, so it can be counted.
#define GL(call) (apiCalls++, call)

namespace {

// The three format arguments of a texture upload. An internal format of 0 means the image can't be
// uploaded; pixel and type stay 0 for compressed formats, whose upload call doesn't take them.
struct UploadFormat {
    GLenum internal, pixel, type;
};

UploadFormat uploadFormat(int32_t format, int32_t bits) {
    UploadFormat f = {0, 0, 0};
    switch (format) {
        // Intensity copies the one channel into red, green, blue and alpha alike, so the image can
        // serve as colour and as alpha.
        case FORMAT_I8: f = {GL_INTENSITY, GL_LUMINANCE, GL_UNSIGNED_BYTE}; break;
        case FORMAT_RGB8: f = {GL_RGB8, GL_RGB, GL_UNSIGNED_BYTE}; break;
        case FORMAT_RGBA8: f = {GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE}; break;
        case FORMAT_I32F: f = {GL_INTENSITY_FLOAT32_ATI, GL_LUMINANCE, GL_FLOAT}; break;
        case FORMAT_RGB32F: f = {GL_RGB_FLOAT32_ATI, GL_RGB, GL_FLOAT}; break;
        case FORMAT_RGBA32F: f = {GL_RGBA_FLOAT32_ATI, GL_RGBA, GL_FLOAT}; break;
        // Red in the high bits, as GL_UNSIGNED_SHORT_5_6_5 has it; eight bits a channel inside
        // keep every bit of the 16.
        case FORMAT_RGB565: f = {GL_RGB8, GL_RGB, GL_UNSIGNED_SHORT_5_6_5}; break;
        case FORMAT_DXT1: f = {GL_COMPRESSED_RGB_S3TC_DXT1_EXT, 0, 0}; break;
        case FORMAT_DXT3: f = {GL_COMPRESSED_RGBA_S3TC_DXT3_EXT, 0, 0}; break;
        case FORMAT_DXT5: f = {GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, 0, 0}; break;
        default: break;
    }
    // The comparison relies on FORMAT_DXT1 and the other compressed formats being numbered above
    // the plain ones, so that compressed data keeps its own internal format.
    if (bits == 16 && format < FORMAT_DXT1) f.internal = GL_RGB5;
    return f;
}

}  // namespace

OpenGLRenderer::OpenGLRenderer(void* window, SwapInterval swapInterval) : window(window), swapInterval(swapInterval) {
    redFirst = true;
    blendModeAdd = BM_ADD;
    nTextureUnits = 1;
    if (gl::GL_ARB_multitexture) {
        // Starts at 1 so that a failed query still leaves a usable count. The result is held
        // between 1 and 16: a driver that reports 32 units gives 16.
        GLint units = 1;
        glGetIntegerv(GL_MAX_TEXTURE_UNITS_ARB, &units);
        nTextureUnits = units < 1 ? 1 : units > 16 ? 16 : units;
    }
    initState();
}

// Types other than cube and 3D map to the 2D target, so this doesn't check a type; uploadLevels
// turns unknown ones away.
unsigned OpenGLRenderer::targetOf(int32_t type) {
    return type == TEXTURE_CUBE ? GL_TEXTURE_CUBE_MAP_ARB : type == TEXTURE_3D ? GL_TEXTURE_3D_EXT : GL_TEXTURE_2D;
}

// A render target gets no texture name here: the record owns a RenderTarget instead, kept in the
// first image slot. An ordinary texture is left bound on the active unit for uploadTexture,
// without a change to currentTextures.
void OpenGLRenderer::createTexture(TextureRecord& record) {
    if (record.renderTarget) {
        record.images[0] = new RenderTarget;
        return;
    }
    GL(glGenTextures(1, &record.id));
    GL(glBindTexture(targetOf(record.type), record.id));
}

void OpenGLRenderer::destroyTexture(TextureRecord& record) {
    if (record.renderTarget && record.target()) {
        // The target releases its own resources before the object is deleted, and the slot is
        // cleared so that the record holds no dangling pointer.
        record.target()->destroy();
        delete record.target();
        record.images[0] = nullptr;
    }
    GL(glDeleteTextures(1, &record.id));
}

bool OpenGLRenderer::uploadTexture(TextureRecord& record) {
    // The result is kept rather than returned at once, because the old binding must come back
    // after a failed upload too.
    bool ok = uploadLevels(record);
    // createTexture bound the new texture behind the mirror's back: put back what the mirror says.
    int32_t current = currentTextures[activeUnit];
    // With no current texture there is nothing to restore: the next changeTexture to a valid index
    // sees a difference from the mirror and binds anew.
    if (current >= 0) {
        const TextureRecord& shown = textures[uint32_t(current)];
        GL(glBindTexture(targetOf(shown.type), shown.id));
    }
    return ok;
}

// Works on whatever texture is bound to the record's target on the active unit. False means a
// missing image, an unsupported format or type, or no entry point for volumes; parameters and
// earlier faces may already have been set by then.
bool OpenGLRenderer::uploadLevels(TextureRecord& record) {
    GLenum target = targetOf(record.type);
    if (record.type == TEXTURE_2D) {
        GL(glTexParameteri(target, GL_TEXTURE_WRAP_S, record.clampS ? GL_CLAMP_TO_EDGE : GL_REPEAT));
        GL(glTexParameteri(target, GL_TEXTURE_WRAP_T, record.clampT ? GL_CLAMP_TO_EDGE : GL_REPEAT));
    } else if (record.type == TEXTURE_CUBE) {
        GL(glTexParameteri(target, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE));
        GL(glTexParameteri(target, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE));
    } else if (record.type == TEXTURE_3D) {
        // Two channels have no matching pair of internal and pixel formats.
        Image3D* volume = record.volume();
        if (!volume || (volume->channels != 1 && volume->channels != 3 && volume->channels != 4)) return false;
        GL(glTexParameteri(target, GL_TEXTURE_WRAP_S, record.clampS ? GL_CLAMP_TO_EDGE : GL_REPEAT));
        GL(glTexParameteri(target, GL_TEXTURE_WRAP_T, record.clampT ? GL_CLAMP_TO_EDGE : GL_REPEAT));
        GL(glTexParameteri(target, GL_TEXTURE_WRAP_R, record.clampR ? GL_CLAMP_TO_EDGE : GL_REPEAT));
    } else {
        return false;
    }
    GLint mag = record.nearest ? GL_NEAREST : GL_LINEAR;
    // The volume was checked above, but image 0 may still be missing here; 0 levels then picks a
    // filter without mip-maps, and the face loop returns false.
    int32_t levels = record.type == TEXTURE_3D ? record.volume()->nMipMaps
        : record.image(0)                      ? record.image(0)->nMipMaps
                                               : 0;
    GL(glTexParameteri(target, GL_TEXTURE_MAG_FILTER, mag));
    // A mip-mapping filter on a texture with a single level would make it incomplete, and OpenGL
    // would then treat it as if texturing were off. With several levels, record.nearest affects
    // magnification only.
    GL(glTexParameteri(target, GL_TEXTURE_MIN_FILTER, levels > 1 ? GL_LINEAR_MIPMAP_LINEAR : mag));

    if (record.type == TEXTURE_3D) {
        Image3D* v = record.volume();
        GLenum internal = v->channels == 3 ? GL_RGB8 : v->channels == 4 ? GL_RGBA8 : GL_INTENSITY;
        GLenum pixel = v->channels == 1 ? GL_LUMINANCE : v->channels == 3 ? GL_RGB : GL_RGBA;
        if (!gl::glTexImage3DEXT) return false;
        // The levels end where getPixels gives null, here and in the face loop below.
        for (int32_t l = 0; v->getPixels(l); l++)
            GL(gl::glTexImage3DEXT(GL_TEXTURE_3D_EXT, l, internal, v->getWidth(l), v->getHeight(l), v->getDepth(l), 0,
                                   pixel, GL_UNSIGNED_BYTE, v->getPixels(l)));
        return true;
    }

    bool compression = gl::GL_ARB_texture_compression && gl::GL_EXT_texture_compression_s3tc;
    for (int face = 0; face < (record.type == TEXTURE_CUBE ? 6 : 1); face++) {
        Image* image = record.image(face);
        if (!image) return false;
        // Decompressing comes before uploadFormat, which reads the image's format, and before the
        // choice between the two upload calls. The image itself is changed, not a copy.
        if (isCompressed(image->format) && !compression) image->decompress();
        if (colorMipMaps) image->colorizeMipMaps();
        // The six face targets have consecutive values, so face 0 is positive X, face 1 negative
        // X, and face 5 negative Z.
        GLenum faceTarget =
            record.type == TEXTURE_CUBE ? GLenum(GL_TEXTURE_CUBE_MAP_POSITIVE_X_ARB + face) : GL_TEXTURE_2D;
        UploadFormat f = uploadFormat(image->format, record.bits);
        if (!f.internal) return false;
        for (int32_t l = 0; image->getPixels(l); l++) {
            if (isCompressed(image->format))
                GL(gl::glCompressedTexImage2DARB(faceTarget, l, f.internal, image->getWidth(l), image->getHeight(l), 0,
                                                 image->getMipMappedSize(l, 1), image->getPixels(l)));
            else
                GL(glTexImage2D(faceTarget, l, GLint(f.internal), image->getWidth(l), image->getHeight(l), 0, f.pixel,
                                f.type, image->getPixels(l)));
        }
    }
    return true;
}

void OpenGLRenderer::setViewport(int32_t width, int32_t height) {
    Renderer::setViewport(width, height);
    GL(glViewport(0, 0, width, height));
}

// Sets the state outright instead of going through the change methods, since those would skip
// calls on the word of a mirror that may no longer be true.
void OpenGLRenderer::resetStateCache() {
    // Counts down so that unit 0 is the last one selected, which is the active unit the mirror
    // starts from.
    for (int32_t u = nTextureUnits - 1; u >= 0; u--) {
        if (gl::glActiveTextureARB) GL(gl::glActiveTextureARB(GLenum(GL_TEXTURE0_ARB + u)));
        GL(glDisable(GL_TEXTURE_2D));
        if (gl::GL_ARB_texture_cube_map) GL(glDisable(GL_TEXTURE_CUBE_MAP_ARB));
        if (gl::GL_EXT_texture3D) GL(glDisable(GL_TEXTURE_3D_EXT));
        GL(glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE));
        for (GLenum e : {GL_TEXTURE_GEN_S, GL_TEXTURE_GEN_T, GL_TEXTURE_GEN_R, GL_TEXTURE_GEN_Q}) GL(glDisable(e));
    }
    if (gl::GL_ARB_fragment_program) GL(glDisable(GL_FRAGMENT_PROGRAM_ARB));
    if (gl::GL_ARB_vertex_program) GL(glDisable(GL_VERTEX_PROGRAM_ARB));
    // A program object in use takes precedence over the assembly vertex and fragment programs, so
    // one left bound would keep them from running.
    if (gl::GL_VERSION_2_0 && gl::glUseProgram) GL(gl::glUseProgram(0));
    GL(glDisable(GL_BLEND));
    if ((gl::GL_EXT_blend_minmax || gl::GL_EXT_blend_subtract) && gl::glBlendEquationEXT)
        GL(gl::glBlendEquationEXT(GL_FUNC_ADD_EXT));
    initState();  // the mirror: unit 0 active, every unit as above
}

void OpenGLRenderer::unbindTextures() {
    for (int32_t u = 0; u < nTextureUnits; u++) {
        // Going through changeTextureUnit keeps activeUnit right; the last unit is the active one
        // afterwards.
        changeTextureUnit(u);
        GL(glBindTexture(GL_TEXTURE_1D, 0));
        GL(glBindTexture(GL_TEXTURE_2D, 0));
        if (gl::GL_EXT_texture3D) GL(glBindTexture(GL_TEXTURE_3D_EXT, 0));
        if (gl::GL_ARB_texture_cube_map) GL(glBindTexture(GL_TEXTURE_CUBE_MAP_ARB, 0));
    }
}

// The record's target picks the kind of shader. The new one is left bound because
// uploadFragmentShader names no id. Register combiners match neither branch, so their id is not
// set here.
void OpenGLRenderer::createFragmentShader(FragmentShaderRecord& record) {
    if (record.target == GL_FRAGMENT_PROGRAM_ARB && gl::glGenProgramsARB) {
        GL(gl::glGenProgramsARB(1, &record.id));
        GL(gl::glBindProgramARB(GL_FRAGMENT_PROGRAM_ARB, record.id));
    } else if (record.target == GL_FRAGMENT_SHADER_ATI && gl::glGenFragmentShadersATI) {
        // The macro is a comma expression, so it passes on the value of the call, here the new
        // shader's name.
        record.id = GL(gl::glGenFragmentShadersATI(1));
        GL(gl::glBindFragmentShaderATI(record.id));
    }
}

void OpenGLRenderer::destroyFragmentShader(FragmentShaderRecord& record) {
    if (record.target == GL_FRAGMENT_PROGRAM_ARB && gl::glDeleteProgramsARB)
        GL(gl::glDeleteProgramsARB(1, &record.id));
    else if (record.target == GL_FRAGMENT_SHADER_ATI && gl::glDeleteFragmentShaderATI)
        GL(gl::glDeleteFragmentShaderATI(record.id));
    else if (record.target == GL_REGISTER_COMBINERS_NV)
        GL(glDeleteLists(record.id, 1));
}

// The text goes to the fragment program bound at that moment. Its length is passed along, so it
// needs no terminating zero.
void OpenGLRenderer::uploadFragmentShader(FragmentShaderRecord& record) {
    if (gl::glProgramStringARB)
        GL(gl::glProgramStringARB(GL_FRAGMENT_PROGRAM_ARB, GL_PROGRAM_FORMAT_ASCII_ARB, record.length, record.text));
}

// Without the entry point the id stays as it was. Otherwise the program is left bound for
// uploadVertexShader, which works on the bound one.
void OpenGLRenderer::createVertexShader(VertexShaderRecord& record) {
    if (!gl::glGenProgramsARB) return;
    GL(gl::glGenProgramsARB(1, &record.id));
    GL(gl::glBindProgramARB(GL_VERTEX_PROGRAM_ARB, record.id));
}

void OpenGLRenderer::destroyVertexShader(VertexShaderRecord& record) {
    if (gl::glDeleteProgramsARB) GL(gl::glDeleteProgramsARB(1, &record.id));
}

void OpenGLRenderer::uploadVertexShader(VertexShaderRecord& record) {
    if (gl::glProgramStringARB)
        GL(gl::glProgramStringARB(GL_VERTEX_PROGRAM_ARB, GL_PROGRAM_FORMAT_ASCII_ARB, record.length, record.text));
}

bool OpenGLRenderer::makeCurrent() {
    // One context serves everything; drawing goes back to the window's frame buffer.
    if (gl::GL_EXT_framebuffer_object) GL(gl::glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, 0));
    // A width of 0 means there is no size to restore yet, so the context's viewport is left alone.
    if (viewportWidth > 0) GL(glViewport(0, 0, viewportWidth, viewportHeight));
    // The targets drawn into get their mip-maps now, each bound for the moment on the active
    // unit, which then has its own texture back.
    for (uint32_t i = 0; i < textures.count; i++) {
        TextureRecord& record = textures[i];
        RenderTarget* target = record.renderTarget ? record.target() : nullptr;
        if (!target || !target->drawnInto) continue;
        GLenum kind = targetOf(record.type);
        int32_t current = currentTextures[activeUnit];
        // Bindings are separate for each target. If the unit's current texture is a cube map and
        // the render target is 2D, the cube map's binding was never disturbed, and 0 is enough for
        // the 2D one.
        GLuint previous =
            current >= 0 && textures[uint32_t(current)].type == record.type ? textures[uint32_t(current)].id : 0;
        GL(glBindTexture(kind, record.id));
        GL(target->makeMipMaps());
        GL(glBindTexture(kind, previous));
    }
    return true;
}

// All per-unit mirror fields are indexed with activeUnit, so unit must lie between 0 and
// nTextureUnits - 1; it is not checked here.
void OpenGLRenderer::changeTextureUnit(int32_t unit) {
    if (unit == activeUnit) return;
    activeUnit = unit;
    if (gl::glActiveTextureARB) GL(gl::glActiveTextureARB(GLenum(GL_TEXTURE0_ARB + unit)));
}

// A negative index turns texturing off on the active unit. It must be the same negative value the
// mirror uses for no texture, because the disabling branch reads the old record.
void OpenGLRenderer::changeTexture(int32_t index) {
    int32_t current = currentTextures[activeUnit];
    if (index == current) return;
    const TextureRecord* old = current >= 0 ? &textures[uint32_t(current)] : nullptr;
    // An old render target is released while its texture is still bound; the new one is attached
    // further down, after its own texture has been bound.
    if (old && old->renderTarget && old->target()) old->target()->releaseTexture();
    if (index < 0) {
        GL(glDisable(targetOf(old->type)));
    } else {
        const TextureRecord& next = textures[uint32_t(index)];
        GLenum target = targetOf(next.type);
        if (!old) {
            GL(glEnable(target));
        } else if (old->type != next.type) {
            // Only one target may stay enabled on a unit: a cube map wins over 3D, and 3D over 2D,
            // so a cube map left enabled would hide a 2D texture.
            GL(glDisable(targetOf(old->type)));
            GL(glEnable(target));
        }
        GL(glBindTexture(target, next.id));
        if (next.renderTarget && next.target()) next.target()->bindTexture();
    }
    currentTextures[activeUnit] = index;
}

// Sets up the colour or the alpha half of the active unit's combiner. The switch fills in the
// function and its n arguments, and the end of the method sends them: COMBINE_MODULATE has two
// arguments and so takes 1 + 2 * 2 = 5 calls. The unit must also be in GL_COMBINE_ARB mode for
// this to show.
void OpenGLRenderer::setCombine(int32_t mode, bool alpha) {
    const GLenum combine = alpha ? GL_COMBINE_ALPHA_ARB : GL_COMBINE_RGB_ARB;
    const GLenum source[3] = {GLenum(alpha ? GL_SOURCE0_ALPHA_ARB : GL_SOURCE0_RGB_ARB),
                              GLenum(alpha ? GL_SOURCE1_ALPHA_ARB : GL_SOURCE1_RGB_ARB),
                              GLenum(alpha ? GL_SOURCE2_ALPHA_ARB : GL_SOURCE2_RGB_ARB)};
    const GLenum operand[3] = {GLenum(alpha ? GL_OPERAND0_ALPHA_ARB : GL_OPERAND0_RGB_ARB),
                               GLenum(alpha ? GL_OPERAND1_ALPHA_ARB : GL_OPERAND1_RGB_ARB),
                               GLenum(alpha ? GL_OPERAND2_ALPHA_ARB : GL_OPERAND2_RGB_ARB)};
    // Most arguments read the colour in the colour half and the alpha in the alpha half.
    const GLint c = alpha ? GL_SRC_ALPHA : GL_SRC_COLOR;
    struct Stage {
        GLint source, operand;
    };
    GLint function = 0;
    Stage stages[3] = {{0, 0}, {0, 0}, {0, 0}};
    int n = 0;
    const GLint unitTexture = GLint(GL_TEXTURE0_ARB + activeUnit);
    switch (mode) {
        case COMBINE_MODULATE:
            function = GL_MODULATE, n = 2, stages[0] = {GL_PREVIOUS_ARB, c}, stages[1] = {GL_TEXTURE, c};
            break;
        case COMBINE_DOT3:
            // GL_DOT3_RGBA_ARB writes its result to alpha as well and exists only as a colour
            // function, so there is nothing to set for the alpha half.
            if (alpha) return;
            function = GL_DOT3_RGBA_ARB, n = 2, stages[0] = {GL_PREVIOUS_ARB, c}, stages[1] = {GL_TEXTURE, c};
            break;
        case COMBINE_DOT3_TEXTURES:
            if (alpha) return;
            // Names the textures of two units directly: on unit 0 this is texture 0 with texture
            // 1, whatever the earlier result was. The unit after the active one must therefore
            // exist and hold a texture.
            function = GL_DOT3_RGBA_ARB, n = 2, stages[0] = {unitTexture, c}, stages[1] = {unitTexture + 1, c};
            break;
        case COMBINE_ADD:
            function = GL_ADD, n = 2, stages[0] = {GL_PREVIOUS_ARB, c}, stages[1] = {GL_TEXTURE, c};
            break;
        case COMBINE_REPLACE: function = GL_REPLACE, n = 1, stages[0] = {GL_TEXTURE, c}; break;
        case COMBINE_PREVIOUS: function = GL_REPLACE, n = 1, stages[0] = {GL_PREVIOUS_ARB, c}; break;
        case COMBINE_INTERPOLATE_PRIMARY:
            // Interpolation gives a0 * a2 + a1 * (1 - a2), so the third argument is the weight.
            // With a primary colour of 0.25 here, the result is a quarter texture and three
            // quarters previous.
            function = GL_INTERPOLATE_ARB, n = 3;
            stages[0] = {GL_TEXTURE, c}, stages[1] = {GL_PREVIOUS_ARB, c}, stages[2] = {GL_PRIMARY_COLOR_ARB, c};
            break;
        case COMBINE_INTERPOLATE_TEXTURE:
            function = GL_INTERPOLATE_ARB, n = 3;
            stages[0] = {GL_PRIMARY_COLOR_ARB, c}, stages[1] = {GL_PREVIOUS_ARB, c}, stages[2] = {GL_TEXTURE, c};
            break;
        case COMBINE_INTERPOLATE_TEXTURE_ALPHA:
            function = GL_INTERPOLATE_ARB, n = 3;
            // The weight is the texture's alpha in both halves: alpha 1 keeps the previous colour
            // and alpha 0 shows the texture.
            stages[0] = {GL_PREVIOUS_ARB, c}, stages[1] = {GL_TEXTURE, c}, stages[2] = {GL_TEXTURE, GL_SRC_ALPHA};
            break;
        default: return;  // COMBINE_NONE and unknown modes set nothing
    }
    GL(glTexEnvi(GL_TEXTURE_ENV, combine, function));
    for (int i = 0; i < n; i++) {
        GL(glTexEnvi(GL_TEXTURE_ENV, source[i], stages[i].source));
        GL(glTexEnvi(GL_TEXTURE_ENV, operand[i], stages[i].operand));
    }
}

void OpenGLRenderer::changeTextureCombine(int32_t colorMode, int32_t alphaMode) {
    int32_t u = activeUnit;
    if (colorMode == currentColorCombine[u] && alphaMode == currentAlphaCombine[u]) return;
    // When both halves want the same simple mode, one call to the plain texture environment does
    // the work; modulating through the combiner could take 1 + 5 + 5 = 11.
    if (colorMode == alphaMode &&
        (colorMode == COMBINE_MODULATE || colorMode == COMBINE_ADD || colorMode == COMBINE_REPLACE)) {
        GLint mode = colorMode == COMBINE_MODULATE ? GL_MODULATE : colorMode == COMBINE_ADD ? GL_ADD : GL_REPLACE;
        GL(glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, mode));
    } else {
        GL(glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_COMBINE_ARB));
        if (colorMode != currentColorCombine[u]) setCombine(colorMode, false);
        if (alphaMode != currentAlphaCombine[u]) setCombine(alphaMode, true);
    }
    currentColorCombine[u] = colorMode;
    currentAlphaCombine[u] = alphaMode;
}

void OpenGLRenderer::changeTexGen(int32_t mode) {
    int32_t current = currentTexGen[activeUnit];
    if (mode == current) return;
    const GLenum enables[4] = {GL_TEXTURE_GEN_S, GL_TEXTURE_GEN_T, GL_TEXTURE_GEN_R, GL_TEXTURE_GEN_Q};
    const GLenum coordinates[4] = {GL_S, GL_T, GL_R, GL_Q};
    if (mode == TEXGEN_NONE) {
        for (GLenum e : enables) GL(glDisable(e));
    } else {
        // Going from one generating mode to another finds the four coordinates already enabled.
        if (current == TEXGEN_NONE)
            for (GLenum e : enables) GL(glEnable(e));
        GLint generation = mode == TEXGEN_OBJECT_LINEAR ? GL_OBJECT_LINEAR
            : mode == TEXGEN_EYE_LINEAR                 ? GL_EYE_LINEAR
                                                        : 0;
        // Modes other than object and eye linear only get the coordinates enabled; the generation
        // function stays as it was.
        if (generation)
            for (GLenum c : coordinates) GL(glTexGeni(c, GL_TEXTURE_GEN_MODE, generation));
    }
    currentTexGen[activeUnit] = mode;
}

// The old record is still read for its target, so the current index must refer to an existing
// shader when this is called.
void OpenGLRenderer::changeFragmentShader(int32_t index) {
    int32_t current = currentFragmentShader;
    if (index == current) return;
    if (index < 0) {
        GL(glDisable(fragmentShaders[uint32_t(current)].target));
    } else {
        const FragmentShaderRecord& next = fragmentShaders[uint32_t(index)];
        if (current < 0) {
            // Each kind of fragment shader has its own enable. A change within one kind needs only
            // a new binding; a change between kinds turns the old one off first.
            GL(glEnable(next.target));
        } else if (fragmentShaders[uint32_t(current)].target != next.target) {
            GL(glDisable(fragmentShaders[uint32_t(current)].target));
            GL(glEnable(next.target));
        }
        if (next.target == GL_FRAGMENT_PROGRAM_ARB && gl::glBindProgramARB)
            GL(gl::glBindProgramARB(GL_FRAGMENT_PROGRAM_ARB, next.id));
        else if (next.target == GL_FRAGMENT_SHADER_ATI && gl::glBindFragmentShaderATI)
            GL(gl::glBindFragmentShaderATI(next.id));
        else if (next.target == GL_REGISTER_COMBINERS_NV)
            GL(glCallList(next.id));
    }
    currentFragmentShader = index;
}

void OpenGLRenderer::changeVertexShader(int32_t index) {
    if (index == currentVertexShader) return;
    if (index < 0) {
        GL(glDisable(GL_VERTEX_PROGRAM_ARB));
    } else {
        // There is only one vertex target, so enabling is needed just when coming from no shader.
        if (currentVertexShader < 0) GL(glEnable(GL_VERTEX_PROGRAM_ARB));
        if (gl::glBindProgramARB) GL(gl::glBindProgramARB(GL_VERTEX_PROGRAM_ARB, vertexShaders[uint32_t(index)].id));
    }
    currentVertexShader = index;
}

// The selectedBlending field, not an argument, decides whether blending is on. While it is off,
// the arguments are ignored and the mirror keeps the last factors and equation, so turning it on
// again with the same values costs a single glEnable. Factors and mode are passed straight to
// OpenGL and must be its own constants.
void OpenGLRenderer::changeBlending(int32_t src, int32_t dst, int32_t mode) {
    if (selectedBlending) {
        if (src != currentSrcBlend || dst != currentDstBlend) {
            currentSrcBlend = src;
            currentDstBlend = dst;
            GL(glBlendFunc(GLenum(src), GLenum(dst)));
        }
        if (mode != currentBlendMode) {
            // Recorded even when the equation can't be set, so the comparison doesn't repeat for
            // the same mode.
            currentBlendMode = mode;
            if ((gl::GL_EXT_blend_minmax || gl::GL_EXT_blend_subtract) && gl::glBlendEquationEXT)
                GL(gl::glBlendEquationEXT(GLenum(mode)));
        }
        if (!currentBlending) {
            GL(glEnable(GL_BLEND));
            currentBlending = true;
        }
    } else if (currentBlending) {
        GL(glDisable(GL_BLEND));
        currentBlending = false;
    }
}

void OpenGLRenderer::setSwapInterval(int32_t interval) {
    // Only the low eight bits are passed on: 1 stays 1, while 256 would become 0.
    if (gl::WGL_EXT_swap_control && swapInterval) swapInterval(interval & 0xFF, window);
}

// Anisotropy belongs to the texture object, so the texture has to be bound to change it. This goes
// through changeTexture, which leaves it as the active unit's current texture.
void OpenGLRenderer::setAnisotropic(int32_t index, bool enabled) {
    if (!gl::GL_EXT_texture_filter_anisotropic || textureType(index) != TEXTURE_2D) return;
    changeTexture(index);
    // A value of 1 is ordinary isotropic filtering, which is how the setting is turned off;
    // enabling asks the driver for its maximum instead.
    GLint value = 1;
    if (enabled) GL(glGetIntegerv(GL_MAX_TEXTURE_MAX_ANISOTROPY_EXT, &value));
    GL(glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_ANISOTROPY_EXT, value));
}
