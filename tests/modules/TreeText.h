// Builds a tree from its text form for module tests.
#pragma once

#include "tree/DbTree.h"
#include "tree/Stream.h"

#include <memory>
#include <string>

inline void LoadTreeText(TDbTree& tree, const std::string& text)
{
    TMemoryStream stream;
    stream.WriteBuffer(text.data(), static_cast<std::int64_t>(text.size()));
    tree.ReindexSize(0);
    tree.LoadFromStream(stream, true);
    tree.Reindex();
}

// Adds the elements of a text form (without a root element) below the node,
// then rebuilds the index of the node's tree.
inline void AddNodes(TDbTree& tree, const std::string& elements)
{
    auto source = std::make_unique<TDbTree>("");
    LoadTreeText(*source, "<ROOT>" + elements + "</ROOT>");
    while (source->Count() > 0)
        tree.Add(source->Items(0));
    tree.Reindex();
}

inline std::unique_ptr<TDbTree> TreeFromText(const std::string& text, int hashSize = 0)
{
    auto tree = std::make_unique<TDbTree>("", hashSize);
    LoadTreeText(*tree, text);
    return tree;
}
