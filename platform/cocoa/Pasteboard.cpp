/*
 * Holds two process-wide in-memory boards and converts between paths and file URLs. Declared types
 * and stored data are separate: a declared type is listed by types() at once, but data() fails for
 * it until setData has run. Each board's mutex guards single calls, not a sequence of them.
 */
#include "platform/cocoa/Pasteboard.h"

#include <algorithm>
#include <cstring>

namespace Platform::Cocoa {

Pasteboard& Pasteboard::general()
{
    static Pasteboard board;
    return board;
}

Pasteboard& Pasteboard::drag()
{
    static Pasteboard board;
    return board;
}

int Pasteboard::clearContents()
{
    std::lock_guard<std::mutex> g(mutex);
    declared.clear();
    items.clear();
    // Clearing and declaring raise the count while setData leaves it alone, so one count covers
    // all the types written after it.
    return ++changes;
}

int Pasteboard::declareTypes(const std::vector<std::string>& types)
{
    std::lock_guard<std::mutex> g(mutex);
    declared = types;
    items.clear();
    return ++changes;
}

bool Pasteboard::setData(const std::string& type, const std::string& data)
{
    if (type.empty()) return false;
    std::lock_guard<std::mutex> g(mutex);
    if (std::find(declared.begin(), declared.end(), type) == declared.end()) declared.push_back(type);
    items[type] = data;
    return true;
}

bool Pasteboard::data(const std::string& type, std::string& out) const
{
    std::lock_guard<std::mutex> g(mutex);
    auto it = items.find(type);
    if (it == items.end()) return false;
    out = it->second;
    return true;
}

std::vector<std::string> Pasteboard::types() const
{
    std::lock_guard<std::mutex> g(mutex);
    return declared;
}

int Pasteboard::changeCount() const
{
    std::lock_guard<std::mutex> g(mutex);
    return changes;
}

std::string fileURL(const std::string& path)
{
    static const char kHex[] = "0123456789ABCDEF";
    std::string url = "file://";
    // Unsigned, so that c >> 4 stays within 0 to 15 for bytes above 127.
    for (unsigned char c : path) {
        // The test on c keeps a zero byte from matching the terminator in strchr. A space, 0x20,
        // becomes %20, and % itself is encoded, so decoding restores the path.
        bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                     (c && std::strchr("-._~/!$&'()*+,;=:@", c));
        if (plain) {
            url += char(c);
        } else {
            url += '%';
            url += kHex[c >> 4];
            url += kHex[c & 15];
        }
    }
    return url;
}

std::string pathFromFileURL(const std::string& url)
{
    static const std::string kScheme = "file://";
    if (url.compare(0, kScheme.size(), kScheme) != 0) return {};
    auto hex = [](char c) {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    std::string path;
    for (size_t i = kScheme.size(); i < url.size(); ++i) {
        // A malformed or cut-off escape is kept as it stands: "%2" at the end stays, while "%2F"
        // gives 2 * 16 + 15 = 47, a slash.
        if (url[i] == '%' && i + 2 < url.size() && hex(url[i + 1]) >= 0 && hex(url[i + 2]) >= 0) {
            path += char(hex(url[i + 1]) * 16 + hex(url[i + 2]));
            i += 2;
        } else {
            path += url[i];
        }
    }
    return path;
}

} // namespace Platform::Cocoa
