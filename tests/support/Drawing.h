#pragma once
// Drawing in tests: fresh off-screen contexts whose pictures are written as PNG files into the
// test program's output folder (tests/output/<folder>/ in the build) for a person to look at.
#include "ui/VSTDrawContext.h"

#include <functional>
#include <memory>
#include <string>

namespace QxTest {

// The output folder of this test program, created on first use.
std::string outputFolder();

// Registers the project's fonts from the build's resources once, so that "Quorvalen-Regular"
// resolves to the product font; false when they are missing.
bool useProjectFonts();

// Writes the context's surface as <name>.png into the output folder; false on failure.
bool writePng(Qx::VSTDrawContext& ctx, const std::string& name);

// A fresh width × height context filled with background, drawn into by draw and written as
// "<test suite>.<test name>.png" (plus "-<suffix>" when given, and "-2", "-3", ... for later
// pictures of the same name); returned for pixel checks.
std::unique_ptr<Qx::VSTDrawContext> drawToPng(int width, int height, uint32_t background,
                                              const std::function<void(Qx::VSTDrawContext&)>& draw,
                                              const std::string& suffix = "");

} // namespace QxTest
