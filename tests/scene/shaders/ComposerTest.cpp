/*
 * Checks how shader components become osg::Program objects, by reading the generated text and
 * bindings. The composer tests build components, hand them in a list to getOrCreateProgram and
 * look at the returned program or at what was written back into the component and its geometry.
 * The last test needs no composer: it passes lists of texture states to resolveTextureUnitStates
 * and compares the name left on each unit. The tests share only constant bindings and two helpers,
 * and the one that swaps the global locale puts it back.
 */
#include "scene/shaders/FogShaderComponent.h"
#include "scene/shaders/ShaderComposer.h"
#include "scene/shaders/TextureShaderComponent.h"
#include "scene/shaders/VertexShaderComponent.h"

#include <gmock/gmock.h>

#include <locale>

namespace {

using namespace NQosg;
using namespace testing;

// These take locations 0, 2, 5 and 8, so the first free ones are 1, 3, 4 and 6. The test of
// further attributes expects just those numbers, so a change here must be matched there.
const ShaderComposer::AttributeBindings standardBindings = {
    {"osg_Vertex", 0}, {"osg_Normal", 2}, {"osg_FogCoord", 5}, {"osg_MultiTexCoord0", 8}};

osg::ref_ptr<TextureUnitState> diffuseUnit(int unit, int layer = 0, bool isMap = false, bool isMask = false)
{
    osg::ref_ptr state = new TextureUnitState;
    state->setType(TextureUnitState::DIFFUSE_TEXTURE_ID);
    state->setUnit(unit);
    state->setLayer(layer);
    state->setIsMap(isMap);
    state->setIsMask(isMask);
    return state;
}

// Gives the first shader of that stage, or an empty string if the program has none. A lone
// Not(HasSubstr(...)) would pass on the empty string, so pair it with a match that must be found.
std::string sourceOf(const osg::Program& program, osg::Shader::Type stage)
{
    for (unsigned i = 0; i < program.getNumShaders(); ++i)
        if (program.getShader(i)->getType() == stage)
            return program.getShader(i)->getShaderSource();
    return {};
}

TEST(ShaderComposer, SharesEqualProgramsAndForgetsDeadComponents)
{
    const osg::ref_ptr composer = new ShaderComposer({}, standardBindings);
    const osg::ref_ptr empty = new osg::ShaderComponent;
    const osg::ref_ptr texture = new TextureShaderComponent(diffuseUnit(0));
    EXPECT_EQ(composer->getOrCreateProgram({}), nullptr);
    // These compare pointers: a component without shaders must not lead to a second program for
    // the same texture component.
    EXPECT_EQ(composer->getOrCreateProgram({empty, texture}), composer->getOrCreateProgram({texture}));
    EXPECT_NE(composer->getOrCreateProgram({empty}), composer->getOrCreateProgram({texture}));

    // The allocator tends to give each of these the address of the one before.
    for (const int layer : {1, 2, 3}) {
        // Dies at the end of each pass. A program remembered by address alone would come back for
        // the next layer, and pass 2 would find nq_Diffuse1Tex in the text instead of
        // nq_Diffuse2Tex.
        const osg::ref_ptr passing = new TextureShaderComponent(diffuseUnit(0, layer));
        EXPECT_THAT(sourceOf(*composer->getOrCreateProgram({passing}), osg::Shader::FRAGMENT),
                    HasSubstr("nq_Diffuse" + std::to_string(layer) + "Tex"));
    }
}

TEST(ShaderComposer, BindsFurtherAttributesToTheFreeLocationsBelowTheLimit)
{
    // With a limit of 16, the four attributes get the gaps 1, 3, 4 and 6. With 4, only 1 and 3 lie
    // below the limit, so "c" and "d" end with -1, which stands for no location.
    for (const auto& [limit, locations] : {std::pair(16, std::vector{1, 3, 4, 6}), {4, {1, 3, -1, -1}}}) {
        const osg::ref_ptr geometry = new osg::Geometry;
        const osg::ref_ptr component = new VertexShaderComponent;
        component->setGeometry(geometry);
        for (const char* name : {"a", "b", "c", "d"})
            component->attributeBindings().emplace_back(name, new osg::Vec4Array(1));

        const osg::ref_ptr composer = new ShaderComposer({3.2f, limit}, standardBindings);
        const osg::Program& program = *composer->getOrCreateProgram({component});
        for (std::size_t i = 0; i < locations.size(); ++i) {
            const auto& [location, name, array] = component->attributeBindings()[i];
            EXPECT_EQ(location, locations[i]);
            EXPECT_EQ(program.getAttribBindingList().contains(name), location >= 0);
            // For -1 the index turns into a huge unsigned number, for which the geometry returns
            // null. That differs from the array, so both sides are false and the check holds for
            // unbound attributes too.
            EXPECT_EQ(geometry->getVertexAttribArray(location) == array, location >= 0);
        }
    }
}

// The software renderer has no geometry stage in this dialect, so the text is all that can be checked.
TEST(ShaderComposer, RewritesAGeometryStageForGlsl110)
{
    const osg::ref_ptr shader = new osg::Shader(osg::Shader::GEOMETRY);
    shader->addCodeInjection(0.6f, "gl_Position = gl_in[i].gl_Position; EmitVertex();\n");
    const osg::ref_ptr emitter = new osg::ShaderComponent;
    emitter->addShader(shader);
    const osg::ref_ptr fog = new FogShaderComponent(osg::ref_ptr(new osg::Fog), 0);

    const osg::ref_ptr composer = new ShaderComposer({2.1f, 16}, standardBindings);
    const osg::Program& program = *composer->getOrCreateProgram({emitter, fog});
    // The injected gl_in[i].gl_Position must come out as gl_PositionIn[i], and the fog factor must
    // be copied from the vertex stage's array to the geometry stage's output.
    EXPECT_THAT(sourceOf(program, osg::Shader::GEOMETRY),
                AllOf(StartsWith("#version 110\n"), HasSubstr("i < gl_VerticesIn"), HasSubstr("= gl_PositionIn[i];"),
                      HasSubstr("\nvarying in vec3 Vertex_Normal[VERTICES_OUT];\nvarying out vec3 Geometry_Normal;"),
                      HasSubstr("Geometry_Fog0Factor = Vertex_Fog0Factor[i];"), Not(HasSubstr("PREV_SHADER_STAGE"))));
    // With a geometry stage in between, the fragment stage must read its outputs; a leftover
    // Vertex_ name would have no matching output there.
    EXPECT_THAT(sourceOf(program, osg::Shader::FRAGMENT),
                AllOf(HasSubstr("\nvarying float Geometry_Fog0Factor;"), Not(HasSubstr("Vertex_"))));
}

TEST(ShaderComposer, WritesNumbersAlikeInEveryLocale)
{
    struct Comma : std::numpunct<char> {
        char do_decimal_point() const override { return ','; }
    };
    const osg::ref_ptr texture = new TextureShaderComponent(diffuseUnit(0));
    texture->getTextureUnitState()->setAlpha(0.5f);
    const osg::ref_ptr composer = new ShaderComposer({}, standardBindings);

    // The new locale owns the facet and deletes it with its last copy. Streams created from here
    // on take the global locale, so one that isn't given its own would write 0.5 as "0,5", which
    // GLSL reads as two arguments.
    const std::locale former = std::locale::global(std::locale(std::locale(), new Comma));
    const std::string source = sourceOf(*composer->getOrCreateProgram({texture}), osg::Shader::FRAGMENT);
    // Put back before the check, so that neither its message nor later tests run with the comma.
    std::locale::global(former);
    EXPECT_THAT(source, HasSubstr("NQ_GL_SWIZZLE0), 0.5);"));
}

TEST(TextureUnitStates, ResolveToOnePerUnitAndName)
{
    using Names = std::map<int, std::string>;
    // Units and layers count from 0 to 7, and states outside are dropped. When two states claim a
    // unit, the later in the list wins; when several units carry one name, the lowest unit keeps
    // it, here 0 although 2 is listed first. A map or mask flag adds a suffix, so one layer can
    // hold both without a clash, but both flags on one state add none.
    const std::tuple<const char*, TextureUnitStates, Names> cases[] = {
        {"out of range", {diffuseUnit(8), diffuseUnit(-1), diffuseUnit(0, -1), diffuseUnit(1, 8)}, {}},
        {"one unit twice", {diffuseUnit(3, 1), diffuseUnit(3, 2)}, {{3, "Diffuse2"}}},
        {"one name thrice", {diffuseUnit(2), diffuseUnit(0), diffuseUnit(1)}, {{0, "Diffuse0"}}},
        {"map and mask",
         {diffuseUnit(0, 0, true, false), diffuseUnit(1, 0, false, true)},
         {{0, "Diffuse0Map"}, {1, "Diffuse0Mask"}}},
        {"both in one", {diffuseUnit(0, 0, true, true)}, {{0, "Diffuse0"}}},
    };
    for (const auto& [what, states, expected] : cases) {
        Names names;
        for (const auto& [unit, state] : resolveTextureUnitStates(states))
            names[unit] = state->textureName();
        EXPECT_EQ(names, expected) << what;
    }
}

} // namespace
