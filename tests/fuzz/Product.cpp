#include "Entries.h"
#include "reading/Product.h"
#include "runtime/ShaderConversion.h"

#include <osg/Node>

#include <algorithm>
#include <memory>
#include <stdexcept>

namespace fuzz {

bool readReadingProduct(Bytes bytes)
try {
    // As the runtime takes a product: in bytes of its own, which a picture of it may keep.
    nqi::reading::OwnedBytes owned{std::make_unique<unsigned char[]>(std::max<std::size_t>(bytes.size(), 1)),
                                   bytes.size()};
    std::copy(bytes.begin(), bytes.end(), owned.data.get());
    const osg::ref_ptr object = nqi::reading::readProduct(std::move(owned), nullptr);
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
