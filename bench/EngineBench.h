#pragma once
// The engine that engine benchmarks run against: made once per program, with its user data in
// a private folder removed at exit.
#include "engine/Global.h"
#include "engine/Pelorn.h"
#include "platform/foundation/Foundation.h"

#include <cstdlib>
#include <filesystem>
#include <string>

namespace QxBench {

inline const std::string& folder()
{
    static const std::string path = [] {
        std::string p = std::filesystem::temp_directory_path().string() + "/qxbench.XXXXXX";
        if (!mkdtemp(p.data())) std::abort();
        Platform::Foundation::setUserDataRoot(p + "/data");
        static const std::string removeAtExit = p;
        std::atexit([] { std::filesystem::remove_all(removeAtExit); });
        return p;
    }();
    return path;
}

inline Qx::Pelorn& engine()
{
    static Qx::Pelorn* e = [] {
        folder();
        auto* made = new Qx::Pelorn;
        if (Qx::_global) Qx::_global->log.setReaderThread();
        return made;
    }();
    return *e;
}

} // namespace QxBench
