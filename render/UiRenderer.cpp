/*
 * Draws Dear ImGui's draw lists with fixed-function OpenGL, leaving start-up, shutdown and the
 * font texture to the library's own back end. Both the frame's drawing and the warm-up go through
 * renderDrawData, which prepares the buffer bindings and texture unit and then calls drawLists for
 * the state and the triangles. beginUserInterfaceRendering has to run before either, since it
 * makes the font texture they use.
 */
#include "render/UiRenderer.h"

#include "render/Extensions.h"

#include <GL/gl.h>
#include <imgui.h>
#include <backends/imgui_impl_opengl2.h>

#include <cstddef>
#include <cstdint>

bool startUserInterfaceRenderer() { return ImGui_ImplOpenGL2_Init(); }

void stopUserInterfaceRenderer() { ImGui_ImplOpenGL2_Shutdown(); }

void beginUserInterfaceRendering() { ImGui_ImplOpenGL2_NewFrame(); }

void reloadUserInterfaceFont() { ImGui_ImplOpenGL2_DestroyFontsTexture(); }

namespace {

// What the back end's own draw does, but with the state it changes saved on the attribute stack
// rather than read back: a glGet waits for the driver's thread, and this runs every frame.
void drawLists(const ImDrawData& data) {
    // Display units become framebuffer pixels: 800 x 600 at a scale of 2 is 1600 x 1200. An empty
    // window returns before anything is pushed, so the stacks stay balanced.
    const int width = int(data.DisplaySize.x * data.FramebufferScale.x);
    const int height = int(data.DisplaySize.y * data.FramebufferScale.y);
    if (width <= 0 || height <= 0) return;

    // Enables, blending, the matrix mode, texture binding and environment, polygon mode,
    // viewport, scissor box and shade model: all of it comes back at the pop.
    glPushAttrib(GL_ENABLE_BIT | GL_COLOR_BUFFER_BIT | GL_TRANSFORM_BIT | GL_TEXTURE_BIT | GL_POLYGON_BIT |
                 GL_VIEWPORT_BIT | GL_SCISSOR_BIT | GL_LIGHTING_BIT);
    glPushClientAttrib(GL_CLIENT_VERTEX_ARRAY_BIT);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glDisable(GL_CULL_FACE);
    // Without a depth test the interface covers the scene, and later commands cover earlier ones.
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_STENCIL_TEST);
    glDisable(GL_LIGHTING);
    glDisable(GL_COLOR_MATERIAL);
    glEnable(GL_SCISSOR_TEST);
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glEnableClientState(GL_COLOR_ARRAY);
    // An array the scene left enabled would otherwise be read along with the interface's vertices.
    glDisableClientState(GL_NORMAL_ARRAY);
    glEnable(GL_TEXTURE_2D);
    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    glShadeModel(GL_SMOOTH);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    glViewport(0, 0, width, height);
    // The attribute stack saves the matrix mode but not the matrices, so both are pushed on their
    // own stacks.
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    // Bottom and top are swapped to make y run down: for a 600 high display at position 0, y = 0
    // is the top edge and y = 600 the bottom.
    glOrtho(data.DisplayPos.x, data.DisplayPos.x + data.DisplaySize.x, data.DisplayPos.y + data.DisplaySize.y,
            data.DisplayPos.y, -1.0, 1.0);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();

    const ImVec2 offset = data.DisplayPos, scale = data.FramebufferScale;
    GLuint bound = 0;
    for (int n = 0; n < data.CmdListsCount; n++) {
        const ImDrawList* list = data.CmdLists[n];
        // Each list has its own vertex buffer, so the three pointers are set again for each one.
        const char* vertices = reinterpret_cast<const char*>(list->VtxBuffer.Data);
        glVertexPointer(2, GL_FLOAT, sizeof(ImDrawVert), vertices + offsetof(ImDrawVert, pos));
        glTexCoordPointer(2, GL_FLOAT, sizeof(ImDrawVert), vertices + offsetof(ImDrawVert, uv));
        glColorPointer(4, GL_UNSIGNED_BYTE, sizeof(ImDrawVert), vertices + offsetof(ImDrawVert, col));
        for (const ImDrawCmd& command : list->CmdBuffer) {
            if (command.UserCallback) {  // the interface sets none but the back end's reset
                // The reset value is a marker and not a real function, so it must be recognised
                // before the call.
                if (command.UserCallback != ImDrawCallback_ResetRenderState) command.UserCallback(list, &command);
                continue;
            }
            const float x0 = (command.ClipRect.x - offset.x) * scale.x, y0 = (command.ClipRect.y - offset.y) * scale.y;
            const float x1 = (command.ClipRect.z - offset.x) * scale.x, y1 = (command.ClipRect.w - offset.y) * scale.y;
            // An empty clip rectangle shows nothing, and a negative size would be an OpenGL error.
            if (x1 <= x0 || y1 <= y0) continue;
            // The scissor box counts from the bottom: at height 600, a clip from y 100 to 150
            // starts at 450 and is 50 high.
            glScissor(int(x0), int(float(height) - y1), int(x1 - x0), int(y1 - y0));
            const GLuint texture = GLuint(reinterpret_cast<intptr_t>(command.GetTexID()));
            if (texture != bound) glBindTexture(GL_TEXTURE_2D, bound = texture);
            glDrawElements(GL_TRIANGLES, GLsizei(command.ElemCount),
                           sizeof(ImDrawIdx) == 2 ? GL_UNSIGNED_SHORT : GL_UNSIGNED_INT,
                           list->IdxBuffer.Data + command.IdxOffset);
        }
    }

    // The matrices are popped before the attributes, so that glPopAttrib has the last word on the
    // matrix mode.
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glPopClientAttrib();
    glPopAttrib();
}

void renderDrawData(const ImDrawData* data, int32_t activeUnit) {
    // With a buffer object bound, the client memory pointers would be taken as offsets into it.
    if (gl::GL_ARB_vertex_buffer_object && gl::glBindBufferARB) {
        gl::glBindBufferARB(GL_ARRAY_BUFFER_ARB, 0);
        gl::glBindBufferARB(GL_ELEMENT_ARRAY_BUFFER_ARB, 0);
    }
    // The switch to unit 0 precedes the attribute push, so the texture state saved and changed is
    // that unit's.
    if (activeUnit != 0 && gl::glActiveTextureARB) gl::glActiveTextureARB(GL_TEXTURE0_ARB);
    // ImGui has no draw data before its first Render, so null draws nothing.
    if (data) drawLists(*data);
    if (activeUnit != 0 && gl::glActiveTextureARB) gl::glActiveTextureARB(GLenum(GL_TEXTURE0_ARB + activeUnit));
}

}  // namespace

void renderUserInterface(int32_t activeUnit) { renderDrawData(ImGui::GetDrawData(), activeUnit); }

void warmUpUserInterfaceRenderer(int32_t activeUnit) {
    beginUserInterfaceRendering();  // the font atlas, made once, which the first frame would make
    ImDrawList list(ImGui::GetDrawListSharedData());
    list.VtxBuffer.resize(3);
    // All three corners lie on one point, so no pixel is covered.
    for (ImDrawVert& vertex : list.VtxBuffer) vertex = {ImVec2(0, 0), ImVec2(0, 0), IM_COL32_WHITE};
    list.IdxBuffer.resize(3);
    for (int i = 0; i < 3; i++) list.IdxBuffer[i] = ImDrawIdx(i);
    ImDrawCmd command;
    // The clip rectangle and display size must not be empty, or drawLists would return or skip the
    // command before reaching the driver.
    command.ClipRect = ImVec4(0, 0, 1, 1);
    // Read after beginUserInterfaceRendering, which makes this texture.
    command.TextureId = ImGui::GetIO().Fonts->TexID;
    command.ElemCount = 3;
    list.CmdBuffer.push_back(command);
    // The list lives on this stack frame, which is enough because it is drawn before the function
    // returns.
    ImDrawList* lists[] = {&list};
    ImDrawData data;
    data.Valid = true;
    data.CmdLists = lists;
    data.CmdListsCount = 1;
    data.TotalVtxCount = data.TotalIdxCount = 3;
    data.DisplaySize = ImVec2(1, 1);
    data.FramebufferScale = ImVec2(1, 1);
    renderDrawData(&data, activeUnit);
}
