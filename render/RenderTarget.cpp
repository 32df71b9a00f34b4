/*
 * Builds a framebuffer object around a texture and keeps the texture's mip-maps in step with what
 * is drawn. create has to succeed before makeCurrent or setCubeFace will do more than return
 * false. makeCurrent raises drawnInto on a mip-mapped target, and makeMipMaps lowers it, called
 * from bindTexture if the flag is still up. destroy frees the framebuffer and depth buffer but
 * leaves the texture name alone.
 */
#include "render/RenderTarget.h"

#include "render/Extensions.h"

namespace {

// The internal format for a format code, as the bits and pixel type it stands for.
GLenum internalFormat(int32_t format) {
    // Codes 1 to 3 share a format, as do 4 to 6 and 7 to 9: code 5 gives GL_RGBA_FLOAT16_ATI. A
    // code outside 0 to 9, such as -1 or 10, gives 0, which create takes as a refusal.
    if (format == 0) return GL_RGBA8;
    if (format >= 1 && format <= 3) return GL_RGBA16;
    if (format >= 4 && format <= 6) return GL_RGBA_FLOAT16_ATI;
    if (format >= 7 && format <= 9) return GL_RGBA_FLOAT32_ATI;
    return 0;
}

}  // namespace

// The renderer calls this right after binding the texture on its unit: a picture drawn since the
// levels were last made (and not finished by the renderer's makeCurrent) gets them now.
bool RenderTarget::bindTexture() {
    if (drawnInto) makeMipMaps();
    return true;
}

void RenderTarget::makeMipMaps() {
    drawnInto = false;
    if (mipMapped && gl::glGenerateMipmapEXT)
        gl::glGenerateMipmapEXT(cubeMap ? GL_TEXTURE_CUBE_MAP_ARB : GL_TEXTURE_2D);
}

bool RenderTarget::releaseTexture() { return true; }

bool RenderTarget::create(int32_t w, int32_t h, bool mips, bool cube, int32_t format) {
    width = w;
    height = h;
    mipMapped = mips;
    cubeMap = cube;
    GLenum internal = internalFormat(format);
    GLint maxSize = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSize);
    // These refusals come before any GL object is made, so there is nothing to undo.
    if (!gl::GL_EXT_framebuffer_object || !internal || w < 1 || h < 1 || w > maxSize || h > maxSize ||
        (cube && !gl::GL_ARB_texture_cube_map))
        return false;

    GLenum target = cube ? GL_TEXTURE_CUBE_MAP_ARB : GL_TEXTURE_2D;
    // Whatever the renderer has bound stays bound: its mirror of the API state must stay true.
    GLint previous = 0, previousFramebuffer = 0;
    glGetIntegerv(cube ? GL_TEXTURE_BINDING_CUBE_MAP_ARB : GL_TEXTURE_BINDING_2D, &previous);
    glGetIntegerv(GL_FRAMEBUFFER_BINDING_EXT, &previousFramebuffer);

    glGenTextures(1, &texture);
    glBindTexture(target, texture);
    // No pixels are passed below, so the type describes no data; the internal format decides the
    // storage.
    GLenum type = format >= 4 ? GL_FLOAT : GL_UNSIGNED_BYTE;
    for (int face = 0; face < (cube ? 6 : 1); face++)
        glTexImage2D(cube ? GLenum(GL_TEXTURE_CUBE_MAP_POSITIVE_X_ARB + face) : GL_TEXTURE_2D, 0, GLint(internal), w, h,
                     0, GL_RGBA, type, nullptr);
    glTexParameteri(target, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(target, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glTexParameteri(target, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    // This filter needs the whole chain of levels, or the texture counts as incomplete, so they
    // are made now from the still undefined picture.
    glTexParameteri(target, GL_TEXTURE_MIN_FILTER, mips ? GL_LINEAR_MIPMAP_LINEAR : GL_LINEAR);
    if (mips && gl::glGenerateMipmapEXT) gl::glGenerateMipmapEXT(target);

    gl::glGenFramebuffersEXT(1, &framebuffer);
    gl::glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, framebuffer);
    gl::glFramebufferTexture2DEXT(GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT,
                                  cube ? GLenum(GL_TEXTURE_CUBE_MAP_POSITIVE_X_ARB) : GL_TEXTURE_2D, texture, 0);
    // The depth buffer has the size of the colour image, and the six faces of a cube share it.
    gl::glGenRenderbuffersEXT(1, &depthBuffer);
    gl::glBindRenderbufferEXT(GL_RENDERBUFFER_EXT, depthBuffer);
    gl::glRenderbufferStorageEXT(GL_RENDERBUFFER_EXT, GL_DEPTH_COMPONENT24, w, h);
    gl::glFramebufferRenderbufferEXT(GL_FRAMEBUFFER_EXT, GL_DEPTH_ATTACHMENT_EXT, GL_RENDERBUFFER_EXT, depthBuffer);
    // The check looks at the bound framebuffer, so it has to come before the old bindings go back.
    bool complete = gl::glCheckFramebufferStatusEXT(GL_FRAMEBUFFER_EXT) == GL_FRAMEBUFFER_COMPLETE_EXT;

    gl::glBindRenderbufferEXT(GL_RENDERBUFFER_EXT, 0);
    gl::glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, GLuint(previousFramebuffer));
    glBindTexture(target, GLuint(previous));
    if (!complete) {
        // destroy does not touch the texture, so its name is deleted separately.
        destroy();
        glDeleteTextures(1, &texture);
        texture = 0;
        return false;
    }
    return true;
}

bool RenderTarget::destroy() {
    if (framebuffer && gl::glDeleteFramebuffersEXT) gl::glDeleteFramebuffersEXT(1, &framebuffer);
    if (depthBuffer && gl::glDeleteRenderbuffersEXT) gl::glDeleteRenderbuffersEXT(1, &depthBuffer);
    // With the names at 0 a second destroy deletes nothing, and makeCurrent refuses.
    framebuffer = depthBuffer = 0;
    return true;
}

bool RenderTarget::makeCurrent() {
    if (!framebuffer) return false;
    gl::glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, framebuffer);
    glViewport(0, 0, width, height);
    // Set before the drawing itself; a target without mip-maps has no levels to fall behind.
    drawnInto = mipMapped;
    return true;
}

bool RenderTarget::finish() { return true; }

bool RenderTarget::isLost() { return false; }

// Works whether or not this target is current, and puts another bound framebuffer back. The depth
// attachment stays, so depth from one face is still there for the next until cleared.
bool RenderTarget::setCubeFace(int32_t face) {
    if (!cubeMap || face < 0 || face > 5 || !framebuffer) return false;
    GLint bound = 0;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING_EXT, &bound);
    if (GLuint(bound) != framebuffer) gl::glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, framebuffer);
    gl::glFramebufferTexture2DEXT(GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT,
                                  GLenum(GL_TEXTURE_CUBE_MAP_POSITIVE_X_ARB + face), texture, 0);
    if (GLuint(bound) != framebuffer) gl::glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, GLuint(bound));
    return true;
}
