/*
 * Checks a shader pair by name and paints vertex-coloured triangles onto a cairo image surface.
 * make() is the only way to get a pipeline, and drawTriangles() then turns each group of three
 * vertices into a mesh pattern painted over the target. Triangles are blended in array order, so
 * later ones cover earlier ones.
 */
#include "platform/metal/Metal.h"

#include <cairo.h>

namespace Platform::Metal {

bool PipelineState::failCreation = false;

std::unique_ptr<PipelineState> PipelineState::make(const std::string& vertexFunction,
                                                   const std::string& fragmentFunction, std::string& error)
{
    if (failCreation) {
        error = "pipeline creation refused";
        return nullptr;
    }
    // The library holds the one shader pair the overlay uses.
    if (vertexFunction != "vertexShader" || fragmentFunction != "fragmentShader") {
        error = "function not found in the library";
        return nullptr;
    }
    return std::unique_ptr<PipelineState>(new PipelineState());
}

void PipelineState::drawTriangles(cairo_surface_t* target, const Vertex* vertices, int count,
                                  const Matrix& uniform) const
{
    // The size queries below work only on image surfaces.
    if (!target || !vertices || cairo_surface_get_type(target) != CAIRO_SURFACE_TYPE_IMAGE) return;
    const double cx = cairo_image_surface_get_width(target) / 2.0;
    const double cy = cairo_image_surface_get_height(target) / 2.0;
    const float* m = uniform.m;
    cairo_t* cr = cairo_create(target);
    // Leftover vertices are ignored: a count of 7 draws the triangles at 0 and 3.
    for (int t = 0; t + 3 <= count; t += 3) {
        cairo_pattern_t* mesh = cairo_pattern_create_mesh();
        cairo_mesh_pattern_begin_patch(mesh);
        for (int k = 0; k < 3; ++k) {
            const Vertex& v = vertices[t + k];
            // The matrix is stored by columns, so m[12] and m[13] are the shift in pixels.
            // Subtracting y below turns the upward axis into cairo's downward one.
            const double x = m[0] * v.position[0] + m[4] * v.position[1] + m[12];
            const double y = m[1] * v.position[0] + m[5] * v.position[1] + m[13];
            if (k == 0)
                cairo_mesh_pattern_move_to(mesh, cx + x, cy - y);
            else
                cairo_mesh_pattern_line_to(mesh, cx + x, cy - y);
        }
        // Corners are numbered in the order their points were added; cairo closes the third side
        // itself.
        for (int k = 0; k < 3; ++k) {
            const float* c = vertices[t + k].colour;
            cairo_mesh_pattern_set_corner_color_rgba(mesh, unsigned(k), c[0], c[1], c[2], c[3]);
        }
        cairo_mesh_pattern_end_patch(mesh);
        cairo_set_source(cr, mesh);
        cairo_paint(cr);
        cairo_pattern_destroy(mesh);
    }
    cairo_destroy(cr);
    cairo_surface_mark_dirty(target);
}

} // namespace Platform::Metal
