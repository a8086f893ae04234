#include "platform/webkit/ScriptContext.h"

#include "platform/foundation/UTF8.h"

#include <duktape.h>

#include <cstdlib>
#include <cstring>

namespace Platform::WebKit {

// The heap's memory functions and the budget check, which duktape calls with the context.
struct ScriptHeap
{
    // Every block carries its size in front, so that the heap's total is known.
    static constexpr size_t kHeader = alignof(std::max_align_t);

    static bool expired(const ScriptContext& self)
    {
        return self.running && std::chrono::steady_clock::now() > self.deadline;
    }

    // The interpreter looks at the clock only every so many instructions, and a script of few
    // instructions that each run long in native code (a join of a large array) would pass the
    // budget by minutes; so past the budget the heap grows no more, and that script fails too.
    static void* alloc(void* udata, duk_size_t size)
    {
        auto* self = static_cast<ScriptContext*>(udata);
        if (size == 0) return nullptr;
        if (expired(*self)) return nullptr;
        if (size > self->limits.heapBytes || self->used + size > self->limits.heapBytes) return nullptr;
        auto* block = static_cast<unsigned char*>(std::malloc(size + kHeader));
        if (!block) return nullptr;
        std::memcpy(block, &size, sizeof size);
        self->used += size;
        return block + kHeader;
    }

    static void free(void* udata, void* ptr)
    {
        if (!ptr) return;
        auto* self = static_cast<ScriptContext*>(udata);
        unsigned char* block = static_cast<unsigned char*>(ptr) - kHeader;
        size_t size;
        std::memcpy(&size, block, sizeof size);
        self->used -= size;
        std::free(block);
    }

    static void* realloc(void* udata, void* ptr, duk_size_t size)
    {
        if (!ptr) return alloc(udata, size);
        if (size == 0) {
            free(udata, ptr);
            return nullptr;
        }
        auto* self = static_cast<ScriptContext*>(udata);
        unsigned char* block = static_cast<unsigned char*>(ptr) - kHeader;
        size_t old;
        std::memcpy(&old, block, sizeof old);
        if (size > old && (expired(*self) || size - old > self->limits.heapBytes ||
                           self->used + (size - old) > self->limits.heapBytes))
            return nullptr;
        auto* moved = static_cast<unsigned char*>(std::realloc(block, size + kHeader));
        if (!moved) return nullptr;
        std::memcpy(moved, &size, sizeof size);
        self->used = self->used - old + size;
        return moved + kHeader;
    }

    // Errors outside a protected call cannot happen here: every entry is protected.
    static void fatal(void*, const char* message)
    {
        (void)message;
        std::abort();
    }

    // A host object's method: finds its host function by the index stored on the function.
    static duk_ret_t call(duk_context* ctx)
    {
        duk_memory_functions functions;
        duk_get_memory_functions(ctx, &functions);
        auto* self = static_cast<ScriptContext*>(functions.udata);
        duk_push_current_function(ctx);
        duk_get_prop_string(ctx, -1, DUK_HIDDEN_SYMBOL("method"));
        const duk_uint_t index = duk_get_uint(ctx, -1);
        duk_pop_2(ctx);
        if (index >= self->methods.size()) return 0;
        std::vector<std::string> arguments;
        const duk_idx_t count = duk_get_top(ctx);
        for (duk_idx_t i = 0; i < count; ++i) {
            duk_size_t length = 0;
            const char* text = duk_safe_to_lstring(ctx, i, &length);
            arguments.emplace_back(text ? text : "", text ? length : 0);
        }
        const std::string result = self->methods[index](arguments);
        duk_push_lstring(ctx, result.data(), result.size());
        return 1;
    }
};

} // namespace Platform::WebKit

extern "C" int qx_script_timed_out(void* udata)
{
    auto* self = static_cast<Platform::WebKit::ScriptContext*>(udata);
    return self && Platform::WebKit::ScriptHeap::expired(*self);
}

namespace Platform::WebKit {

ScriptContext::ScriptContext() : ScriptContext(Limits{}) {}

ScriptContext::ScriptContext(Limits l) : limits(l)
{
    ctx = duk_create_heap(&ScriptHeap::alloc, &ScriptHeap::realloc, &ScriptHeap::free, this,
                          &ScriptHeap::fatal);
    if (!ctx) return;
    // The global object is the page's window.
    duk_push_global_object(ctx);
    duk_put_global_string(ctx, "window");
    duk_push_global_object(ctx);
    duk_put_global_string(ctx, "self");
}

ScriptContext::~ScriptContext()
{
    if (ctx) duk_destroy_heap(ctx);
}

void ScriptContext::addObject(const std::string& name, const std::map<std::string, Method>& named)
{
    if (!ctx) return;
    duk_push_object(ctx);
    for (const auto& [methodName, method] : named) {
        duk_push_c_function(ctx, &ScriptHeap::call, DUK_VARARGS);
        duk_push_uint(ctx, duk_uint_t(methods.size()));
        duk_put_prop_string(ctx, -2, DUK_HIDDEN_SYMBOL("method"));
        duk_put_prop_lstring(ctx, -2, methodName.data(), methodName.size());
        methods.push_back(method);
    }
    duk_put_global_lstring(ctx, name.data(), name.size());
}

std::optional<std::string> ScriptContext::evaluate(const std::string& code)
{
    error.clear();
    if (!ctx) {
        error = "Error: no script heap";
        return std::nullopt;
    }
    // A host method that evaluates again runs within the outer budget.
    const bool outer = !running;
    if (outer) {
        deadline = std::chrono::steady_clock::now() + limits.budget;
        running = true;
    }
    // The compiler takes UTF-8 only; other bytes become replacement characters.
    const std::string source = Foundation::isValidUTF8(code) ? code : Foundation::repairedUTF8(code);
    const duk_int_t failed = duk_peval_lstring(ctx, source.data(), source.size());
    // The result's text may need the heap that the budget closed.
    if (outer) running = false;
    std::optional<std::string> result;
    if (failed) {
        duk_size_t length = 0;
        const char* text = duk_safe_to_lstring(ctx, -1, &length);
        error.assign(text ? text : "Error", text ? length : 5);
    } else if (duk_is_undefined(ctx, -1) || duk_is_null(ctx, -1)) {
        result = std::string();
    } else {
        duk_size_t length = 0;
        const char* text = duk_safe_to_lstring(ctx, -1, &length);
        result = std::string(text ? text : "", text ? length : 0);
    }
    duk_pop(ctx);
    return result;
}

} // namespace Platform::WebKit
