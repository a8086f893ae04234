#pragma once
// A page's script context: an ECMAScript heap (duktape) whose global object is the page's
// window. The host adds named objects with named methods to the window; every script runs
// with an execution budget and the heap has a size limit, so a page that loops, recurses or
// allocates without end gets an error in that script and goes on working.
#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

struct duk_hthread;

namespace Platform::WebKit {

class ScriptContext
{
public:
    struct Limits
    {
        // The time one script (or one call into the page) may run.
        std::chrono::milliseconds budget{2000};
        // The most the heap may hold.
        size_t heapBytes = size_t(64) << 20;
    };
    // A host method: the script's arguments as texts in, the result text out.
    using Method = std::function<std::string(const std::vector<std::string>& arguments)>;

    ScriptContext();
    explicit ScriptContext(Limits limits);
    ~ScriptContext();
    ScriptContext(const ScriptContext&) = delete;
    ScriptContext& operator=(const ScriptContext&) = delete;

    // window.<name> becomes an object whose methods call these. A later object of the same
    // name replaces the earlier one.
    void addObject(const std::string& name, const std::map<std::string, Method>& methods);
    // The result of the script as text ("" for undefined and null); none when it threw, was
    // stopped or could not be compiled, with the error's text in lastError().
    std::optional<std::string> evaluate(const std::string& code);
    const std::string& lastError() const { return error; }
    // The heap's current size in bytes.
    size_t heapSize() const { return used; }

private:
    friend struct ScriptHeap;
    Limits limits;
    duk_hthread* ctx = nullptr;
    std::vector<Method> methods;
    std::string error;
    size_t used = 0;
    std::chrono::steady_clock::time_point deadline;
    bool running = false;
};

} // namespace Platform::WebKit
