#include "base/PelornCommandScheme.h"

namespace Qx {

PelornCommandScheme _commands;

namespace {
bool same(const PelornKeyCode& a, const PelornKeyCode& b)
{
    return a.virt == b.virt && a.character == b.character && a.modifier == b.modifier;
}

bool holds(const PelornCommand& node, int32_t id)
{
    if (node.id == id) return true;
    for (const auto& child : node.children)
        if (child && holds(*child, id)) return true;
    return false;
}
} // namespace

PelornCommand& PelornCommand::add(int32_t childId, const std::string& childName,
                                  const std::string& childTitle)
{
    children.push_back(std::make_shared<PelornCommand>(childId, childName, childTitle));
    return *children.back();
}

PelornCommand* PelornCommand::getChild(const std::string& path)
{
    PelornCommand* node = this;
    size_t start = 0;
    while (node && start <= path.size()) {
        const size_t dot = path.find('.', start);
        const std::string part =
            path.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
        PelornCommand* next = nullptr;
        for (const auto& child : node->children)
            if (child && child->name == part) {
                next = child.get();
                break;
            }
        node = next;
        if (dot == std::string::npos) break;
        start = dot + 1;
    }
    return node;
}

PelornCommand PelornCommand::match_cmd(const PelornKeyCode& key, bool allowKeyUp) const
{
    if (key.release && !allowKeyUp) return {};
    PelornKeyCode down = key;
    down.release = 0;
    for (const PelornKeyCode& k : keys)
        if (same(k, down)) return PelornCommand(id, name, title);
    for (const auto& child : children)
        if (child) {
            PelornCommand found = child->match_cmd(key, allowKeyUp);
            if (found.id != 0) return found;
        }
    return {};
}

PelornCommand* PelornCommandScheme::match2_cmd(const std::string& path, int32_t id)
{
    std::string p = path;
    for (;;) {
        PelornCommand* node = p.empty() ? &root : root.getChild(p);
        if (node && holds(*node, id)) return node;
        if (p.empty()) return nullptr;
        const size_t dot = p.rfind('.');
        p = dot == std::string::npos ? std::string() : p.substr(0, dot);
    }
}

int32_t PelornCommandScheme::resolve(const std::string& path, const PelornKeyCode& key, bool allowKeyUp)
{
    if (PelornCommand* node = root.getChild(path)) {
        const int32_t id = node->match_cmd(key, allowKeyUp).id;
        if (id != 0) return id;
    }
    return root.match_cmd(key, allowKeyUp).id;
}

} // namespace Qx
