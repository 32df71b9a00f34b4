/*
 * Turns one table of extensions into flags and function pointers in namespace gl, and into a flat
 * array that pairs names with the addresses to fill. Loading walks the array once from top to
 * bottom: a row decides whether its extension is present, and the entry points after it are
 * fetched or passed over by that decision. The order of the table therefore matters, and a load
 * must come before the flags mean anything. The counting functions walk the same array and need no
 * context.
 */
#include "render/Extensions.h"

#include <cstdio>
#include <cstring>
#include <initializer_list>

namespace gl {

// ROW stays defined after the first inclusion of the table, because the array below includes it
// again and needs the same dispatch. Only the macros it leads to change their meaning in between.
#define ROW(name, kind) ROW_##kind(name)
#define ROW_GL(name) bool name = false;
#define ROW_WGL(name) bool name = false;
#define ROW_EXTRA(name) bool name = false;
#define ROW_CORE(name) bool name = false;
#define ROW_ALIAS(name)
#define ENTRY(name, type) type name = nullptr;
#define UNTYPED(name) ExtensionProc name = nullptr;
#define NONE()
#define SHARED()
#include "render/ExtensionTable.inc"
#undef ROW_GL
#undef ROW_WGL
#undef ROW_EXTRA
#undef ROW_CORE
#undef ROW_ALIAS
#undef ENTRY
#undef UNTYPED
#undef NONE
#undef SHARED

}  // namespace gl

namespace {

// The table as a flat list: a row, then its entry points.
enum ItemKind { GL_ROW, WGL_ROW, ALIAS_ROW, EXTRA_ROW, CORE_ROW, ENTRY_POINT, NO_ENTRY, SHARED_ENTRIES };
struct Item {
    ItemKind kind;
    const char* name;
    void* target;  // the flag of a row, the pointer of an entry point
};

// Made from the same table as the variables, so a new table line gets its variable and its array
// item together. Entry point addresses are held as void* and later written through a void**, which
// needs function pointers as wide as data pointers.
const Item items[] = {
#define ROW_GL(name) {GL_ROW, #name, &gl::name},
#define ROW_WGL(name) {WGL_ROW, #name, &gl::name},
#define ROW_EXTRA(name) {EXTRA_ROW, #name, &gl::name},
#define ROW_CORE(name) {CORE_ROW, #name, &gl::name},
#define ROW_ALIAS(name) {ALIAS_ROW, #name, nullptr},
#define ENTRY(name, type) {ENTRY_POINT, #name, reinterpret_cast<void*>(&gl::name)},
#define UNTYPED(name) {ENTRY_POINT, #name, reinterpret_cast<void*>(&gl::name)},
#define NONE() {NO_ENTRY, nullptr, nullptr},
#define SHARED() {SHARED_ENTRIES, nullptr, nullptr},
#include "render/ExtensionTable.inc"
};

bool anyOf(const char* extensions, std::initializer_list<const char*> names) {
    for (const char* n : names)
        if (isExtensionSupported(extensions, n)) return true;
    return false;
}

// A WGL row on GLX: its own name in either string, or the GLX extension that does the same.
bool windowSystemRow(const char* name, const ExtensionSource& s, const char* glString) {
    if (strcmp(name, "WGL_ARB_render_texture") == 0) return false;  // GLX has no render-to-texture
    if (isExtensionSupported(s.windowSystemExtensions, name) || isExtensionSupported(glString, name)) return true;
    const char* glx = s.windowSystemExtensions;
    // GLX 1.3 took frame buffer configurations, pbuffers and separate read drawables into its
    // core, so a version of 14 passes those three rows even when the string names no extension for
    // them.
    bool glx13 = s.windowSystemVersion >= 13;
    if (strcmp(name, "WGL_ARB_multisample") == 0) return anyOf(glx, {"GLX_ARB_multisample"});
    if (strcmp(name, "WGL_EXT_swap_control") == 0)
        return anyOf(glx, {"GLX_EXT_swap_control", "GLX_MESA_swap_control", "GLX_SGI_swap_control"});
    if (strcmp(name, "WGL_ARB_pixel_format") == 0) return glx13 || anyOf(glx, {"GLX_SGIX_fbconfig"});
    if (strcmp(name, "WGL_ARB_pbuffer") == 0) return glx13 || anyOf(glx, {"GLX_SGIX_pbuffer"});
    if (strcmp(name, "WGL_ARB_make_current_read") == 0) return glx13 || anyOf(glx, {"GLX_SGI_make_current_read"});
    if (strcmp(name, "WGL_ATI_pixel_format_float") == 0)
        return anyOf(glx, {"GLX_ATI_pixel_format_float", "GLX_ARB_fbconfig_float"});
    return false;
}

// With no lookup function, the entry points of present extensions become null while most flags
// stay set.
void* fetch(const ExtensionSource& s, const char* name) { return s.lookup ? s.lookup(name, s.user) : nullptr; }

}  // namespace

bool isExtensionSupported(const char* extensions, const char* name) {
    // An empty name has to stop here: strstr would match it at once, and a step of zero characters
    // would never move on.
    if (!extensions || !name || !*name) return false;
    size_t n = strlen(name);
    // For GL_EXT_texture in "GL_EXT_texture3D GL_EXT_texture", the first hit is followed by '3',
    // so the search goes on and accepts the second.
    for (const char* at = strstr(extensions, name); at; at = strstr(at + n, name))
        if (at[n] == ' ' || at[n] == '\0') return true;
    return false;
}

void loadExtensions(const ExtensionSource& source) {
    const char* glString = source.glExtensions;
    if (!glString) glString = reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));

    bool loading = false;
    bool present = false;
    bool sgisEdgeClamp = false;
    for (const Item& item : items) {
        switch (item.kind) {
            case GL_ROW:
            case WGL_ROW:
            case EXTRA_ROW:
                present = item.kind == WGL_ROW ? windowSystemRow(item.name, source, glString)
                                               : isExtensionSupported(glString, item.name);
                // The alias row has no flag of its own; its result counts here only if that row
                // stands earlier in the table.
                if (strcmp(item.name, "GL_EXT_texture_edge_clamp") == 0) present = present || sgisEdgeClamp;
                *static_cast<bool*>(item.target) = present;
                // Holds for the entry points that follow, until another row sets it. The exception
                // below reads the GL_EXT_blend_minmax flag, so that row must already have been
                // handled in this pass.
                loading = present;
                // glBlendEquationEXT belongs to both blend-equation extensions.
                if (strcmp(item.name, "GL_EXT_blend_subtract") == 0) loading = present || gl::GL_EXT_blend_minmax;
                break;
            case CORE_ROW: {
                // "GL_VERSION_2_0": the context's version string starts with its major.minor.
                int major = 0, minor = 0, wantMajor = 0, wantMinor = 0;
                const char* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
                // A version of "2.1" against GL_VERSION_2_0 passes on equal major and 1 >= 0;
                // "1.5" fails. A string that doesn't start with two numbers counts as absent.
                present = version && sscanf(version, "%d.%d", &major, &minor) == 2 &&
                    sscanf(item.name, "GL_VERSION_%d_%d", &wantMajor, &wantMinor) == 2 &&
                    (major > wantMajor || (major == wantMajor && minor >= wantMinor));
                *static_cast<bool*>(item.target) = present;
                loading = present;
                break;
            }
            case ALIAS_ROW:
                sgisEdgeClamp = isExtensionSupported(glString, item.name);
                loading = false;
                break;
            case SHARED_ENTRIES:
                // The program functions that vertex and fragment programs share.
                loading = gl::GL_ARB_vertex_program || gl::GL_ARB_fragment_program;
                break;
            case ENTRY_POINT:
                if (loading) *static_cast<void**>(item.target) = fetch(source, item.name);
                break;
            case NO_ENTRY: break;
        }
    }
    // Users test the flag alone, so it is withdrawn when the entry point could not be fetched.
    if (gl::GL_ARB_texture_compression && !gl::glCompressedTexImage2DARB) gl::GL_ARB_texture_compression = false;

    // The render target needs every one of these.
    gl::GL_EXT_framebuffer_object = gl::GL_EXT_framebuffer_object && gl::glGenFramebuffersEXT &&
        gl::glBindFramebufferEXT && gl::glFramebufferTexture2DEXT && gl::glCheckFramebufferStatusEXT &&
        gl::glGenRenderbuffersEXT && gl::glRenderbufferStorageEXT && gl::glFramebufferRenderbufferEXT;
}

// The counts are of the system's table: they end where the program's own rows begin.
int extensionRowCount() {
    int n = 0;
    for (const Item& item : items) {
        if (item.kind == EXTRA_ROW) break;
        // Leans on the order of ItemKind: the three kinds up to ALIAS_ROW are the rows counted,
        // each adding 1.
        n += item.kind <= ALIAS_ROW;
    }
    return n;
}

int extensionFlagCount() {
    int n = 0;
    for (const Item& item : items) {
        if (item.kind == EXTRA_ROW) break;
        // Alias rows are left out, as they own no flag.
        n += item.kind == GL_ROW || item.kind == WGL_ROW;
    }
    return n;
}

int extensionEntryCount() {
    int n = 0;
    for (const Item& item : items) {
        if (item.kind == EXTRA_ROW) break;
        // A NONE line counts as one entry; a SHARED line does not count.
        n += item.kind == ENTRY_POINT || item.kind == NO_ENTRY;
    }
    return n;
}
