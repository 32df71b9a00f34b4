#include "app/OpenGLApp.h"

#include <GL/gl.h>

#include <cstdio>

String OpenGLApp::getErrorString() {
    String errors;
    if (!window) return errors;
    for (GLenum error = glGetError(); error != GL_NO_ERROR; error = glGetError()) {
        if (errors.length) errors += ",";
        switch (error) {
            case 0x0500: errors += "GL_INVALID_ENUM"; break;
            case 0x0501: errors += "GL_INVALID_VALUE"; break;
            case 0x0502: errors += "GL_INVALID_OPERATION"; break;
            case 0x0503: errors += "GL_STACK_OVERFLOW"; break;
            case 0x0504: errors += "GL_STACK_UNDERFLOW"; break;
            case 0x0505: errors += "GL_OUT_OF_MEMORY"; break;
            default: appendFormat(errors, "Unknown error: 0x%X", unsigned(error)); break;
        }
    }
    return errors;
}

void OpenGLApp::resize(int width, int height) {
    if (window) glViewport(0, 0, width, height);
}

bool OpenGLApp::initAPI(PlatformWindow* target, int fsaaLevel, bool, int) {
    FrameBufferFormat format = selectPixelFormat();
    if (!target->createContext(format, fsaaLevel > 0 ? fsaaLevel : 0)) {
        fprintf(stderr, "terrain: cannot create an OpenGL context for the window\n");
        graphicsFailed = true;
        return false;
    }
    window = target;
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glFrontFace(GL_CW);
    return true;
}

void OpenGLApp::beginFrame() {}

void OpenGLApp::endFrame() {
    if (window) window->swapBuffers();
}

bool OpenGLApp::closeAPI(PlatformWindow* target) {
    if (target) target->destroyContext();
    window = nullptr;
    return true;
}

void OpenGLApp::takeScreenshot() {}

void OpenGLApp::drawText(const char*, float, float, float, float) {}
