#include "tests/support/Drawing.h"

#include "platform/foundation/Bundle.h"
#include "platform/foundation/Foundation.h"
#include "platform/graphics/Fonts.h"
#include "platform/graphics/PNG.h"

#include <gtest/gtest.h>

#include <map>
#include <unistd.h>

namespace QxTest {

std::string outputFolder()
{
    static const std::string folder = [] {
        char exe[4096];
        const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
        std::string path = n > 0 ? std::string(exe, size_t(n)) : std::string("./test_unknown");
        const std::string::size_type slash = path.rfind('/');
        std::string name = path.substr(slash + 1);
        if (name.rfind("test_", 0) == 0) name = name.substr(5);
        std::string out = path.substr(0, slash) + "/output/" + name;
        Platform::Foundation::createDirectories(out);
        return out;
    }();
    return folder;
}

bool useProjectFonts()
{
    static const bool registered = [] {
        const std::string resources = Platform::Foundation::bundleResourceFolder();
        std::string error;
        const bool ok = !resources.empty() &&
                        Platform::Graphics::registerFontFile(resources + "/Fonts/Quorvalen.ttf", error);
        if (!ok) ADD_FAILURE() << "project fonts: " << error;
        return ok;
    }();
    return registered;
}

bool writePng(Qx::VSTDrawContext& ctx, const std::string& name)
{
    std::string error;
    const bool ok = ctx.ptr() && Platform::Graphics::savePNG(ctx.ptr()->getSurface(),
                                                             outputFolder() + "/" + name + ".png", error);
    if (!ok) ADD_FAILURE() << "cannot write " << name << ".png: " << error;
    return ok;
}

std::unique_ptr<Qx::VSTDrawContext> drawToPng(int width, int height, uint32_t background,
                                              const std::function<void(Qx::VSTDrawContext&)>& draw,
                                              const std::string& suffix)
{
    useProjectFonts();
    auto ctx = std::make_unique<Qx::VSTDrawContext>(nullptr, width, height, Qx::ColourRGB(background));
    draw(*ctx);
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = info ? std::string(info->test_suite_name()) + "." + info->name() : "drawing";
    for (char& c : name)
        if (c == '/') c = '_';
    if (!suffix.empty()) name.append("-").append(suffix);
    // Several unnamed pictures of one test get numbers.
    static std::map<std::string, int> used;
    if (const int n = ++used[name]; n > 1) name.append("-").append(std::to_string(n));
    writePng(*ctx, name);
    return ctx;
}

} // namespace QxTest

// fontconfig keeps the font sets of registered files and pango's matches in caches that live
// until the process ends; the leak checker would count them as lost. The Vamp host library's C
// interface keeps the names of the plug-in libraries it found to the end as well.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libfontconfig.so\nleak:libpangoft2-1.0.so\nleak:libvamp-hostsdk.so\n";
}
