#pragma once

#include <osg/NodeVisitor>

#include <cstddef>
#include <optional>
#include <span>

namespace nqlua {

/// The scope in which a script runs inside a traversal, or a traversal inside a script. It puts the visitor's
/// node path right when an error cuts the traversal short, and lets changes to the graph see what this thread
/// is traversing. The visitor may be null.
class [[nodiscard]] Visit {
public:
    /// A traversal calls a script's function, which `call` calls. An error that leaves it ends the whole traversal.
    template <class Call>
    static decltype(auto) ofCallback(osg::NodeVisitor* visitor, const Call& call)
    {
        Visit visit(visitor, nullptr);
        try {
            return call();
        } catch (...) {
            visit.endsTraversal_ = true;
            throw;
        }
    }

    /// A script starts a traversal. `parent` is the node whose children it visits without having entered it.
    static Visit byScript(osg::NodeVisitor* visitor, const osg::Node* parent = nullptr) { return {visitor, parent}; }

    ~Visit();

    Visit(const Visit&) = delete;
    Visit& operator=(const Visit&) = delete;

    /// How far the traversals have come among the children of the group, at most; empty where none is among them.
    static std::optional<unsigned> positionIn(const osg::Group& group);

    /// Keeps a node that is about to lose a parent alive for as long as a traversal is inside it.
    static void retain(const osg::Node& node);

private:
    Visit(osg::NodeVisitor* visitor, const osg::Node* parent);

    static bool isInside(const osg::Node& node);
    static void releaseLeftNodes();

    /// The visitor's node path as it was at entry: a part of the thread's saved paths, which visits enter and leave
    /// in turn, so that a callback's visit allocates nothing once the thread has met its deepest path.
    std::span<osg::Node* const> pathAtEntry() const;

    osg::NodeVisitor* visitor_;
    const osg::Node* parent_;
    bool endsTraversal_ = false; ///< A script's error leaves the callback's visit.
    std::size_t savedAt_ = 0;
    std::size_t savedLength_ = 0;
    Visit* outer_;
};

} // namespace nqlua
