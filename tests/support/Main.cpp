#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace {

// Each test program runs in a home folder of its own, as do the programs it starts: programs run
// side by side would otherwise share the user's settings, font copies and live socket (one
// binding the socket removes another's), and a test would leave its files in the user's home.
std::string useOwnHome()
{
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/qx-test-home-XXXXXX";
    if (!::mkdtemp(pattern.data())) return {};
    ::setenv("HOME", pattern.c_str(), 1);
    for (const char* variable :
         {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR", "XDG_DOCUMENTS_DIR"})
        ::unsetenv(variable);
    return pattern;
}

} // namespace

// A run in which every selected test skipped (a missing outside program, no device) answers 77,
// so that ctest lists it as skipped instead of passed.
int main(int argc, char** argv)
{
    // A death test's child runs in its parent's home.
    bool deathTestChild = false;
    for (int i = 1; i < argc; ++i)
        deathTestChild =
            deathTestChild || std::string(argv[i]).find("internal_run_death_test") != std::string::npos;
    const std::string home = deathTestChild ? std::string() : useOwnHome();
    testing::InitGoogleTest(&argc, argv);
    const int status = RUN_ALL_TESTS();
    const testing::UnitTest& run = *testing::UnitTest::GetInstance();
    if (!home.empty()) {
        std::error_code ec;
        std::filesystem::remove_all(home, ec);
    }
    if (status == 0 && run.skipped_test_count() > 0 && run.successful_test_count() == 0) return 77;
    return status;
}
