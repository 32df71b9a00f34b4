/*
 * Feeds loadExtensions made-up extension strings and a fake lookup, then reads the flags and
 * function pointers it leaves in the gl globals. Those globals outlast a test, so checks come
 * straight after a load: a new load decides the flags again but leaves the pointers of absent
 * extensions alone. That is why some checks ask the fake driver which names were requested instead
 * of looking at a pointer. The last test uses the flags of a real context.
 */
#include "render/Extensions.h"
#include "tests/support/GLContext.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

// A driver that offers exactly the entry points named.
struct FakeDriver {
    std::set<std::string> names;
    // Records a name whether or not it is offered, so a test can tell "never requested" from
    // "requested and not found".
    std::set<std::string> asked;
    // Static because the lookup is a plain function pointer; the object comes back through the
    // user pointer. The result is good only for comparing with null, never for calling.
    static void* lookup(const char* name, void* self) {
        FakeDriver* d = static_cast<FakeDriver*>(self);
        d->asked.insert(name);
        static char something;
        return d->names.count(name) ? &something : nullptr;
    }
    void load(const char* glString, const char* glxString = nullptr, int glxVersion = 0) {
        ExtensionSource source;
        source.glExtensions = glString;
        source.windowSystemExtensions = glxString;
        source.windowSystemVersion = glxVersion;
        source.lookup = lookup;
        source.user = this;
        loadExtensions(source);
    }
};

// These totals are pinned, so a change to the extension table needs its new numbers here.
TEST(Extensions, TableSize) {
    EXPECT_EQ(extensionRowCount(), 64);
    EXPECT_EQ(extensionFlagCount(), 63);
    EXPECT_EQ(extensionEntryCount(), 316);
}

TEST(Extensions, MatchingRule) {
    EXPECT_FALSE(isExtensionSupported(nullptr, "GL_ARB_shadow"));
    EXPECT_TRUE(isExtensionSupported("GL_A GL_EXT_texture3D", "GL_EXT_texture3D"));  // last, no space after
    // The first hit is followed by an x and is rejected; the search has to go on to the second,
    // which ends in a space.
    EXPECT_TRUE(isExtensionSupported("GL_EXT_texture3Dx GL_EXT_texture3D GL_B", "GL_EXT_texture3D"));
    EXPECT_FALSE(isExtensionSupported("GL_ARB_shadow_ambient", "GL_ARB_shadow"));
    EXPECT_TRUE(
        isExtensionSupported("WGL_ARB_multisample", "GL_ARB_multisample"));  // the character before is not looked at
    EXPECT_FALSE(isExtensionSupported("", "GL_ARB_shadow"));
}

TEST(Extensions, SpecialRows) {
    FakeDriver driver;
    driver.names = {"glProgramStringARB", "glBindProgramARB", "glBlendEquationEXT", "glVertexAttrib1sARB"};
    driver.load(
        "GL_ARB_shadow_ambient GL_ARB_fragment_program GL_EXT_blend_minmax GL_SGIS_texture_edge_clamp "
        "GL_ARB_texture_compression WGL_ARB_pixel_format GL_EXT_texture3D");
    EXPECT_FALSE(gl::GL_ARB_shadow);
    EXPECT_TRUE(gl::GL_ARB_shadow_ambient);
    EXPECT_TRUE(gl::GL_EXT_texture3D);
    // The 19 program functions come with either program extension; the attribute ones do not.
    EXPECT_FALSE(gl::GL_ARB_vertex_program);
    EXPECT_NE(gl::glProgramStringARB, nullptr);
    // The driver does not offer this one, yet it was requested: the whole group is fetched.
    EXPECT_TRUE(driver.asked.count("glIsProgramARB"));
    // The driver offers this name, so its absence here shows that the row was skipped, not that
    // the lookup failed.
    EXPECT_FALSE(driver.asked.count("glVertexAttrib1sARB"));
    // glBlendEquationEXT from the min/max extension alone.
    EXPECT_NE(gl::glBlendEquationEXT, nullptr);
    EXPECT_FALSE(gl::GL_EXT_blend_subtract);
    EXPECT_TRUE(gl::GL_EXT_blend_minmax);
    // The edge-clamp alias, the compression flag without its upload function.
    EXPECT_TRUE(gl::GL_EXT_texture_edge_clamp);
    // The string names the extension, but the lookup gave null for the upload function, and that
    // turns the flag off.
    EXPECT_FALSE(gl::GL_ARB_texture_compression);
    // A WGL name in the GL string counts, and its entry points are fetched.
    EXPECT_TRUE(gl::WGL_ARB_pixel_format);
    EXPECT_TRUE(driver.asked.count("glXChooseFBConfig"));
}

TEST(Extensions, WindowSystemRowsUnderTheirGlxNames) {
    struct Case {
        const char* glx;
        int version;
        bool multisample, swapControl, pixelFormat, pbuffer, renderTexture;
    };
    // Version 14 alone brings pixelFormat and pbuffer, with neither named in the string. At 12 and
    // 11 each needs its own SGIX name.
    const Case cases[] = {
        {"GLX_ARB_multisample GLX_EXT_swap_control", 14, true, true, true, true, false},
        {"GLX_MESA_swap_control GLX_SGIX_fbconfig", 12, false, true, true, false, false},
        {"GLX_SGI_swap_control GLX_SGIX_pbuffer", 11, false, true, false, true, false},
        {nullptr, 0, false, false, false, false, false},
    };
    for (const Case& c : cases) {
        FakeDriver driver;
        driver.load("GL_ARB_multitexture", c.glx, c.version);
        EXPECT_EQ(gl::WGL_ARB_multisample, c.multisample) << (c.glx ? c.glx : "none");
        EXPECT_EQ(gl::WGL_EXT_swap_control, c.swapControl);
        EXPECT_EQ(gl::WGL_ARB_pixel_format, c.pixelFormat);
        EXPECT_EQ(gl::WGL_ARB_pbuffer, c.pbuffer);
        EXPECT_EQ(gl::WGL_ARB_render_texture, c.renderTexture);
    }
    // Entry points of an absent extension are left as they were.
    FakeDriver driver;
    driver.names = {"glActiveTextureARB"};
    driver.load("GL_ARB_multitexture");
    EXPECT_NE(gl::glActiveTextureARB, nullptr);
    // The second load clears the flag but not the pointer, so a caller must test the flag: a
    // pointer that is not null proves nothing.
    driver.load("");
    EXPECT_FALSE(gl::GL_ARB_multitexture);
    EXPECT_NE(gl::glActiveTextureARB, nullptr);
}

TEST(Extensions, MesaOffersWhatTheRendererAndTerrainNeed) {
    GLContext context;
    REQUIRE_GL(context);
    EXPECT_TRUE(gl::GL_ARB_multitexture);
    EXPECT_TRUE(gl::GL_ARB_texture_env_combine);
    EXPECT_TRUE(gl::GL_ARB_texture_cube_map);
    EXPECT_TRUE(gl::GL_EXT_texture3D);
    EXPECT_TRUE(gl::GL_ARB_texture_compression);
    EXPECT_TRUE(gl::GL_EXT_texture_compression_s3tc);
    EXPECT_TRUE(gl::GL_ARB_vertex_buffer_object);
    EXPECT_TRUE(gl::GL_EXT_texture_filter_anisotropic);
    // Either extension will do, since the blend equation call can come from one without the other.
    EXPECT_TRUE(gl::GL_EXT_blend_minmax || gl::GL_EXT_blend_subtract);
    EXPECT_TRUE(gl::GL_EXT_texture_edge_clamp);
    EXPECT_TRUE(gl::GL_EXT_framebuffer_object);
    EXPECT_TRUE(gl::WGL_ARB_multisample);
    // Xvfb's GLX offers no swap control, so WGL_EXT_swap_control stays false there.
    EXPECT_TRUE(gl::WGL_ARB_pixel_format);
    EXPECT_NE(gl::glActiveTextureARB, nullptr);
    EXPECT_NE(gl::glCompressedTexImage2DARB, nullptr);
    EXPECT_NE(gl::glBindBufferARB, nullptr);
}

}  // namespace
