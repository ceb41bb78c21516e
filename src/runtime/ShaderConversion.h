#pragma once

namespace osg {
class Node;
}

namespace nqi {

/// Converts the fixed-function state of a node that enters the composed scene, which need not be a group.
/// Throws NQ::Exception where the node is already on its way through a conversion.
void convertForShaders(osg::Node& node);

} // namespace nqi
