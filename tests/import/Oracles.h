/*
 * Wraps two C players so that each object opens a module in its constructor and gives the handle
 * back in its destructor. Tests call the player's own API through mod or context while the object
 * lives. Copying is deleted because two owners would free one handle twice.
 */
#pragma once
// The outside players the import tests compare with: libopenmpt for orders, patterns and cells,
// libxmp for decoded sample frames.
#include <libopenmpt/libopenmpt.h>
#include <xmp.h>

#include <string>

#include "tests/import/ModuleBytes.h"

namespace QxTest {

struct OpenMPT
{
    // Null when libopenmpt could not open the bytes, so check it before use.
    openmpt_module* mod = nullptr;
    explicit OpenMPT(const Bytes& bytes)
    {
        mod = openmpt_module_create_from_memory2(bytes.data(), bytes.size(), nullptr, nullptr, nullptr,
                                                 nullptr, nullptr, nullptr, nullptr);
    }
    ~OpenMPT() { openmpt_module_destroy(mod); }
    OpenMPT(const OpenMPT&) = delete;
    OpenMPT& operator=(const OpenMPT&) = delete;
};

struct Libxmp
{
    xmp_context context = xmp_create_context();
    bool loaded = false;
    explicit Libxmp(const std::string& path)
    {
        loaded = xmp_load_module(context, const_cast<char*>(path.c_str())) == 0;
    }
    explicit Libxmp(const Bytes& bytes)
    {
        loaded = xmp_load_module_from_memory(context, bytes.data(), long(bytes.size())) == 0;
    }
    ~Libxmp()
    {
        // Only a successful load has a module to release, and that must come before the context
        // goes.
        if (loaded) xmp_release_module(context);
        xmp_free_context(context);
    }
    Libxmp(const Libxmp&) = delete;
    Libxmp& operator=(const Libxmp&) = delete;
};

} // namespace QxTest
