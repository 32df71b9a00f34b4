// The OpenGL extension loader.
//
// One flag per extension of the table, named as the extension, and one function pointer per
// entry point, named as the entry point, all in namespace gl (the OpenGL headers declare some of
// the same names as functions). `loadExtensions` rewrites every flag for the current context and
// fetches the entry points of the extensions that are present; pointers of absent extensions
// are left as they were. Users test flags, not pointers.
//
// The WGL_ rows keep their names and are matched against the window system's (GLX) extension
// string under their GLX counterparts; their entry points are the GLX functions that do the same.
#pragma once

#include <GL/gl.h>
#include <GL/glext.h>

#include "render/UndefineExtensionMacros.inc"

namespace gl {

using ExtensionProc = void (*)();

#define ROW(name, kind) ROW_##kind(name)
#define ROW_GL(name) extern bool name;
#define ROW_WGL(name) extern bool name;
#define ROW_EXTRA(name) extern bool name;
#define ROW_CORE(name) extern bool name;
#define ROW_ALIAS(name)
#define ENTRY(name, type) extern type name;
#define UNTYPED(name) extern ExtensionProc name;
#define NONE()
#define SHARED()
#include "render/ExtensionTable.inc"
#undef ROW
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

// Where a load takes its strings and entry points from.
struct ExtensionSource {
    const char* glExtensions = nullptr;            // null: glGetString(GL_EXTENSIONS) of the current context
    const char* windowSystemExtensions = nullptr;  // the GLX string; null when there is none
    int windowSystemVersion = 0;                   // GLX version as major * 10 + minor; 0 without GLX
    void* (*lookup)(const char* name, void* user) = nullptr;
    void* user = nullptr;
};

// True when `name` occurs in `extensions` followed by a space or the end. Null gives false.
bool isExtensionSupported(const char* extensions, const char* name);
void loadExtensions(const ExtensionSource& source);

// Counts of the table, for checks: rows, flags, entry points.
int extensionRowCount();
int extensionFlagCount();
int extensionEntryCount();
