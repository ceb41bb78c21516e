#include "scene/shaders/SceneSearch.h"

#include "foundation/Exception.h"

#include <osg/PositionAttitudeTransform>

#include <limits>
#include <map>
#include <numeric>
#include <unordered_set>

namespace NQosgUtil {
namespace {

template <class Predicate>
osg::Node* findFirst(osg::Node* start, Predicate matches)
{
    std::unordered_set<const osg::Group*> entered;
    std::vector<osg::Node*> pending{start};
    while (!pending.empty()) {
        osg::Node* node = pending.back();
        pending.pop_back();
        if (!node)
            continue;
        if (matches(*node))
            return node;
        if (osg::Group* group = node->asGroup(); group && entered.insert(group).second)
            for (unsigned i = group->getNumChildren(); i > 0; --i)
                pending.push_back(group->getChild(i - 1));
    }
    return nullptr;
}

/// For each ancestor, the fewest steps down to each of the nodes below it.
using Distances = std::map<osg::Node*, std::map<const osg::Node*, std::size_t>>;

void recordPath(Distances& distances, const osg::NodePath& path)
{
    for (std::size_t i = 0; i + 1 < path.size(); ++i) {
        const std::size_t steps = path.size() - 1 - i;
        std::size_t& fewest = distances[path[i]].try_emplace(path.back(), steps).first->second;
        fewest = std::min(fewest, steps);
    }
}

} // namespace

osg::Node* findNamedClassNode(const std::string& searchName, osg::Node* node, const std::string& classname)
{
    return findFirst(node, [&](const osg::Node& candidate) {
        return candidate.getName() == searchName && (classname.empty() || candidate.className() == classname);
    });
}

osg::Node* findNamedNodeInCycledGraph(const std::string& searchName, osg::Node* node)
{
    return findNamedClassNode(searchName, node, "");
}

osg::Node* findSameNode(osg::Node* searchNode, osg::Node* currNode)
{
    return findFirst(currNode, [&](const osg::Node& candidate) { return &candidate == searchNode; });
}

osg::MatrixTransform* findTargetNode(const std::string& baseName, osg::Node* node)
{
    return dynamic_cast<osg::MatrixTransform*>(findNamedClassNode(baseName + ".Target", node, ""));
}

osg::Matrixd findModelViewMatrix(const std::string& cameraName, osg::Node* node)
{
    const osg::Node* found = findNamedClassNode(cameraName, node, "");
    if (!found)
        throw NQ::Exception("NQosgUtil/findModelViewMatrix: can't find node with name\"" + cameraName + "\"", -1);
    const auto* camera = dynamic_cast<const osg::PositionAttitudeTransform*>(found);
    if (!camera)
        throw NQ::Exception("NQosgUtil/findModelViewMatrix: camera node isn't PositionAttitudeTransform", -1);
    return osg::Matrixd::translate(-camera->getPosition()) * osg::Matrixd::rotate(camera->getAttitude());
}

osg::Group* findNearestCommonParent(osg::Group* group, osg::Node* tree)
{
    if (!group || group->getNumChildren() < 2)
        return nullptr;

    Distances distances;
    for (unsigned i = 0; i < group->getNumChildren(); ++i)
        for (const osg::NodePath& path : group->getChild(i)->getParentalNodePaths(tree))
            if (tree ? path.front() == tree : path.front() != group)
                recordPath(distances, path);

    osg::Group* nearest = nullptr;
    std::size_t smallestSum = std::numeric_limits<std::size_t>::max();
    for (const auto& [ancestor, steps] : distances) {
        const auto sum = std::accumulate(steps.begin(), steps.end(), std::size_t{0},
                                         [](std::size_t total, const auto& entry) { return total + entry.second; });
        if (steps.size() == group->getNumChildren() && sum < smallestSum) {
            nearest = ancestor->asGroup();
            smallestSum = sum;
        }
    }
    return nearest;
}

} // namespace NQosgUtil
