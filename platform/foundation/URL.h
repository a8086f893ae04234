#pragma once
// Our stand-in for the framework's URLs: a text of the generic URL syntax split into its parts,
// percent escapes as UTF-8, and relative references resolved against a base. The parts keep
// their escapes exactly as written.
#include <optional>
#include <string>

namespace Platform::Foundation {

class URL
{
public:
    // None when the text is not a valid URL: a character a URL may not hold (space, quote,
    // angle bracket, backslash, control or non-ASCII byte), a "%" not followed by two hex
    // digits, or a second "#".
    static std::optional<URL> URLWithString(const std::string& text);

    const std::string& absoluteString() const { return text; }
    // Empty parts are absent parts.
    const std::string& scheme() const { return schemePart; }
    const std::string& host() const { return hostPart; }
    // Up to the first ";" (the parameter string follows it).
    const std::string& path() const { return pathPart; }
    const std::string& parameterString() const { return parameterPart; }
    bool hasParameterString() const { return hasParameter; }
    const std::string& query() const { return queryPart; }
    const std::string& fragment() const { return fragmentPart; }
    // The path extension after the last "." of the last path segment; empty when none.
    std::string pathExtension() const;

    // A relative reference (or an absolute URL) resolved against this URL as its base, dot
    // segments removed; none when the reference is not a valid URL.
    std::optional<URL> resolve(const std::string& reference) const;

    bool operator==(const URL& other) const { return text == other.text; }

private:
    std::string text, schemePart, hostPart, pathPart, parameterPart, queryPart, fragmentPart;
    bool hasAuthority = false, hasParameter = false, hasQuery = false, hasFragment = false;

    static std::optional<URL> parse(const std::string& text);
};

// Every byte a URL may not hold written as "%XX" (upper-case hex), "%" itself included; the
// characters of the URL syntax ("/", "#", "?", ";" and the like) stay.
std::string addingPercentEscapes(const std::string& text);
// "%XX" escapes replaced by their bytes; none when the result is not valid UTF-8. A "%" that
// does not begin an escape stays.
std::optional<std::string> replacingPercentEscapes(const std::string& text);

} // namespace Platform::Foundation
