// postfx: a scene drawn into a texture, then onto the screen through a GLSL pass that warms,
// darkens and vignettes it. It shows what a demo beyond fixed function does on the framework:
// a render target through the renderer, OpenGL 2.0's shader entry points from the extension
// table (gl::glCreateShader and the rest), raw OpenGL told to the renderer's mirror with
// resetStateCache, a console command of its own with its line in "help", and a float
// preference stored between runs.
#include "base/Report.h"
#include "render/Extensions.h"
#include "render/Renderer.h"
#include "render/RenderTarget.h"
#include "ui/RunDemo.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace {

const char* const vertexSource = "void main() { gl_TexCoord[0] = gl_MultiTexCoord0; gl_Position = gl_Vertex; }\n";
// The pass: the picture, warmer by `warmth`, darker towards the corners.
const char* const fragmentSource =
    "uniform sampler2D picture;\n"
    "uniform float warmth;\n"
    "void main() {\n"
    "    vec2 at = gl_TexCoord[0].st;\n"
    "    vec3 c = texture2D(picture, at).rgb;\n"
    "    c *= vec3(1.0 + 0.4 * warmth, 1.0 + 0.1 * warmth, 1.0 - 0.4 * warmth);\n"
    "    float edge = distance(at, vec2(0.5));\n"
    "    gl_FragColor = vec4(c * smoothstep(0.75, 0.3, edge), 1.0);\n"
    "}\n";

GLuint compile(GLenum kind, const char* source) {
    GLuint shader = gl::glCreateShader(kind);
    gl::glShaderSource(shader, 1, &source, nullptr);
    gl::glCompileShader(shader);
    GLint ok = 0;
    gl::glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        char log[1024] = {};
        gl::glGetShaderInfoLog(shader, sizeof log, nullptr, log);
        report("the shader does not compile: %s", log);
    }
    return shader;
}

}  // namespace

class PostFxApp : public OpenGLApp {
public:
    PostFxApp(Platform& system, SettingsStore& store, MainWindowFactory makeWindow)  // not the base's names
        : OpenGLApp(system, store, makeWindow),
          warmth(preferences.add({"Warmth", PreferenceType::Float, PreferenceLife::Program, 0.5})) {
        fieldOfView = 1.2f;
        nearPlane = 0.1f;
        farPlane = 100.0f;
        addCommand(
            "warmth",
            [this](CommandCall& c) {
                if (!c.wordsLeft()) {
                    char text[32];
                    snprintf(text, sizeof text, "%g", double(preferences.real(warmth)));
                    c.response += text;
                    return;
                }
                float w = 0;
                if (!c.number(w)) return;  // the answer names the word that is no number
                if (w < -1 || w > 1) {
                    c.response += "warmth takes -1 to 1";
                    c.fail();
                    return;
                }
                preferences.choose(warmth, w);
            },
            "warmth [w]      - show or set the pass's warmth, -1 (cold) to 1 (warm)");
    }

    FrameBufferFormat selectPixelFormat() override {
        FrameBufferFormat format;
        format.redBits = format.greenBits = format.blueBits = 8;
        format.depthBits = 24;
        return format;
    }

    void resetCamera() override {
        position = {0, 0, -6};
        angleX = angleY = angleZ = 0;
    }

    bool initDefaults() override { return true; }

    bool load() override {
        if (!gl::GL_VERSION_2_0 || !gl::GL_EXT_framebuffer_object) {
            report("needs OpenGL 2.0 and framebuffer objects");
            return false;
        }
        target = renderer->addRenderTarget(512, 512, false, false, 0);
        if (target < 0) return false;
        program = gl::glCreateProgram();
        gl::glAttachShader(program, compile(GL_VERTEX_SHADER, vertexSource));
        gl::glAttachShader(program, compile(GL_FRAGMENT_SHADER, fragmentSource));
        gl::glLinkProgram(program);
        GLint linked = 0;
        gl::glGetProgramiv(program, GL_LINK_STATUS, &linked);
        return linked != 0;
    }

    bool unload() override {
        if (program) gl::glDeleteProgram(program);  // its shaders go with it
        program = 0;
        return true;
    }

    bool drawFrame() override {
        turn += frameTime;
        // The scene, into the texture: a ring of coloured boxes around the camera's view.
        renderer->textures[uint32_t(target)].target()->makeCurrent();
        renderer->apply();  // nothing selected: no texture, no blending for the boxes
        glClearColor(0.15f, 0.2f, 0.35f, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glEnable(GL_DEPTH_TEST);
        glMatrixMode(GL_PROJECTION);
        glLoadMatrixf(projection.m);
        glMatrixMode(GL_MODELVIEW);
        glLoadMatrixf(modelView.m);
        glBegin(GL_QUADS);
        for (int i = 0; i < 12; i++) {
            float a = turn * 0.5f + float(i) * 0.5236f, x = 2.5f * cosf(a), z = 2.5f * sinf(a);
            glColor3f(0.5f + 0.5f * cosf(float(i)), 0.5f + 0.5f * sinf(float(i) * 1.3f), 0.6f);
            const float s = 0.4f;
            glVertex3f(x - s, -s, z);
            glVertex3f(x + s, -s, z);
            glVertex3f(x + s, s, z);
            glVertex3f(x - s, s, z);
        }
        glEnd();
        glDisable(GL_DEPTH_TEST);
        glColor3f(1, 1, 1);
        renderer->makeCurrent();

        // The pass: the texture over the whole picture, through the program.
        renderer->selectedTextures[0] = target;
        renderer->apply();
        gl::glUseProgram(program);
        gl::glUniform1i(gl::glGetUniformLocation(program, "picture"), 0);
        gl::glUniform1f(gl::glGetUniformLocation(program, "warmth"), preferences.real(warmth));
        glBegin(GL_QUADS);
        glTexCoord2f(0, 0);
        glVertex2f(-1, -1);
        glTexCoord2f(1, 0);
        glVertex2f(1, -1);
        glTexCoord2f(1, 1);
        glVertex2f(1, 1);
        glTexCoord2f(0, 1);
        glVertex2f(-1, 1);
        glEnd();
        gl::glUseProgram(0);
        renderer->resetStateCache();  // the program was raw OpenGL: the mirror is told so
        return true;
    }

private:
    const Preferences::Id warmth;
    int32_t target = -1;
    GLuint program = 0;
    float turn = 0;
};

int main(int argc, char** argv) {
    DemoInfo info = {"postfx", "Draws a scene through a GLSL pass."};
    info.example = "+\"warmth -0.5\" +screenshot +quit";
    return runDemo<PostFxApp>(argc, argv, info);
}
