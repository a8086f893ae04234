#pragma once
// GPU drawing of the offscreen window system, done in software with cairo. A pipeline state is
// made from a vertex and a fragment function of the component's shader library; drawing places
// each vertex in pixels from the target's centre (y up), multiplied by a 4 × 4 uniform matrix
// (four columns), and shades each triangle between its vertex colours. Main thread only.
#include <memory>
#include <string>

typedef struct _cairo_surface cairo_surface_t;

namespace Platform::Metal {

struct Vertex
{
    float position[2];
    float unused[2];
    float colour[4]; // red, green, blue, alpha 0..1
};

// Four columns of four.
struct Matrix
{
    float m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
};

class PipelineState
{
public:
    // Null with the reason in error when a function is not in the library or creation has been
    // told to fail.
    static std::unique_ptr<PipelineState> make(const std::string& vertexFunction,
                                               const std::string& fragmentFunction, std::string& error);
    // Tests: makes every later make fail until set back.
    static bool failCreation;

    // Draws count / 3 triangles over the ARGB32 image surface.
    void drawTriangles(cairo_surface_t* target, const Vertex* vertices, int count,
                       const Matrix& uniform) const;

private:
    PipelineState() = default;
};

} // namespace Platform::Metal
