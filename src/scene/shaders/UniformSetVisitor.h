#pragma once

#include <osg/NodeVisitor>
#include <osg/StateSet>

namespace NQosgUtil {

/// Turns the fixed-function state of a subgraph into the defines, uniforms and shader components that the composed
/// programs read. Whatever is added to a composed scene passes through one first, or is drawn without its materials
/// and textures:
///
///     UniformSetVisitor visitor;
///     node->accept(visitor);
///
/// It visits hidden nodes too. Materials, light models, texture matrices and texture environments are removed once
/// converted. A visitor serves one root; visitors of separate subgraphs may run at the same time.
class UniformSetVisitor : public osg::NodeVisitor {
public:
    /// With switchOnVBO every drawable is also switched to vertex buffer objects.
    explicit UniformSetVisitor(bool switchOnVBO = true);

    using NodeVisitor::apply;

    /// Throws NQ::Exception when the first node is not a group, and when it meets that node again.
    void apply(osg::Node& node) override;
    void apply(osg::Geode& geode) override;
    void apply(osg::Drawable& drawable) override;

    virtual void applyMaterial(osg::StateSet* stateSet);
    virtual void applyLighting(osg::StateSet* stateSet);

    /// Converts the units from 0 up to the first that has no texture or is converted already, as their
    /// NQosg::TextureUserValues describe them.
    virtual void applyTextures(osg::StateSet* stateSet);
    virtual void applyFog(osg::StateSet* stateSet);

    /// All of the above, and the visibility. Only this one accepts null.
    virtual void applyStateSet(osg::StateSet* stateSet);

private:
    const osg::Node* root_ = nullptr;
    bool switchOnVBO_;
};

} // namespace NQosgUtil
