#pragma once
// The compiler's working stack; popping an empty stack is a parser error, not a crash.
#include "formula/ParserError.h"

#include <utility>
#include <vector>

namespace mu {

template <typename T> class ParserStack
{
public:
    ParserStack() = default;
    ParserStack(const ParserStack&) = default;
    ParserStack& operator=(const ParserStack&) = default;
    virtual ~ParserStack() = default;

    void push(const T& value) { m_Stack.push_back(value); }
    void push(T&& value) { m_Stack.push_back(std::move(value)); }

    T pop()
    {
        if (m_Stack.empty()) ThrowEmpty();
        T value = std::move(m_Stack.back());
        m_Stack.pop_back();
        return value;
    }

    T& top()
    {
        if (m_Stack.empty()) ThrowEmpty();
        return m_Stack.back();
    }
    const T& top() const
    {
        if (m_Stack.empty()) ThrowEmpty();
        return m_Stack.back();
    }

    std::size_t size() const { return m_Stack.size(); }
    bool empty() const { return m_Stack.empty(); }
    // Keeps the storage for the next compilation.
    void clear() { m_Stack.clear(); }

private:
    [[noreturn]] static void ThrowEmpty()
    {
        throw ParserError("No value to assign (stack is empty).", -1, std::string());
    }

    std::vector<T> m_Stack;
};

} // namespace mu
