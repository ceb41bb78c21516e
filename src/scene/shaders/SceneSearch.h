#pragma once

#include <osg/MatrixTransform>

#include <string>

/// The searches go depth first, from the start node through the children in their order, and give the first match.
/// They give null for a null start node, and end in a graph with cycles.
namespace NQosgUtil {

/// An empty class name matches every class.
osg::Node* findNamedClassNode(const std::string& searchName, osg::Node* node, const std::string& classname);

osg::Node* findNamedNodeInCycledGraph(const std::string& searchName, osg::Node* node);

/// searchNode when it lies in the subgraph of currNode.
osg::Node* findSameNode(osg::Node* searchNode, osg::Node* currNode);

/// The node called "<baseName>.Target", when it is a matrix transform.
osg::MatrixTransform* findTargetNode(const std::string& baseName, osg::Node* node);

/// The view matrix of a model's camera node. Throws NQ::Exception when there is no node of that name, or when it
/// is not a position-attitude transform.
osg::Matrixd findModelViewMatrix(const std::string& cameraName, osg::Node* node);

/// The common ancestor of the group's children (two at least) with the smallest sum of distances to them. The group
/// is only their container. With a tree, only the paths that start there count.
osg::Group* findNearestCommonParent(osg::Group* group, osg::Node* tree);

} // namespace NQosgUtil
