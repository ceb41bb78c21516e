/*
 * Runs UniformSetVisitor over small groups whose state sets hold textures, a material or a mode,
 * then reads back what it left there. `converted` builds and visits such a group, and
 * `componentOf` looks up the shader component that a texture unit received. The cases cover
 * refused visits, texture types by unit, values set beforehand and components shared between
 * threads.
 */
#include "scene/shaders/UniformSetVisitor.h"

#include "foundation/Exception.h"
#include "scene/shaders/TextureShaderComponent.h"
#include "scene/shaders/TextureUserValues.h"
#include "support/Scenes.h"

#include <gmock/gmock.h>

#include <future>

namespace {

using namespace NQosg;
using namespace testing;
using NQosgUtil::UniformSetVisitor;

/// A converted, hidden group with a texture on each of the units.
osg::ref_ptr<osg::Group> converted(std::initializer_list<unsigned> units, std::optional<TextureUserValues> values = {})
{
    osg::ref_ptr group = new osg::Group;
    // A visitor passes over a node with mask 0 unless it overrides node masks, so the components
    // found later show that hidden groups are converted too.
    group->setNodeMask(0);
    for (const unsigned unit : units) {
        group->getOrCreateStateSet()->setTextureAttribute(unit, new osg::Texture2D);
        if (values)
            values->store(*group->getStateSet(), unit);
    }
    UniformSetVisitor visitor;
    group->accept(visitor);
    return group;
}

const TextureShaderComponent* componentOf(const osg::Node& node, unsigned unit)
{
    const osg::StateAttribute* attribute = node.getStateSet()->getAttribute(MULTITEXCOORD_SHADER_COMPONENT(unit));
    return attribute ? dynamic_cast<const TextureShaderComponent*>(attribute->getShaderComponent()) : nullptr;
}

TEST(UniformSetVisitor, ServesOneGroupOnce)
{
    UniformSetVisitor first;
    EXPECT_THAT([&] { osg::ref_ptr(new osg::Node)->accept(first); },
                ThrowsMessage<NQ::Exception>(StrEq("Uniform Set Visitor: Root node is not a group!")));

    const osg::ref_ptr group = new osg::Group;
    UniformSetVisitor second;
    group->accept(second);
    EXPECT_THAT([&] { group->accept(second); }, ThrowsMessage<NQ::Exception>(HasSubstr("reuse is not allowed!")));
}

TEST(UniformSetVisitor, TypesTexturesByTheirUnitsUpToTheFirstGap)
{
    const auto group = converted({0, 1, 2, 4});
    EXPECT_EQ(componentOf(*group, 0)->getTextureUnitState()->textureName(), "Diffuse0");
    EXPECT_EQ(componentOf(*group, 1)->getTextureUnitState()->textureName(), "Opacity0");
    EXPECT_EQ(componentOf(*group, 2)->getTextureUnitState()->textureName(), "Reflection0");
    // Unit 3 has no texture, so the run of units ends at 2 and unit 4 gets no component.
    EXPECT_EQ(componentOf(*group, 4), nullptr);
}

TEST(UniformSetVisitor, KeepsOverridesAndAnimatedUniforms)
{
    constexpr auto offForAll = osg::StateAttribute::OFF | osg::StateAttribute::OVERRIDE;
    const osg::ref_ptr group = new osg::Group;
    osg::StateSet& state = *group->getOrCreateStateSet();
    // Created with the plain ON value, so the OVERRIDE expected below has to come from the
    // material, while the uniform must stay the same object.
    const osg::ref_ptr animated = state.getOrCreateUniform(uniforms::materialDiffuse, osg::Uniform::FLOAT_VEC4);
    state.setAttribute(new osg::Material, osg::StateAttribute::OVERRIDE);
    state.setMode(GL_LIGHTING, offForAll);

    UniformSetVisitor visitor;
    group->accept(visitor);
    EXPECT_THAT(*state.getUniformPair(uniforms::materialDiffuse), Pair(animated, osg::StateAttribute::OVERRIDE));
    EXPECT_EQ(state.getDefinePair(defines::lighting)->second, offForAll);
    EXPECT_EQ(state.getAttribute(osg::StateAttribute::MATERIAL), nullptr);
}

TEST(UniformSetVisitor, SharesEqualComponentsAcrossThreads)
{
    // Held for the whole test, so that its component stays alive for the short-lived groups below
    // to share.
    const auto kept = converted({0}, {{.type = "Emissive"}});
    const auto convertMany = [&] {
        for (int i = 0; i < 500; ++i) {
            EXPECT_NE(componentOf(*converted({0}, {{.type = "Emissive", .layer = 1 + i % 3}}), 0),
                      componentOf(*kept, 0));
            EXPECT_EQ(componentOf(*converted({0}, {{.type = "Emissive"}}), 0), componentOf(*kept, 0));
        }
    };
    // Declared after `kept` and `convertMany`, which the thread uses by reference: the future's
    // destructor waits for the thread before they go away.
    const auto other = std::async(std::launch::async, convertMany);
    convertMany();
}

} // namespace
