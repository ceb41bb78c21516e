#include "scene/shaders/ComposedText.h"

#include "scene/shaders/StageShaders.h"
#include "scene/shaders/TextureUserValues.h"
#include "scene/shaders/Vocabulary.h"

#include <osg/Texture2D>

#include <algorithm>

namespace NQosgUtil {
namespace {

using namespace NQosg;

constexpr unsigned glyphUnit = 0;

/// What is set above a text must not override how it shows its glyphs.
constexpr osg::StateAttribute::OverrideValue onAndProtected = osg::StateAttribute::ON | osg::StateAttribute::PROTECTED;

/// A text sends its colour as the vertex colour, and marks its decorations by texture coordinates below zero in both
/// directions. One alone comes a little below zero at the edge of a glyph that lies at the edge of the glyph texture,
/// where a pixel's samples cover the glyph's quad but not its centre, and is a glyph's.
osg::ref_ptr<osg::ShaderComponent> makeTextComponent()
{
    StageShaders shaders;
    shaders.addVarying(position::textDeclarations, "vec4", "TextColor");
    shaders.vertex->addCodeInjection(position::textDeclarations, "in vec4 osg_Color;\n");
    shaders.vertex->addCodeInjection(position::vertexBody, "\tVertex_TextColor = osg_Color;\n");
    shaders.fragment->addCodeInjection(position::textOpacity, "\tif (all(lessThan(PREV_SHADER_STAGE(Opacity0UV.xy), "
                                                              "vec2(0.0))))\n"
                                                              "\t\tsOpacityColor.a = 1.0;\n"
                                                              "\tsOpacityColor.a *= PREV_SHADER_STAGE(TextColor.a);\n"
                                                              "\tif (sOpacityColor.a == 0.0)\n"
                                                              "\t\tdiscard;\n");
    shaders.fragment->addCodeInjection(position::textColor, "\tsDiffuseColor = PREV_SHADER_STAGE(TextColor);\n"
                                                            "\tsAmbientColor = vec4(0.0);\n"
                                                            "\tsEmissiveColor = vec4(0.0);\n");
    osg::ref_ptr component = new InjectingComponent;
    shaders.addTo(*component);
    return component;
}

bool needsComposing(osgText::Text& text)
{
    const osg::StateSet* stateSet = text.getStateSet();
    const bool isComposed = stateSet && stateSet->getAttribute(attributeType(TEXT_COLOR_ATTRIBUTE));
    return !isComposed && text.getBackdropType() == osgText::Text::NONE &&
           text.getShaderTechnique() <= osgText::GREYSCALE;
}

osg::StateSet& ownStateSet(osgText::Text& text)
{
    const osg::ref_ptr<const osgText::Font> font =
        text.getFont() ? text.getFont() : osgText::Font::getDefaultFont().get();
    const auto& shared = font->getCachedStateSets();
    if (std::find(shared.begin(), shared.end(), text.getStateSet()) != shared.end()) {
        text.setStateSet(new osg::StateSet(*text.getStateSet(), osg::CopyOp::DEEP_COPY_USERDATA));
        text.getStateSet()->removeAttribute(osg::StateAttribute::PROGRAM);
    }
    return *text.getOrCreateStateSet();
}

void convert(osgText::Text& text, UniformSetVisitor& visitor)
{
    static const osg::ref_ptr<osg::ShaderComponent> textComponent = makeTextComponent();

    osg::StateSet& stateSet = ownStateSet(text);
    stateSet.setAttribute(makeShaderAttribute(attributeType(TEXT_COLOR_ATTRIBUTE), textComponent));
    stateSet.setDefine(defines::swizzle(glyphUnit), "rgba", onAndProtected);
    stateSet.setDefine(defines::opacityFromDiffuse, osg::StateAttribute::OFF);
    TextureUserValues{.type = "Opacity"}.store(stateSet, glyphUnit);

    // The text binds its glyph textures only while it draws, so an empty one stands in for the conversion.
    stateSet.removeAttribute(MULTITEXCOORD_SHADER_COMPONENT(glyphUnit));
    stateSet.setTextureAttribute(glyphUnit, new osg::Texture2D, onAndProtected);
    visitor.applyStateSet(&stateSet);
    stateSet.removeTextureAttribute(glyphUnit, osg::StateAttribute::TEXTURE);
}

/// Converts the state set that the library has put in the place of the converted one, before it is drawn with.
class KeepComposed : public osg::DrawableCullCallback {
public:
    bool cull(osg::NodeVisitor*, osg::Drawable* drawable, osg::RenderInfo*) const override
    {
        if (auto* text = dynamic_cast<osgText::Text*>(drawable); text && needsComposing(*text)) {
            UniformSetVisitor visitor;
            convert(*text, visitor);
        }
        return false;
    }
};

} // namespace

void composeText(osgText::Text& text, UniformSetVisitor& visitor)
{
    if (needsComposing(text))
        convert(text, visitor);
    if (!text.getCullCallback())
        text.setCullCallback(new KeepComposed);
}

} // namespace NQosgUtil
