/*
 * Attaches extra vertex attribute arrays to a geometry when its state is applied. The attribute's
 * apply() runs the base class and then has the component go through its bindings, attaching those
 * that have both a location and an array by then. Once the observed geometry is gone, the pass
 * does nothing.
 */
#include "scene/shaders/VertexShaderComponent.h"

#include "scene/shaders/Vocabulary.h"

namespace NQosg {

// The copy observes the same geometry and shares the arrays, whatever copyOp says.
VertexShaderComponent::VertexShaderComponent(const VertexShaderComponent& other, const osg::CopyOp& copyOp)
    : InjectingComponent(other, copyOp), geometry_(other.geometry_), bindings_(other.bindings_)
{
}

void VertexShaderComponent::applyAttributeArrays() const
{
    osg::Geometry* geometry = getGeometry();
    if (!geometry)
        return;

    for (const auto& [location, name, array] : bindings_) {
        // Setting an array again would make the geometry rebuild its GL objects.
        if (location == AttributeBinding::unbound || !array || geometry->getVertexAttribArray(location) == array)
            continue;
        // A binding that was already chosen stays as it is.
        if (array->getBinding() == osg::Array::BIND_UNDEFINED)
            array->setBinding(osg::Array::BIND_PER_VERTEX);
        geometry->setVertexAttribArray(location, array);
    }
}

VertexShaderAttribute::VertexShaderAttribute()
{
    setType(attributeType(VERTEX_ATTRIBUTE));
    setDataVariance(DYNAMIC); // As in makeShaderAttribute().
}

VertexShaderAttribute::VertexShaderAttribute(const VertexShaderAttribute& other, const osg::CopyOp& copyOp)
    : ShaderAttribute(other, copyOp), component_(other.component_)
{
}

void VertexShaderAttribute::setVertexShaderComponent(VertexShaderComponent* component)
{
    // Kept under its own type, because the base class knows no applyAttributeArrays().
    component_ = component;
    setShaderComponent(component);
}

void VertexShaderAttribute::apply(osg::State& state) const
{
    ShaderAttribute::apply(state);
    if (component_)
        component_->applyAttributeArrays();
}

} // namespace NQosg
