// The built bundle's view opened as a host opens it: the view property, the class registry the
// library fills while loaded, the factory, ticks on the view's test clock, keys and a picture.
#include "platform/cocoa/ClassRegistry.h"
#include "platform/graphics/PNG.h"
#include "tests/component/UserFolders.h"
#include "tests/support/TempDir.h"
#include "tools/qxhost/ViewHost.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace {

const std::string kBundle = QX_COMPONENT_BUNDLE;

// Every user folder of the component points at the test's folder.
class ViewHostTest : public ::testing::Test
{
protected:
    // Walks the whole tree under the test folder and adds 1 for each entry whose last path part
    // equals the name. The search is recursive because all the redirected variables share one
    // folder, so a copy is found whichever of them led to it.
    int filesNamed(const std::string& name) const
    {
        int n = 0;
        for (const auto& e : std::filesystem::recursive_directory_iterator(dir.path()))
            n += e.path().filename() == name;
        return n;
    }

    // Must stay above folders, whose initialiser takes this path. Members are destroyed in reverse
    // order, so the environment is restored while this object still exists.
    QxTest::TempDir dir;
    QxTest::UserFolders folders{dir.path()};
};

TEST_F(ViewHostTest, TheComponentsViewOpensTicksTakesKeysAndDrawsItself)
{
    std::string error;
    auto component = QxHost::Component::load(kBundle, error);
    ASSERT_TRUE(component) << error;
    {
        // The inner block ends the lives of the view and then the instance before
        // component.reset() below, since both come from the loaded bundle.
        auto instance = QxHost::Instance::open(*component, error);
        ASSERT_TRUE(instance) << error;
        ASSERT_EQ(instance->initialize(), noErr);
        auto view = QxHost::openView(*instance, error);
        ASSERT_TRUE(view) << error;
        EXPECT_TRUE(QxClassNamed("Lumivex")) << "asking for the view loads the bundle's library";
        EXPECT_EQ(view->bundleName(), "Lumivex.bundle");
        EXPECT_EQ(view->className(), "Lumivex");
        EXPECT_EQ(view->description(), " Cocoa View");
        EXPECT_EQ(view->interfaceVersion(), 0u);
        EXPECT_EQ(filesNamed("Quorvalen.ttf"), 1) << "copied into the preferences folder";
        EXPECT_EQ(filesNamed("guido2.ttf"), 1);

        EXPECT_GE(view->tick(300), 10);
        view->key(true, "a", 0, 0);
        view->key(false, "a", 0, 0);
        EXPECT_GE(view->drain(), 2);
        const std::string png = dir.file("view.png");
        ASSERT_TRUE(view->snapshot(png));
        // The test owns the loaded surface and destroys it after reading its size. The assertion
        // leaves first when loading failed, so the size calls get a real surface.
        cairo_surface_t* s = Platform::Graphics::loadPNG(png, error);
        ASSERT_TRUE(s) << error;
        EXPECT_GT(cairo_image_surface_get_width(s), 0);
        EXPECT_GT(cairo_image_surface_get_height(s), 0);
        cairo_surface_destroy(s);
    }
    component.reset();
}

TEST_F(ViewHostTest, RenderingTheViewWritesItsPictureOrSaysWhy)
{
    std::string error;
    const std::string png = dir.file("render.png");
    EXPECT_TRUE(QxHost::renderView(kBundle, 300, png, error)) << error;
    EXPECT_TRUE(std::filesystem::exists(png));
    // A path with no bundle behind it must come back as false with a message.
    EXPECT_FALSE(QxHost::renderView(dir.file("missing.component"), 300, png, error));
    EXPECT_FALSE(error.empty());
}

} // namespace
