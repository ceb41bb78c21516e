#pragma once

#include <osg/Node>
#include <osg/NodeVisitor>

#include <string>

namespace test {

/// The first node of that name and type below the root, the root included; null where there is none.
template <typename T>
T* findNamed(osg::Node& root, const std::string& name)
{
    struct Finder : osg::NodeVisitor {
        explicit Finder(const std::string& wanted) : NodeVisitor(TRAVERSE_ALL_CHILDREN), wanted(wanted) {}
        void apply(osg::Node& node) override
        {
            if (!found && node.getName() == wanted)
                found = dynamic_cast<T*>(&node);
            traverse(node);
        }
        std::string wanted;
        T* found = nullptr;
    } finder(name);
    root.accept(finder);
    return finder.found;
}

/// One update traversal of a frame at that time, as a viewer makes it: each call is the next frame.
void update(osg::Node& node, double seconds);

} // namespace test
