/*
 * Wraps Dear ImGui's OpenGL 2 back end and fits its drawing around the buffer and texture-unit
 * state of the scene's renderer.
 */
#include "render/UiRenderer.h"

#include "render/Extensions.h"

#include <GL/gl.h>
#include <imgui.h>
#include <backends/imgui_impl_opengl2.h>

bool startUserInterfaceRenderer() { return ImGui_ImplOpenGL2_Init(); }

void stopUserInterfaceRenderer() { ImGui_ImplOpenGL2_Shutdown(); }

void beginUserInterfaceRendering() { ImGui_ImplOpenGL2_NewFrame(); }

void renderUserInterface(int32_t activeUnit) {
    // While a buffer is bound, OpenGL takes vertex and index pointers as offsets into it, not as
    // client memory.
    if (gl::GL_ARB_vertex_buffer_object && gl::glBindBufferARB) {
        gl::glBindBufferARB(GL_ARRAY_BUFFER_ARB, 0);
        gl::glBindBufferARB(GL_ELEMENT_ARRAY_BUFFER_ARB, 0);
    }
    if (activeUnit != 0 && gl::glActiveTextureARB) gl::glActiveTextureARB(GL_TEXTURE0_ARB);
    ImGui_ImplOpenGL2_RenderDrawData(ImGui::GetDrawData());
    if (activeUnit != 0 && gl::glActiveTextureARB) gl::glActiveTextureARB(GLenum(GL_TEXTURE0_ARB + activeUnit));
}
