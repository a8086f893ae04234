/*
 * Builds a formula's marker text from its flags and shuffles it: flags 5 select "?" and "#", in
 * either order.
 */
#include "formula/CodeContext.h"

namespace Qx::Formula::CodeContext {

std::mt19937& Context::random()
{
    static std::mt19937 source{std::random_device{}()};
    return source;
}

void Context::update(bool)
{
    counter = 0;
    text.clear();
    if (flags == 0) return;
    for (int bit = 0; kMarkers[bit]; ++bit)
        if (flags & (1u << bit)) text += kMarkers[bit];
    std::mt19937& source = random();
    // Position i swaps with itself or a later one, making all orders equally likely.
    for (std::size_t i = 0; i + 1 < text.size(); ++i) {
        std::uniform_int_distribution<std::size_t> pick(0, text.size() - 1 - i);
        std::swap(text[i], text[i + pick(source)]);
    }
}

} // namespace Qx::Formula::CodeContext
