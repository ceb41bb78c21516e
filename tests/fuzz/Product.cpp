#include "Entries.h"
#include "reading/Product.h"
#include "runtime/ShaderConversion.h"

#include <osg/Node>

#include <stdexcept>

namespace fuzz {

bool readReadingProduct(Bytes bytes)
try {
    const osg::ref_ptr object =
        nqi::reading::readProduct({reinterpret_cast<const char*>(bytes.data()), bytes.size()}, nullptr);
    if (auto* node = dynamic_cast<osg::Node*>(object.get())) {
        // What the viewer does first with a model: its bound, and its conversion for the composed programs.
        node->getBound();
        nqi::convertForShaders(*node);
    }
    return true;
} catch (const std::runtime_error&) {
    return false;
}

} // namespace fuzz
