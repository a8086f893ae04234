#pragma once

#include <limits>
#include <type_traits>

#include "formula/ParserError.h"

namespace Qx::Formula {

// Formula functions and the formula layer report failures with a text of their own, no
// position and no token.
inline mu::ParserError formulaError(const char* message)
{
    return mu::ParserError(message, -1, "");
}

// What a failing function gives back when its failure is kept as a status (on the render
// thread): the evaluator stops at the call, so the value only has to be harmless: NaN, false or
// null. Nothing else converts, so a function of another kind says what it gives back.
struct Failed
{
    template <class T, class = std::enable_if_t<std::is_same_v<T, double> || std::is_same_v<T, bool> ||
                                                std::is_pointer_v<T>>>
    constexpr operator T() const noexcept
    {
        if constexpr (std::is_same_v<T, double>)
            return std::numeric_limits<double>::quiet_NaN();
        else
            return T{};
    }
};

// Raises error: kept in the thread's open status, or thrown when none is open (off the render
// thread). Callers return what it gives back.
[[nodiscard]] inline Failed fail(const mu::ParserError& error)
{
    mu::Raise(error);
    return {};
}

[[nodiscard]] inline Failed fail(const char* message)
{
    return fail(formulaError(message));
}

// The same for functions that give back something else (nothing, an index, a record): fails,
// then gives back T's empty value.
template <class T, class Message> T failAs(const Message& message)
{
    (void)fail(message);
    if constexpr (!std::is_void_v<T>) return T{};
}

// For what no formula can bring about (a function called outside an evaluation, with no context
// bound): thrown on any thread.
[[noreturn]] inline void failInternal(const char* message)
{
    throw formulaError(message);
}

// Fails while the thread's open status already holds a failure (one raised by a function this
// one called), so that a caller stops where its callee failed.
#define QX_PASS_FAILURE()                                                                                    \
    do {                                                                                                     \
        if (mu::Failing()) return ::Qx::Formula::Failed{};                                                   \
    } while (0)

} // namespace Qx::Formula
