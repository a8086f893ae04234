/*
 * Checks URL text, takes it apart, resolves references against a base and converts percent
 * escapes. URLWithString validates and then calls parse, which does no checking of its own.
 * resolve validates the reference, splits both it and the stored text, combines the pieces, joins
 * them and parses the outcome, so a URL's fields always come from its one text. The two escape
 * functions stand apart from the class and work byte by byte.
 */
#include "platform/foundation/URL.h"
#include "platform/foundation/UTF8.h"

#include <cctype>
#include <cstdint>
#include <cstring>

namespace Platform::Foundation {
namespace {

bool isHex(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// The caller must have tested c with isHex: whatever is not a digit or a lower-case letter is
// taken as upper case.
int hexValue(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return c - 'A' + 10;
}

// The unreserved and reserved characters of the URL syntax, "%" and "#" apart.
bool isURLCharacter(unsigned char c)
{
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
    // strchr also finds the terminating zero of the list, so without the first test a zero byte
    // would pass. Bytes above 127 are not in the list and fail.
    return c != 0 && std::strchr("-._~:/?[]@!$&'()*+,;=", c) != nullptr;
}

// RFC 3986, 5.2.4.
std::string removeDotSegments(std::string input)
{
    // Moves one segment at a time from input to output, and each turn shortens input, so the loop
    // ends. For "/a/b/../c", "/a" and "/b" are moved, then "/../c" becomes "/c" and "/b" is cut
    // from output, giving "/a/c".
    std::string output;
    while (!input.empty()) {
        if (input.compare(0, 3, "../") == 0) {
            input.erase(0, 3);
        } else if (input.compare(0, 2, "./") == 0) {
            input.erase(0, 2);
        } else if (input.compare(0, 3, "/./") == 0) {
            input.erase(0, 2);
        } else if (input == "/.") {
            input = "/";
        } else if (input.compare(0, 4, "/../") == 0 || input == "/..") {
            input = input.size() == 3 ? std::string("/") : input.substr(3);
            const std::string::size_type slash = output.rfind('/');
            // With nothing left to cut, extra ".." segments stop at the root: "/../a" gives "/a".
            output.erase(slash == std::string::npos ? 0 : slash);
        } else if (input == "." || input == "..") {
            input.clear();
        } else {
            // The search starts at 1 so that a leading slash travels with its segment.
            const std::string::size_type next = input.find('/', 1);
            output += input.substr(0, next);
            input.erase(0, next == std::string::npos ? input.size() : next);
        }
    }
    return output;
}

// The flags tell an absent part from an empty one: "a?" has an empty query, and join must write
// its "?" again.
struct Parts
{
    std::string scheme, authority, path, query, fragment;
    bool hasScheme = false, hasAuthority = false, hasQuery = false, hasFragment = false;
};

Parts split(const std::string& text)
{
    Parts p;
    std::string::size_type pos = 0;
    const std::string::size_type colon = text.find(':');
    const std::string::size_type stop = text.find_first_of("/?#");
    // A colon behind the first "/", "?" or "#" does not end a scheme, so "a/b:c" is all path.
    if (colon != std::string::npos && colon > 0 && (stop == std::string::npos || colon < stop) &&
        std::isalpha(static_cast<unsigned char>(text[0]))) {
        bool ok = true;
        for (std::string::size_type i = 1; i < colon; i++) {
            const unsigned char c = static_cast<unsigned char>(text[i]);
            if (!std::isalnum(c) && c != '+' && c != '-' && c != '.') ok = false;
        }
        // When the scheme has a bad character, pos stays 0 and the text before the colon remains
        // in the path.
        if (ok) {
            p.hasScheme = true;
            p.scheme = text.substr(0, colon);
            pos = colon + 1;
        }
    }
    if (text.compare(pos, 2, "//") == 0) {
        p.hasAuthority = true;
        const std::string::size_type end = text.find_first_of("/?#", pos + 2);
        p.authority = text.substr(pos + 2, end == std::string::npos ? std::string::npos : end - pos - 2);
        pos = end == std::string::npos ? text.size() : end;
    }
    std::string::size_type end = text.find_first_of("?#", pos);
    p.path = text.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
    pos = end == std::string::npos ? text.size() : end;
    if (pos < text.size() && text[pos] == '?') {
        p.hasQuery = true;
        // Only "#" ends the query, so a further "?" belongs to it.
        end = text.find('#', pos);
        p.query = text.substr(pos + 1, end == std::string::npos ? std::string::npos : end - pos - 1);
        pos = end == std::string::npos ? text.size() : end;
    }
    if (pos < text.size() && text[pos] == '#') {
        p.hasFragment = true;
        p.fragment = text.substr(pos + 1);
    }
    return p;
}

std::string join(const Parts& p)
{
    std::string s;
    if (p.hasScheme) s += p.scheme + ":";
    if (p.hasAuthority) s += "//" + p.authority;
    s += p.path;
    if (p.hasQuery) s += "?" + p.query;
    if (p.hasFragment) s += "#" + p.fragment;
    return s;
}

bool validText(const std::string& text)
{
    int hashes = 0;
    for (std::string::size_type i = 0; i < text.size(); i++) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == '#') {
            if (++hashes > 1) return false;
        } else if (c == '%') {
            // Both digits must lie inside the text: in "a%4" i is 1 and the size 3, so it fails.
            if (i + 2 >= text.size()) return false;
            if (!isHex(text[i + 1]) || !isHex(text[i + 2])) return false;
        } else if (!isURLCharacter(c)) {
            return false;
        }
    }
    return true;
}

} // namespace

std::optional<URL> URL::URLWithString(const std::string& text)
{
    if (!validText(text)) return std::nullopt;
    return parse(text);
}

std::optional<URL> URL::parse(const std::string& text)
{
    const Parts p = split(text);
    URL url;
    url.text = text;
    url.schemePart = p.scheme;
    url.hasAuthority = p.hasAuthority;
    // The host without user information or port.
    std::string host = p.authority;
    const std::string::size_type at = host.rfind('@');
    if (at != std::string::npos) host.erase(0, at + 1);
    const std::string::size_type portColon = host.rfind(':');
    // A colon with "]" after it is part of a bracketed address: "[::1]" stays whole, while
    // "[::1]:80" loses ":80".
    if (portColon != std::string::npos && host.find(']', portColon) == std::string::npos)
        host.erase(portColon);
    url.hostPart = host;
    // The first semicolon divides the path: "/a;b;c" gives the path "/a" and the parameter "b;c".
    const std::string::size_type semicolon = p.path.find(';');
    url.pathPart = p.path.substr(0, semicolon);
    if (semicolon != std::string::npos) {
        url.hasParameter = true;
        url.parameterPart = p.path.substr(semicolon + 1);
    }
    url.hasQuery = p.hasQuery;
    url.queryPart = p.query;
    url.hasFragment = p.hasFragment;
    url.fragmentPart = p.fragment;
    return url;
}

std::string URL::pathExtension() const
{
    const std::string::size_type slash = pathPart.rfind('/');
    const std::string segment = slash == std::string::npos ? pathPart : pathPart.substr(slash + 1);
    const std::string::size_type dot = segment.rfind('.');
    // A dot that opens the segment starts a name, not an extension: "/.profile" gives empty text,
    // "/x.tar.gz" gives "gz".
    return dot == std::string::npos || dot == 0 ? std::string() : segment.substr(dot + 1);
}

std::optional<URL> URL::resolve(const std::string& reference) const
{
    if (!validText(reference)) return std::nullopt;
    const Parts r = split(reference);
    // Splits the full text, since the stored fields have lost the port, the user information and
    // the parameter's place in the path.
    const Parts base = split(text);
    Parts t;
    if (r.hasScheme) {
        t = r;
        t.path = removeDotSegments(r.path);
    } else {
        t.hasScheme = base.hasScheme;
        t.scheme = base.scheme;
        if (r.hasAuthority) {
            t.hasAuthority = true;
            t.authority = r.authority;
            t.path = removeDotSegments(r.path);
            t.hasQuery = r.hasQuery;
            t.query = r.query;
        } else {
            t.hasAuthority = base.hasAuthority;
            t.authority = base.authority;
            // An empty path keeps the base's path, so "?x" changes just the query and "#f" keeps
            // the base's query too.
            if (r.path.empty()) {
                t.path = base.path;
                t.hasQuery = r.hasQuery || base.hasQuery;
                t.query = r.hasQuery ? r.query : base.query;
            } else {
                if (r.path[0] == '/') {
                    t.path = removeDotSegments(r.path);
                } else if (base.hasAuthority && base.path.empty()) {
                    t.path = removeDotSegments("/" + r.path);
                } else {
                    // The reference replaces what follows the base's last slash: "../c" against
                    // "/a/b" merges to "/a/../c" and ends as "/c".
                    const std::string::size_type slash = base.path.rfind('/');
                    const std::string merged =
                        slash == std::string::npos ? r.path : base.path.substr(0, slash + 1) + r.path;
                    t.path = removeDotSegments(merged);
                }
                t.hasQuery = r.hasQuery;
                t.query = r.query;
            }
        }
    }
    // The base's fragment is never inherited.
    t.hasFragment = r.hasFragment;
    t.fragment = r.fragment;
    return parse(join(t));
}

std::string addingPercentEscapes(const std::string& text)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (const char ch : text) {
        const unsigned char c = static_cast<unsigned char>(ch);
        // "%" is no URL character here, so existing escapes are escaped again: "%20" becomes
        // "%2520". "#" stays, to introduce a fragment.
        if (c == '#' || isURLCharacter(c)) {
            out += ch;
        } else {
            out += '%';
            out += digits[c >> 4];
            out += digits[c & 15];
        }
    }
    return out;
}

std::optional<std::string> replacingPercentEscapes(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    for (std::string::size_type i = 0; i < text.size(); i++) {
        // A "%" without two hex digits is copied as it is, so "100%" comes through unchanged.
        // Decoding runs once: "%2541" gives "%41".
        if (text[i] == '%' && i + 2 < text.size() && isHex(text[i + 1]) && isHex(text[i + 2])) {
            out += static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2]));
            i += 2;
        } else {
            out += text[i];
        }
    }
    // The check waits for the whole text because one character may span several escapes, as in
    // "%C3%A9".
    if (!isValidUTF8(out)) return std::nullopt;
    return out;
}

} // namespace Platform::Foundation
