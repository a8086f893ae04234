#pragma once
// The component's own copy of the user folders reads the environment: while this lives, every
// user folder points at the given test folder, so nothing lands in the real home.
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace QxTest {

class UserFolders
{
public:
    explicit UserFolders(const std::string& folder)
    {
        for (const char* name : kVariables) {
            const char* value = std::getenv(name);
            saved.emplace_back(value ? std::optional<std::string>(value) : std::nullopt);
            ::setenv(name, folder.c_str(), 1);
        }
    }
    ~UserFolders()
    {
        for (size_t i = 0; i < saved.size(); ++i)
            if (saved[i])
                ::setenv(kVariables[i], saved[i]->c_str(), 1);
            else
                ::unsetenv(kVariables[i]);
    }
    UserFolders(const UserFolders&) = delete;
    UserFolders& operator=(const UserFolders&) = delete;

private:
    static constexpr const char* kVariables[] = {"HOME", "XDG_DATA_HOME", "XDG_RUNTIME_DIR", "XDG_STATE_HOME",
                                                 "TMPDIR"};
    std::vector<std::optional<std::string>> saved;
};

} // namespace QxTest
