/*
 * Loads a song file whole into memory and, for project archives, also finds its tempo. readSong
 * takes the raw bytes first, then sorts the song by file extension: a foreign kind is finished
 * there, while any other path is reopened as a zip. The Module.xml inside is unpacked and handed
 * to moduleTempo, which parses it and searches the tree for the module element.
 */
#include "tools/qxhost/SongArchive.h"

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <minizip/unzip.h>

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace QxHost {

namespace {

// The document of a song is far smaller than this.
constexpr uLong kMaxDocument = 256ul << 20;

// Searches depth first in document order, testing a node before its children; a null node, as from
// a document without a root, gives null.
xmlNode* findModule(xmlNode* node)
{
    for (; node; node = node->next) {
        if (node->type != XML_ELEMENT_NODE) continue;
        if (xmlStrcmp(node->name, reinterpret_cast<const xmlChar*>("module")) == 0) return node;
        if (xmlNode* inner = findModule(node->children)) return inner;
    }
    return nullptr;
}

// The kinds the component reads besides project archives.
std::string foreignKind(const std::string& path)
{
    static constexpr const char* kKinds[] = {".it", ".s3m", ".xm", ".mod", ".mid", ".smf"};
    // Searching for the slash too keeps a dot in a folder name from counting: "a.b/song" stops at
    // the slash and gives an empty kind, while "a/SONG.XM" gives ".xm".
    const size_t dot = path.find_last_of("./");
    if (dot == std::string::npos || path[dot] != '.') return {};
    std::string extension = path.substr(dot);
    for (char& c : extension)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    for (const char* kind : kKinds)
        if (extension == kind) return extension;
    return {};
}

} // namespace

// Returns 0.0 whenever no usable tempo is found. The size limit also keeps the cast to int below
// from overflowing.
double moduleTempo(const char* bytes, size_t size)
{
    if (!bytes || size == 0 || size > kMaxDocument) return 0.0;
    xmlDoc* document =
        xmlReadMemory(bytes, int(size), "Module.xml", nullptr,
                      XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING | XML_PARSE_RECOVER);
    if (!document) return 0.0;
    double tempo = 0.0;
    if (xmlNode* module = findModule(xmlDocGetRootElement(document))) {
        if (xmlChar* value = xmlGetProp(module, reinterpret_cast<const xmlChar*>("tempo"))) {
            char* end = nullptr;
            const double t = std::strtod(reinterpret_cast<const char*>(value), &end);
            // strtod accepts "inf" and "nan", hence the finite test; an unmoved end means no
            // number was read. "125 x" still gives 125.
            if (end != reinterpret_cast<const char*>(value) && std::isfinite(t) && t > 0.0) tempo = t;
            xmlFree(value);
        }
    }
    xmlFreeDoc(document);
    return tempo;
}

SongError readSong(const std::string& path, Song& song, std::string& error)
{
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        error = "The song " + path + " cannot be read.";
        return SongError::Unreadable;
    }
    // Read in one piece where the size is known: a stream copy grows and copies the bytes again.
    file.seekg(0, std::ios::end);
    const std::streamoff size = file.tellg();
    file.seekg(0, std::ios::beg);
    if (size > 0 && file) {
        song.bytes.resize(size_t(size));
        file.read(song.bytes.data(), size);
        song.bytes.resize(size_t(file.gcount()));
    } else {
        // A failed seek or tellg (-1) leaves the stream in a failed state, which must be cleared
        // before the copy can read.
        file.clear();
        std::stringstream bytes;
        bytes << file.rdbuf();
        song.bytes = bytes.str();
    }
    if (song.bytes.empty()) {
        error = "The song " + path + " is empty.";
        return SongError::Unreadable;
    }
    song.kind = foreignKind(path);
    // Foreign kinds return with song.tempo untouched.
    if (!song.kind.empty()) return SongError::None;
    unzFile zip = unzOpen64(path.c_str());
    if (!zip) {
        error = "The song " + path + " is not a project archive.";
        return SongError::NotArchive;
    }
    // 2: names compared without case, as the loader does.
    bool found = unzLocateFile(zip, "Module.xml", 2) == UNZ_OK;
    std::string document;
    unz_file_info64 info{};
    // The size is checked before the buffer is allocated. If any step fails, document stays empty
    // and the tempo becomes 0.0, still without an error.
    if (found && unzGetCurrentFileInfo64(zip, &info, nullptr, 0, nullptr, 0, nullptr, 0) == UNZ_OK &&
        info.uncompressed_size <= kMaxDocument && unzOpenCurrentFile(zip) == UNZ_OK) {
        document.resize(size_t(info.uncompressed_size));
        const int got =
            document.empty() ? 0 : unzReadCurrentFile(zip, document.data(), unsigned(document.size()));
        unzCloseCurrentFile(zip);
        if (got < 0)
            document.clear();
        else
            document.resize(size_t(got));
    }
    unzClose(zip);
    if (!found) {
        error = "The song " + path + " is not a project archive: it holds no Module.xml.";
        return SongError::NotArchive;
    }
    song.tempo = moduleTempo(document.data(), document.size());
    return SongError::None;
}

} // namespace QxHost
