/* A driver fault on purpose, for the validation tests: preloaded into the real program, it bends
   one OpenGL call the way a faulty driver would, chosen by QUARN_GL_FAULT:
     fog-thicker   fog density 20 % higher
     fog-exp       GL_EXP fog where GL_EXP2 is asked for
     light-raised  the light's direction raised from its elevation by 12 degrees
     nearest       nearest filtering, no mip levels, whatever was asked
     slower        glFinish keeps the processor busy QUARN_GL_SLOWER_US microseconds more: a
                   driver that is slower by a known amount, for measuring what --compare finds
     slow-anisotropic  every glClear takes QUARN_GL_SLOW_SECONDS (default 5) more while the last
                   texture's anisotropy asked is above 1: a driver that cannot bear anisotropic
                   filtering, for the freeze guard
     slow-frames   every glClear takes QUARN_GL_SLOW_SECONDS more: a few frames a second
   The program itself has no such switch: this is the honest way to break a renderer's state. */
#define _GNU_SOURCE
#include <GL/gl.h>
#include <dlfcn.h>
#include <math.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

static int fault(const char* name) {
    const char* f = getenv("QUARN_GL_FAULT");
    return f && strcmp(f, name) == 0;
}

void glFogf(GLenum pname, GLfloat param) {
    static void (*real)(GLenum, GLfloat);
    if (!real) real = (void (*)(GLenum, GLfloat))dlsym(RTLD_NEXT, "glFogf");
    if (pname == GL_FOG_DENSITY && fault("fog-thicker")) param *= 1.2f;
    real(pname, param);
}

void glFogi(GLenum pname, GLint param) {
    static void (*real)(GLenum, GLint);
    if (!real) real = (void (*)(GLenum, GLint))dlsym(RTLD_NEXT, "glFogi");
    if (pname == GL_FOG_MODE && param == GL_EXP2 && fault("fog-exp")) param = GL_EXP;
    real(pname, param);
}

void glLightfv(GLenum light, GLenum pname, const GLfloat* params) {
    static void (*real)(GLenum, GLenum, const GLfloat*);
    if (!real) real = (void (*)(GLenum, GLenum, const GLfloat*))dlsym(RTLD_NEXT, "glLightfv");
    GLfloat raised[4];
    if (pname == GL_POSITION && params[3] == 0 && fault("light-raised")) {
        double horizontal = sqrt((double)params[0] * params[0] + (double)params[2] * params[2]);
        double length = sqrt(horizontal * horizontal + params[1] * params[1]);
        double elevation = atan2(params[1], horizontal) + 12 * M_PI / 180;
        double scale = horizontal > 0 ? cos(elevation) * length / horizontal : 0;
        raised[0] = (GLfloat)(params[0] * scale);
        raised[1] = (GLfloat)(sin(elevation) * length);
        raised[2] = (GLfloat)(params[2] * scale);
        raised[3] = 0;
        params = raised;
    }
    real(light, pname, params);
}

static int anisotropic;

void glClear(GLbitfield mask) {
    static void (*real)(GLbitfield);
    if (!real) real = (void (*)(GLbitfield))dlsym(RTLD_NEXT, "glClear");
    if ((anisotropic && fault("slow-anisotropic")) || fault("slow-frames")) {
        const char* seconds = getenv("QUARN_GL_SLOW_SECONDS");
        double s = seconds ? atof(seconds) : 5;
        struct timespec pause = {(time_t)s, (long)((s - (double)(time_t)s) * 1e9)};
        nanosleep(&pause, NULL);
    }
    real(mask);
}

void glTexParameteri(GLenum target, GLenum pname, GLint param) {
    static void (*real)(GLenum, GLenum, GLint);
    if (!real) real = (void (*)(GLenum, GLenum, GLint))dlsym(RTLD_NEXT, "glTexParameteri");
    if (pname == 0x84FE) anisotropic = param > 1; /* GL_TEXTURE_MAX_ANISOTROPY_EXT */
    if ((pname == GL_TEXTURE_MIN_FILTER || pname == GL_TEXTURE_MAG_FILTER) && fault("nearest")) param = GL_NEAREST;
    real(target, pname, param);
}

void glFinish(void) {
    static void (*real)(void);
    if (!real) real = (void (*)(void))dlsym(RTLD_NEXT, "glFinish");
    real();
    if (!fault("slower")) return;
    const char* us = getenv("QUARN_GL_SLOWER_US");
    double seconds = (us ? atof(us) : 0) / 1e6;
    struct timespec start, now;
    clock_gettime(CLOCK_MONOTONIC, &start);
    do clock_gettime(CLOCK_MONOTONIC, &now);
    while ((double)(now.tv_sec - start.tv_sec) + (now.tv_nsec - start.tv_nsec) / 1e9 < seconds);
}
