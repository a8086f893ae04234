#pragma once
// In-memory pasteboards: the general one (copy and paste) and the drag one. Each holds one
// item as data by type; writing after clearContents replaces what was there.
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace Platform::Cocoa {

class Pasteboard
{
public:
    static constexpr const char* kTypeString = "public.utf8-plain-text";
    static constexpr const char* kTypeFileURL = "public.file-url";

    static Pasteboard& general();
    static Pasteboard& drag();

    // Empties the pasteboard; returns the new change count.
    int clearContents();
    // Empties it and declares the types about to be written.
    int declareTypes(const std::vector<std::string>& types);
    // Writes the data of one type; false for an empty type.
    bool setData(const std::string& type, const std::string& data);
    // The data of the type; false when there is none.
    bool data(const std::string& type, std::string& out) const;
    std::vector<std::string> types() const;
    int changeCount() const;

private:
    mutable std::mutex mutex;
    std::vector<std::string> declared;
    std::map<std::string, std::string> items;
    int changes = 0;
};

// The file URL of an absolute path ("file:///a%20b"): bytes outside the unreserved and the
// path characters are percent-encoded.
std::string fileURL(const std::string& path);
// The path of a "file://" URL with its percent escapes decoded; empty for any other URL.
std::string pathFromFileURL(const std::string& url);

} // namespace Platform::Cocoa
