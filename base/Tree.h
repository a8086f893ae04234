#pragma once
// The generic owning tree: each node holds its data, its parent and its children, which it
// deletes (last first) when it goes; a node leaving removes itself from its parent's list.
#include <cassert>
#include <cstdint>
#include <string>
#include <vector>

struct TreeNode
{
    struct ID
    {
        int32_t kind = 0; // 0 a plain id, 1 a menu path
        int32_t value = 0;
        friend bool operator==(const ID&, const ID&) = default;
    };

    ID id;
    char key[1024] = {};
    std::string label;
    int32_t flags = 0; // tree views keep the expanded flag in the low byte
};

template <class T> class TreeType : public T
{
public:
    TreeType(const T& data, TreeType* parent) : T(data), _parent(parent)
    {
        if (parent) parent->AttachChild(this);
    }
    TreeType(const TreeType&) = delete;
    TreeType& operator=(const TreeType&) = delete;

    virtual ~TreeType()
    {
        for (size_t index = _children.size(); index-- > 0;) {
            if (index >= _children.size()) continue;
            TreeType* child = _children[index];
            if (!child) {
                _children.erase(_children.begin() + std::ptrdiff_t(index));
                continue;
            }
            assert(_children[index]->_parent == this);
            delete child; // unlinks itself from _children
        }
        if (_parent) _parent->detach(this);
    }

    TreeType* AddChild(const T& data) { return new TreeType(data, this); }

    // Appends child as the last child. A child still listed under another parent leaves that
    // list first, so that no node is ever owned twice.
    void AttachChild(TreeType* child)
    {
        if (!child) return;
        if (child->_parent && child->_parent != this) child->_parent->detach(child);
        child->_parent = this;
        for (TreeType* c : _children)
            if (c == child) return;
        _children.push_back(child);
    }

    // Leaves only, or every descendant when all is true.
    int GetDescendents(bool all) const
    {
        int n = 0;
        for (const TreeType* child : _children) {
            if (!child) continue;
            if (child->_children.empty())
                n += 1;
            else
                n += child->GetDescendents(all) + (all ? 1 : 0);
        }
        return n;
    }

    TreeType* GetParent() const { return _parent; }
    const std::vector<TreeType*>& GetChildren() const { return _children; }

protected:
    void detach(TreeType* child)
    {
        for (auto it = _children.begin(); it != _children.end(); ++it) {
            if (*it == child) {
                child->_parent = nullptr;
                _children.erase(it);
                return;
            }
        }
    }

    TreeType* _parent;
    std::vector<TreeType*> _children;
};
