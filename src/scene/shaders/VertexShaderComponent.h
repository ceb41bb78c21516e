#pragma once

#include "scene/shaders/StageShaders.h"

#include <osg/Geometry>
#include <osg/ShaderAttribute>
#include <osg/observer_ptr>

#include <string>
#include <vector>

namespace NQosg {

/// Extra vertex attribute arrays of one geometry, with the vertex shader that declares them by name. The composer
/// binds each to a free location, on the draw thread.
class VertexShaderComponent : public InjectingComponent {
public:
    struct AttributeBinding {
        static constexpr int unbound = -1;

        /// Without an array the attribute gets a location but no data.
        AttributeBinding(std::string attributeName, osg::Array* data) : name(std::move(attributeName)), array(data) {}

        int location = unbound;
        std::string name;
        osg::ref_ptr<osg::Array> array;
    };

    VertexShaderComponent() = default;
    VertexShaderComponent(const VertexShaderComponent& other, const osg::CopyOp& copyOp = osg::CopyOp::SHALLOW_COPY);

    META_Object(NQosg, VertexShaderComponent);

    /// The geometry is not kept alive: it owns this component through its state set.
    osg::Geometry* getGeometry() const { return geometry_.get(); }
    void setGeometry(osg::Geometry* geometry) { geometry_ = geometry; }

    std::vector<AttributeBinding>& attributeBindings() { return bindings_; }
    const std::vector<AttributeBinding>& attributeBindings() const { return bindings_; }

    /// Sets each bound array on the geometry, at its location.
    void applyAttributeArrays() const;

protected:
    ~VertexShaderComponent() override = default;

private:
    osg::observer_ptr<osg::Geometry> geometry_;
    std::vector<AttributeBinding> bindings_;
};

/// Holds a vertex component on the state set of its geometry. Its type is VERTEX_ATTRIBUTE.
class VertexShaderAttribute : public osg::ShaderAttribute {
public:
    VertexShaderAttribute();
    VertexShaderAttribute(const VertexShaderAttribute& other, const osg::CopyOp& copyOp = osg::CopyOp::SHALLOW_COPY);

    META_Object(NQosg, VertexShaderAttribute);

    void setVertexShaderComponent(VertexShaderComponent* component);

    /// Also attaches the component's arrays.
    void apply(osg::State& state) const override;

protected:
    ~VertexShaderAttribute() override = default;

private:
    osg::ref_ptr<VertexShaderComponent> component_;
};

} // namespace NQosg
