// Resources are looked up in the component's registered bundle before the resource folder.
#include "base/System.h"
#include "platform/audiounit/Registry.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

TEST(BundleResources, TheRegisteredBundleComesFirstThenTheResourceFolder)
{
    QxTest::TempDir dir;
    const std::string resources = dir.file("Quorvalen.component/Contents/Resources");
    std::filesystem::create_directories(resources);
    ASSERT_TRUE(QxTest::writeFile(resources + "/only-in-bundle.txt", "x"));
    ASSERT_TRUE(QxTest::writeFile(resources + "/font.png", "not the folder's"));

    char path[Qx::System::kPathSize];
    EXPECT_FALSE(Qx::System::GetResourcePath(path, "only-in-bundle.txt", nullptr));
    ASSERT_TRUE(QxBundleRegister(Qx::System::kBundleIdentifier, dir.file("Quorvalen.component").c_str()));
    ASSERT_TRUE(Qx::System::GetResourcePath(path, "only-in-bundle.txt", nullptr));
    EXPECT_EQ(path, resources + "/only-in-bundle.txt");
    ASSERT_TRUE(Qx::System::GetResourcePath(path, "font.png", nullptr));
    EXPECT_EQ(path, resources + "/font.png");
    // Names that would leave the bundle's resources find nothing there.
    EXPECT_FALSE(Qx::System::GetResourcePath(path, "../Resources/font.png", nullptr));
    EXPECT_FALSE(Qx::System::GetResourcePath(path, "..", nullptr));

    // What the bundle lacks comes from the resource folder.
    ASSERT_TRUE(Qx::System::GetResourcePath(path, "presets.v2b", nullptr));
    EXPECT_EQ(std::strstr(path, "Quorvalen.component"), nullptr) << path;
    QxBundleUnregister(Qx::System::kBundleIdentifier);
    EXPECT_FALSE(Qx::System::GetResourcePath(path, "only-in-bundle.txt", nullptr));
}
