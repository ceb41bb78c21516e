/*
 * Draws a white quad under many states and compares pixels with values worked out by hand, to pin
 * down how the composed shaders handle light, textures, fog, fading, shadows and instances. Stage
 * holds the quad and offers shortcuts that change its state set; a Case pairs such a change with
 * the colour expected at the centre. The Surface tests run once per GLSL dialect, and their draw
 * function makes a fresh viewer and Stage for each picture, so nothing carries over between cases.
 * The GeometryStage tests build both by hand and add a shader stage between vertices and
 * fragments.
 */
#include "scene/shaders/AlphaCoeffShaderAttribute.h"
#include "scene/shaders/TexMatUniformAnimationCallback.h"
#include "scene/shaders/TextureUserValues.h"
#include "scene/shaders/Vocabulary.h"
#include "support/ColorMatchers.h"
#include "support/OffscreenViewer.h"
#include "support/Scenes.h"

#include <osg/Fog>
#include <osg/LightModel>
#include <osg/LightSource>
#include <osg/MatrixTransform>
#include <osg/TexMat>
#include <osg/TextureBuffer>
#include <osg/ValueObject>

#include <cstring>
#include <functional>

namespace {

using namespace test;
using osg::Vec3;
using osg::Vec4;

constexpr auto bothFaces = osg::Material::FRONT_AND_BACK;
constexpr float quadDistance = 10;
const Vec4 white(1, 1, 1, 1);

/// A white quad that faces the camera from afar, so that the eye vector of its centre is +z.
struct Stage {
    Stage() { root->addChild(quad); }

    osg::StateSet& state() { return *quad->getOrCreateStateSet(); }

    template <class Value>
    void uniform(const char* name, const Value& value)
    {
        state().addUniform(new osg::Uniform(name, value));
    }

    /// Puts a plain texture on the next unit.
    void texture(const NQosg::TextureUserValues& values, const Vec4& color) { texture(values, makeTexture({color})); }

    void texture(const NQosg::TextureUserValues& values, const osg::ref_ptr<osg::Texture>& picture)
    {
        state().setTextureAttribute(units, picture);
        // The values go to the same unit as the texture, which is then used up. The first texture
        // is thus on unit 0, and cases that set a sampler uniform to 0 rely on that.
        values.store(state(), units++);
    }

    void factor(const char* type, float value) { state().setUserValue(NQosg::textureFactorKey(type), value); }

    /// Switches on a white light that shines from far in this direction.
    osg::Light& light(int number, const Vec3& from, osg::Group* parent = nullptr)
    {
        const osg::ref_ptr source = new osg::LightSource;
        osg::Light& made = *source->getLight();
        made.setLightNum(number);
        // A fourth component of 0 makes the light directional: the position is then the direction
        // towards it.
        made.setPosition({from, 0});
        made.setDirection(-from);
        made.setDiffuse(white);
        made.setSpecular(white);
        (parent ? parent : root.get())->addChild(source);
        // Lighting is switched on along with a light, so a stage that never calls this is drawn
        // unlit.
        state().setMode(GL_LIGHTING, osg::StateAttribute::ON);
        state().setMode(GL_LIGHT0 + number, osg::StateAttribute::ON);
        return made;
    }

    /// Switches on light 0, this far before the centre.
    osg::Light& lamp(float distance)
    {
        osg::Light& made = light(0, {1, 0, 0});
        // A fourth component of 1 makes the light positional and replaces the direction given
        // above. The quad is at z = -10, so a distance of 5 puts the lamp at z = -5.
        made.setPosition({0, 0, distance - quadDistance, 1});
        return made;
    }

    osg::Fog& fog(osg::Fog::Mode mode)
    {
        const osg::ref_ptr made = new osg::Fog;
        made->setMode(mode);
        // Red fog leaves the red of a white quad at 1, so green and blue tell how much the fog
        // lets through.
        made->setColor({1, 0, 0, 1});
        state().setAttribute(made);
        return *made;
    }

    osg::ref_ptr<osg::Group> root = new osg::Group;
    osg::ref_ptr<osg::Geometry> quad = makeQuad(-quadDistance);
    // Its initialiser uses quad, which therefore has to be declared before it.
    osg::Material& material = setMaterial(*quad, white);
    unsigned units = 0;
};

// The change is applied to a fresh Stage before drawing, and the text is printed when the centre
// has another colour than expected.
struct Case {
    const char* what;
    std::function<void(Stage&)> arrange;
    Vec4 expected;
};

Vec4 grey(double level, float alpha = 1)
{
    const auto channel = static_cast<float>(level);
    return {channel, channel, channel, alpha};
}

/// The direction that is this many degrees to the right of the quad's normal.
Vec3 tilted(float degrees)
{
    // For 60 degrees this is (0.866, 0, 0.5), whose product with the normal +z is 0.5. Beyond 90
    // degrees z is negative and the light stands behind the quad.
    return {std::sin(osg::inDegrees(degrees)), 0, std::cos(osg::inDegrees(degrees))};
}

/// Of a white surface in red fog. Fog is computed at the vertices, which are a little further than the centre.
Vec4 fogged(const std::function<float(float)>& clearness)
{
    // The four corners are equally far away, sqrt(1 + 1 + 100) = 10.1, so the interpolated factor
    // is the same across the quad.
    const float factor = clearness(Vec3(1, 1, quadDistance).length());
    return {1, factor, factor, 1};
}

class Surface : public testing::TestWithParam<Pipeline> {
protected:
    // GetParam needs a running parameterised test, so this cannot serve the GeometryStage tests.
    static Picture draw(const std::function<void(Stage&)>& arrange, double seconds = 0)
    {
        OffscreenViewer viewer(GetParam());
        viewer.frame(); // As in the application, the set-up has run before the content comes.
        Stage stage;
        arrange(stage);
        viewer.add(stage.root);
        return viewer.draw(seconds);
    }

    static void expectCentres(const std::vector<Case>& cases)
    {
        for (const auto& [what, arrange, expected] : cases)
            EXPECT_THAT(draw(arrange).centre(), IsColor(expected)) << what;
    }
};

INSTANTIATE_TEST_SUITE_P(Dialects, Surface, testing::Values(Pipeline::glsl150, Pipeline::glsl110));

TEST_P(Surface, UnlitMaterialsSumTheirColors)
{
    // The three colours add up per channel: red 0.1 + 0.4 + 0 = 0.5, green 0.2 + 0.4 + 0.1 = 0.7,
    // blue 0.3 + 0 + 0.2 = 0.5. The alpha of 0.5 is that of the diffuse colour.
    const auto material = [](Stage& stage) {
        stage.material.setDiffuse(bothFaces, {0.1f, 0.2f, 0.3f, 0.5f});
        stage.material.setAmbient(bothFaces, {0.4f, 0.4f, 0, 1});
        stage.material.setEmission(bothFaces, {0, 0.1f, 0.2f, 1});
    };
    const auto overallColor = [](Stage& stage) {
        const Vec4 color(0.2f, 0.4f, 0.6f, 1);
        stage.quad->setColorArray(new osg::Vec4Array(1, &color), osg::Array::BIND_OVERALL);
    };
    expectCentres({
        {"a material", material, {0.5f, 0.7f, 0.5f, 0.5f}},
        {"a light model scales the ambient colour",
         [&](Stage& stage) {
             material(stage);
             const osg::ref_ptr model = new osg::LightModel;
             // Scales the ambient part alone: red becomes 0.1 + 0.4 * 0.5 + 0 = 0.3 and green 0.2
             // + 0 + 0.1 = 0.3, while blue has no ambient part to lose.
             model->setAmbientIntensity({0.5f, 0, 0, 0});
             stage.state().setAttribute(model);
         },
         {0.3f, 0.3f, 0.5f, 0.5f}},
        {"an overall colour",
         [&](Stage& stage) {
             overallColor(stage);
             // Takes the material away, so that the geometry's own colour decides. In the next
             // case the material stays and the result is white.
             stage.quad->setStateSet(nullptr);
         },
         {0.2f, 0.4f, 0.6f, 1}},
        {"the material wins over it", overallColor, white},
    });
}

TEST_P(Surface, LightsFollowTheirFormulas)
{
    std::vector<Case> cases = {
        {"directional", [](Stage& stage) { stage.light(0, tilted(60)); }, grey(0.5)},
        {"from behind", [](Stage& stage) { stage.light(0, tilted(120)); }, grey(0)},
        {"from behind, double-sided",
         [](Stage& stage) {
             // The cosine of 120 degrees is -0.5, which counts as 0 on a single-sided surface.
             // With the define the far side is lit by 0.5.
             stage.light(0, tilted(120));
             stage.state().setDefine("NQ_GL_LIGHTING_DOUBLE_SIDED");
         },
         grey(0.5)},
        {"under a transform",
         [](Stage& stage) {
             // In its own frame the light shines straight at the quad. The 0.5 comes from the
             // transform above the source, which turns it by 60 degrees.
             const osg::ref_ptr turn = new osg::MatrixTransform(osg::Matrix::rotate(osg::inDegrees(60.0), osg::Y_AXIS));
             stage.root->addChild(turn);
             stage.light(0, tilted(0), turn);
         },
         grey(0.5)},
        {"the last of one number wins",
         [](Stage& stage) {
             stage.light(0, tilted(0));
             // Takes the place of the first light 0. If both counted, the sum would be limited to
             // white.
             stage.light(0, tilted(60));
         },
         grey(0.5)},
        {"three add up",
         [](Stage& stage) {
             // Each light feeds one channel, so the cosines can be read apart: 0.9 * 1, 0.5 and
             // 0.707.
             stage.light(0, tilted(0)).setDiffuse({0.9f, 0, 0, 1});
             stage.light(1, tilted(60)).setDiffuse({0, 1, 0, 1});
             stage.light(2, tilted(45)).setDiffuse({0, 0, 1, 1});
         },
         {0.9f, 0.5f, 0.707f, 1}},
        {"positional",
         [](Stage& stage) {
             // Seen from the centre the lamp is at (4, 0, 3), which is 5 away, so the cosine is 3
             // / 5 = 0.6.
             stage.lamp(0).setPosition({4, 0, 3 - quadDistance, 1});
         },
         grey(0.6)},
        {"attenuated",
         [](Stage& stage) {
             // At distance 2 the divisor is 0.5 + 0.5 + 1.5 = 2.5, which leaves 0.4 of the light.
             osg::Light& lamp = stage.lamp(2);
             lamp.setConstantAttenuation(0.5f);
             lamp.setLinearAttenuation(0.25f);
             lamp.setQuadraticAttenuation(0.375f);
             stage.state().setDefine("NQ_GL_LIGHT0_ATT");
         },
         grey(1 / (0.5 + 0.25 * 2 + 0.375 * 4))},
        {"through a projected texture",
         [](Stage& stage) {
             stage.light(1, tilted(0));
             stage.texture({.type = "LightProj"}, makeTexture({{1, 0, 0, 1}, {0, 0.5f, 1, 1}}));
             stage.state().setDefine("NQ_GL_LIGHT1_PROJ");
             stage.uniform("nq_Light1ProjTex", 0);
             // Moves the quad's centre from (0, 0) to (0.75, 0.5), into the second of the two
             // texels, whose colour the white light then takes on.
             stage.uniform("nq_Light1TexMatProj", osg::Matrixf::translate(0.75, 0.5, 0));
         },
         {0, 0.5f, 1, 1}},
    };
    for (const int number : {0, 1, 2}) {
        // The mirrored light is 30 degrees off the eye vector, so shininess 4 gives 0.8 * 0.866^4
        // = 0.45; a half-vector formula would use 15 degrees and give about 0.7. A power of 0
        // would be 1 and give 0.8, so the black expected for shininess 0 shows that the highlight
        // is left out.
        const auto highlight = [number](float shininess) {
            return [=](Stage& stage) {
                stage.light(number, tilted(30));
                stage.material.setDiffuse(bothFaces, grey(0));
                stage.material.setSpecular(bothFaces, grey(0.8));
                stage.material.setShininess(bothFaces, shininess);
            };
        };
        cases.push_back({"a highlight", highlight(4), grey(0.8 * std::pow(std::cos(osg::inDegrees(30.0)), 4))});
        cases.push_back({"none without shininess", highlight(0), grey(0)});
    }
    expectCentres(cases);
}

TEST_P(Surface, LayersBlendInTheirModes)
{
    // Additive is cut at 1 before alpha weights it: blue 0.4 + 0.9 becomes 1, and (0.4 + 1) / 2 =
    // 0.7. Overlay goes by the lower layer: below 0.5 it is 2 * 0.4 * 0.9 = 0.72 for blue, above
    // it 1 - 2 * 0.2 * 0.7 = 0.72 for green.
    const auto layers = [](const char* mode, float alpha = 1) {
        return [=](Stage& stage) {
            // The upper layer has the lower unit: the order is that of the layers.
            stage.texture({.type = "Diffuse", .layer = 1, .alpha = alpha, .blendMode = mode}, {0.5f, 0.3f, 0.9f, 1});
            // The lowest layer has nothing to blend with, so its Subtract has no effect and its
            // colour stands as it is. Half of the upper layer then gives red (0.2 + 0.5) / 2 =
            // 0.35.
            stage.texture({.type = "Diffuse", .blendMode = "Subtract"}, {0.2f, 0.8f, 0.4f, 1});
        };
    };
    expectCentres({
        {"Normal", layers("Normal"), {0.5f, 0.3f, 0.9f, 1}},
        {"half of it", layers("Normal", 0.5f), {0.35f, 0.55f, 0.65f, 1}},
        {"Modulate", layers("Modulate"), {0.1f, 0.24f, 0.36f, 1}},
        {"Additive, limited before it is weighted", layers("Additive", 0.5f), {0.45f, 0.9f, 0.7f, 1}},
        {"Subtract", layers("Subtract"), {0, 0.5f, 0, 1}},
        {"Overlay", layers("Overlay"), {0.2f, 0.72f, 0.72f, 1}},
        {"a mask weights its map",
         [](Stage& stage) {
             stage.texture({.type = "Diffuse"}, grey(0));
             stage.texture({.type = "Diffuse", .typeExt = "map", .layer = 1}, grey(0.8));
             // Map and mask belong together by their layer. Over black the result is their product
             // per channel: 0.8 * 1, 0.8 * 0.5 and 0.8 * 0.
             stage.texture({.type = "Diffuse", .typeExt = "mask", .layer = 1}, {1, 0.5f, 0, 1});
         },
         {0.8f, 0.4f, 0, 1}},
    });
}

TEST_P(Surface, EachTextureTypePlaysItsPart)
{
    expectCentres({
        {"diffuse by its factor",
         [](Stage& stage) {
             // The factor mixes the texture with the white of the material: red (1 + 0) / 2 = 0.5,
             // green (1 + 0.2) / 2 = 0.6. The texture's alpha of 0.3 plays no part without the
             // define that a later case sets.
             stage.texture({.type = "Diffuse"}, {0, 0.2f, 1, 0.3f});
             stage.factor("Diffuse", 0.5f);
         },
         {0.5f, 0.6f, 1, 1}},
        {"opacity by its factor",
         [](Stage& stage) {
             // The texture's alpha counts, 0.8 * 0.5 = 0.4, and its black colour does not.
             stage.texture({.type = "Opacity"}, grey(0, 0.8f));
             stage.factor("Opacity", 0.5f);
         },
         grey(1, 0.4f)},
        {"opacity from the diffuse texture",
         [](Stage& stage) {
             stage.texture({.type = "Diffuse"}, grey(0.5, 0.3f));
             stage.state().setDefine(NQosg::defines::opacityFromDiffuse);
         },
         grey(0.5, 0.3f)},
        {"emissive and ambient",
         [](Stage& stage) {
             // With no diffuse colour the two textures are what remains, and they add up: green is
             // 0.1 + 0.1 = 0.2.
             stage.material.setDiffuse(bothFaces, grey(0));
             stage.texture({.type = "Emissive"}, {0.3f, 0.1f, 0, 1});
             stage.texture({.type = "Ambient"}, {0, 0.1f, 0.6f, 1});
         },
         {0.3f, 0.2f, 0.6f, 1}},
        {"specular red weights the highlight",
         [](Stage& stage) {
             // The light gives no diffuse part and stands on the normal, so the highlight would be
             // 1. The texture's red of 0.4 scales it in red, green and blue alike, and its other
             // channels are not used.
             stage.light(0, tilted(0)).setDiffuse(grey(0));
             stage.material.setSpecular(bothFaces, white);
             stage.material.setShininess(bothFaces, 1);
             stage.texture({.type = "Specular"}, {0.4f, 1, 1, 1});
         },
         grey(0.4)},
        {"a normal map, whose green points down",
         [](Stage& stage) {
             stage.light(0, {0, 1, 0});
             // Decoded as 2c - 1 this is (0, -0.6, 0.8). As green points down, the normal leans up
             // by 0.6, towards the light from +y.
             stage.texture({.type = "NormalMap"}, {0.5f, 0.2f, 0.9f, 1});
         },
         grey(0.6)},
        {"one channel is grey",
         [](Stage& stage) {
             const auto texture = makeTexture({{0.3f, 0, 0, 0}});
             // Relabels the pixel data, so that the one texel is read as a single channel of 0.3,
             // which has to reach green and blue too.
             texture->getImage()->setPixelFormat(GL_RED);
             stage.texture({.type = "Diffuse"}, texture);
         },
         grey(0.3)},
    });
}

TEST_P(Surface, ReflectsTheEnvironmentMap)
{
    const Vec4 texels[] = {{1, 0, 0, 1}, {0, 1, 0, 1}, {0, 0, 1, 1}, {0, 0, 0, 1}};
    const Picture picture = draw([&](Stage& stage) {
        const auto map = makeTexture({std::begin(texels), std::end(texels)}, 2);
        map->setWrap(osg::Texture::WRAP_S, osg::Texture::REPEAT);
        stage.texture({.type = "Reflection"}, map);
        stage.factor("Reflection", 0.5f);
    });
    for (const int x : {8, 56}) {
        for (const int y : {8, 56}) {
            // The reflected eye ray with its sign reversed. Pixel (8, 8) gives (0.75, 0.75, -10),
            // hence u = 0.49 and v = 0.48, which is texel 0; half of its red with half of the
            // white is (1, 0.5, 0.5). The four pixels fall on four different texels around the
            // middle of the map.
            Vec3 mirrored(static_cast<float>(32 - x) / 32, static_cast<float>(32 - y) / 32, -quadDistance);
            mirrored.normalize();
            const double u = (osg::PI_2 - std::atan2(mirrored.z(), mirrored.x())) / (2 * osg::PI);
            const double v = std::acos(mirrored.y()) / osg::PI;
            const Vec4 texel = texels[static_cast<int>(2 * u) + 2 * static_cast<int>(2 * v)];
            EXPECT_THAT(picture.at(x, y), IsColor((white + texel) / 2)) << x << ", " << y;
        }
    }
}

TEST_P(Surface, TextureMatricesApplyAndScroll)
{
    const auto halves = [](Stage& stage) {
        const auto texture = makeTexture({{1, 0, 0, 1}, {0, 1, 0, 1}});
        texture->setWrap(osg::Texture::WRAP_S, osg::Texture::REPEAT);
        stage.texture({.type = "Diffuse"}, texture);
    };
    const auto scrolling = [&](Stage& stage) {
        halves(stage);
        stage.state().setTextureAttribute(0, new osg::TexMat(osg::Matrix::translate(0.5, 0, 0)));
    };
    // Pixel 8 of 64 has a texture coordinate of about 0.13, in the red half. The matrix adds 0.5,
    // and 0.63 is in the green half.
    EXPECT_THAT(draw(halves).at(8, 8), IsColor(1, 0, 0));
    EXPECT_THAT(draw(scrolling).at(8, 8), IsColor(0, 1, 0));

    OffscreenViewer viewer(GetParam());
    Stage stage;
    scrolling(stage);
    viewer.add(stage.root);
    // A state set returns null for a uniform it does not hold, so this one has to exist by now.
    stage.state()
        .getUniform("nq_Diffuse0TexMat")
        ->setUpdateCallback(new NQosg::TexMatUniformAnimationCallback(0.1f, 0));
    // The callback's offset replaces the 0.5 of the matrix: after 2 seconds 0.13 + 0.2 = 0.33 is
    // red, where 0.83 would be green, and after 5 seconds 0.63 is green.
    EXPECT_THAT(viewer.draw(2).at(8, 8), IsColor(1, 0, 0));
    EXPECT_THAT(viewer.draw(5).at(8, 8), IsColor(0, 1, 0));
}

TEST_P(Surface, FogFollowsItsMode)
{
    // At the distance of 10.1 the clearness is (25 - 10.1) / 20 = 0.745 for linear, exp(-0.505) =
    // 0.60 for exponential and exp(-0.255) = 0.77 for squared fog, where 0.0025 is the density
    // squared.
    expectCentres({
        {"linear",
         [](Stage& stage) {
             osg::Fog& fog = stage.fog(osg::Fog::LINEAR);
             fog.setStart(5);
             fog.setEnd(25);
         },
         fogged([](float distance) { return (25 - distance) / 20; })},
        {"exponential", [](Stage& stage) { stage.fog(osg::Fog::EXP).setDensity(0.05f); },
         fogged([](float distance) { return std::exp(-0.05f * distance); })},
        {"squared", [](Stage& stage) { stage.fog(osg::Fog::EXP2).setDensity(0.05f); },
         fogged([](float distance) { return std::exp(-0.0025f * distance * distance); })},
    });
}

TEST_P(Surface, FadesByVisibilityAndAlphaCoefficient)
{
    // The coefficient halves the alpha and, unless alphaOnly is set, the colour too. With the
    // texture, alpha goes from 0.6 to 0.3 and the colour stays 0.8 or becomes 0.4.
    const auto fade = [](bool alphaOnly, bool textured) {
        return [=](Stage& stage) {
            stage.state().setAttribute(new NQosg::AlphaCoeffShaderAttribute(alphaOnly));
            stage.uniform(NQosg::uniforms::alphaCoeff, 0.5f);
            if (textured) {
                stage.texture({.type = "Diffuse"}, grey(0.8, 0.6f));
                stage.state().setDefine(NQosg::defines::opacityFromDiffuse);
            }
        };
    };
    // A visibility of 0.5 lowers the alpha and leaves the colour. At 0 the colour has to be black
    // as well, which is also what a pixel holds where nothing was drawn.
    expectCentres({
        {"half visible", [](Stage& stage) { stage.uniform("nq_Visibility", 0.5f); }, grey(1, 0.5f)},
        {"invisible", [](Stage& stage) { stage.uniform("nq_Visibility", 0.0f); }, grey(0, 0)},
        {"alpha", fade(true, false), grey(1, 0.5f)},
        {"alpha and colour", fade(false, false), grey(0.5, 0.5f)},
        {"a texture's alpha", fade(true, true), grey(0.8, 0.3f)},
        {"a texture's alpha and colour", fade(false, true), grey(0.4, 0.3f)},
    });
}

TEST_P(Surface, ShadowsDarkenWhatLiesBehindTheirMap)
{
    // The lamp is 5 away. The map holds a blocker's depth, its square and the strength.
    const auto shadow = [](const char* kind, float blockerDepth) {
        return [=](Stage& stage) {
            // A blocker at 2 is nearer to the lamp than the quad, so this ambient colour is what
            // remains. One at 6 lies behind the quad and takes no light from it.
            stage.lamp(5).setAmbient({0.2f, 0.4f, 0.6f, 1});
            stage.texture({.type = "Shadow"}, {blockerDepth, blockerDepth * blockerDepth, 0, 1});
            stage.state().setDefine("NQ_GL_SHADOW0");
            stage.state().setDefine(kind);
            // Brings the quad's centre from (0, 0) to the middle of the map.
            stage.uniform("nq_Shadow0TexMatProj", osg::Matrixf::translate(0.5, 0.5, 0));
            stage.uniform("nq_Shadow0ReceivesFactor", 1.0f);
            // A far plane of 1 lets the map hold depths as plain distances, in the same units as
            // the lamp's 5.
            stage.uniform("nq_Shadow0CameraFarPlane", 1.0f);
            stage.uniform("nq_Shadow0VarianceMin", 0.01f);
            stage.uniform("nq_Shadow0BleedBias", 0.1f);
        };
    };
    expectCentres({
        {"variance, blocked", shadow("NQ_GL_SHADOW0_VSM", 2), {0.2f, 0.4f, 0.6f, 1}},
        {"variance, free", shadow("NQ_GL_SHADOW0_VSM", 6), white},
        {"soft, blocked", shadow("NQ_GL_SHADOW0_PCSS", 2), {0.2f, 0.4f, 0.6f, 1}},
        {"soft, free", shadow("NQ_GL_SHADOW0_PCSS", 6), white},
    });
}

TEST_P(Surface, InstancesStandWhereTheirMatricesSay)
{
    const Picture picture = draw([](Stage& stage) {
        const osg::Matrixf shrink = osg::Matrixf::scale(0.25, 0.25, 1);
        // OSG multiplies row vectors from the left, so the quad is first shrunk and then moved. In
        // the other order the shift would shrink too.
        const osg::Matrixf matrices[] = {shrink * osg::Matrixf::translate(-0.5, -0.5, 0),
                                         shrink * osg::Matrixf::translate(0.5, 0, 0)};
        const osg::ref_ptr image = new osg::Image;
        // Two matrices of 16 floats fill 8 texels of 4 floats, one texel for each matrix row, so
        // the size copied below must match this allocation.
        image->allocateImage(8, 1, 1, GL_RGBA, GL_FLOAT);
        std::memcpy(image->data(), matrices, sizeof matrices);
        const osg::ref_ptr buffer = new osg::TextureBuffer(image);
        buffer->setInternalFormat(GL_RGBA32F_ARB);
        stage.texture({.type = "InstanceMatrices"}, buffer);
        stage.uniform("nq_InstanceMatrices", 0);
        stage.state().setDefine("NQ_GL_INSTANCING");
        stage.quad->getPrimitiveSet(0)->setNumInstances(2);
    });
    EXPECT_THAT(picture.at(16, 16), IsColor(white));
    EXPECT_THAT(picture.at(48, 32), IsColor(white));
    // Each instance is 0.5 wide in a view of 2 units, which is 16 of 64 pixels. The count also
    // rules out a further quad or one drawn at full size.
    EXPECT_EQ(picture.count(white), 2 * 16 * 16);
}

/// A geometry stage that draws every triangle at half its size about the centre of the view.
osg::ref_ptr<osg::ShaderAttribute> makeShrinkingStage()
{
    const osg::ref_ptr shader = new osg::Shader(osg::Shader::GEOMETRY);
    // The variable i belongs to the loop that this code is injected into. Only x and y are scaled,
    // so depth and w stay as they were.
    shader->addCodeInjection(0.6f, "gl_Position = gl_in[i].gl_Position*vec4(0.5, 0.5, 1.0, 1.0); EmitVertex();\n");
    const osg::ref_ptr shrink = new osg::ShaderAttribute;
    // A state set keeps one attribute for each type and member, so sharing a type with another
    // shader attribute there would make one replace the other.
    shrink->setType(NQosg::attributeType(40000));
    shrink->addShader(shader);
    return shrink;
}

TEST(GeometryStage, PassesLightTextureAndFogOn)
{
    Stage stage;
    stage.state().setAttribute(makeShrinkingStage());
    stage.light(0, tilted(60));
    stage.texture({.type = "Diffuse"}, {0, 1, 0, 1});
    stage.fog(osg::Fog::EXP).setDensity(0.05f);
    OffscreenViewer viewer;
    viewer.frame();
    viewer.add(stage.root);

    const Picture picture = viewer.draw();
    // The stage changes nothing but gl_Position, so the fog still goes by the true corners. Light
    // at 60 degrees halves the green texture, and a clearness of 0.60 then gives about (0.40,
    // 0.30, 0).
    const float clearness = std::exp(-0.05f * Vec3(1, 1, quadDistance).length());
    EXPECT_THAT(picture.centre(), IsColor(1 - clearness, 0.5f * clearness, 0));
    // At half size the quad ends at pixel 16, so this pixel stays empty. It would be covered if
    // the stage had not run.
    EXPECT_THAT(picture.at(8, 8), IsColor(0, 0, 0, 0));
}

// The colours of the material and of the lights reach the fragments through the geometry stage as well.
TEST(GeometryStage, PassesTheColoursOfMaterialAndLightsOn)
{
    Stage stage;
    stage.state().setAttribute(makeShrinkingStage());
    // Each channel has one source: green is this emission, red is light 1 at 0.5 * 1 and blue is
    // light 2 at 1 * 0.5.
    stage.material.setEmission(bothFaces, {0, 0.25f, 0, 1});
    stage.light(1, {0, 0, 1}).setDiffuse({0.5f, 0, 0, 1});
    stage.light(2, tilted(60)).setDiffuse({0, 0, 1, 1});
    OffscreenViewer viewer;
    viewer.frame();
    viewer.add(stage.root);

    const Picture picture = viewer.draw();
    EXPECT_THAT(picture.centre(), IsColor(0.5f, 0.25f, 0.5f));
    EXPECT_THAT(picture.at(8, 8), IsColor(0, 0, 0, 0));
}

} // namespace
