/*
 * Turns the list of shader components in effect for a drawable into one osg::Program and caches
 * it. getOrCreateProgram looks the list up and calls build on a miss. build sorts the components
 * by stage, adds generated texture code and stage links, joins each stage into one text and adapts
 * it to the OpenGL version. keep then swaps the result for an equal program built earlier, so
 * different lists can share one. A single mutex guards the states, programs, entries and build
 * counter. A bound program's class tells composed programs from the scene's own.
 */
#include "scene/shaders/ShaderComposer.h"

#include "foundation/Logger.h"
#include "scene/shaders/GlslLibrary.h"
#include "scene/shaders/StageRewriting.h"
#include "scene/shaders/TextureCode.h"
#include "scene/shaders/TextureShaderComponent.h"
#include "scene/shaders/VertexShaderComponent.h"

#include <osg/GraphicsContext>

#include <algorithm>
#include <set>

namespace NQosg {
namespace {

const auto& logger = NQ::Logger::Registry::category("nq_osg.NQosg.ShaderComposer");

using Shaders = osg::ShaderComposer::Shaders;

constexpr int verticesOfTriangle = 3;

// Adds nothing to its base: the distinct class is the mark that isComposed looks for.
class ComposedProgram : public osg::Program {};

bool isComposed(const osg::Program::PerContextProgram& bound)
{
    const osg::Program& program = *bound.getProgram();
    // An exact comparison of dynamic types, so a DefaultProgram or a program from the scene does
    // not count as composed.
    return typeid(program) == typeid(ComposedProgram);
}

/// What a state applies where the scene has no program. The library's own default would unbind the composed program
/// before every drawable, only for the same one to be bound again.
class DefaultProgram : public osg::Program {
public:
    void apply(osg::State& state) const override
    {
        const PerContextProgram* bound = state.getLastAppliedProgramObject();
        // With other defines, the state would link the bound program anew before it asks for the right one.
        if (bound && isComposed(*bound) && !state.getDefineMap().changed)
            state.haveAppliedAttribute(PROGRAM); // To be asked again for the next drawable.
        else
            Program::apply(state);
    }
};

/// What goes into one program, sorted by kind. It owns none of the shaders.
struct Ingredients {
    // Order matters in these lists: code at equal positions is joined in the order in which its
    // shaders stand here.
    Shaders vertex;
    Shaders geometry;
    Shaders fragment;
    // Set only by a geometry shader that is not a PassThroughShader. While it is false, the
    // geometry list is still filled, but build drops it.
    bool hasGeometryStage = false;
    TextureUnitStates textures;
    std::vector<VertexShaderComponent*> vertexComponents;

    void add(osg::ShaderComponent& component)
    {
        logger.debug() << "Shader component name = " << component.getName();
        if (const auto* texture = dynamic_cast<TextureShaderComponent*>(&component)) {
            if (texture->getTextureUnitState())
                textures.emplace_back(texture->getTextureUnitState());
            // A texture component gives only its state. The code is generated later from all units
            // together, because a map has to find its mask among them.
            return;
        }
        if (auto* vertexComponent = dynamic_cast<VertexShaderComponent*>(&component))
            vertexComponents.push_back(vertexComponent);
        for (unsigned i = 0; i < component.getNumShaders(); ++i)
            if (const osg::Shader* shader = component.getShader(i))
                add(*shader);
    }

    // Stores bare pointers, so the StageShaders must live until the sources are composed; build
    // holds them in locals for that. The flag is left alone, as generated code must not call for a
    // geometry stage by itself.
    void add(const StageShaders& shaders)
    {
        vertex.push_back(shaders.vertex);
        geometry.push_back(shaders.geometry);
        fragment.push_back(shaders.fragment);
    }

    void add(const osg::Shader& shader)
    {
        switch (shader.getType()) {
        case osg::Shader::VERTEX:
            vertex.push_back(&shader);
            break;
        case osg::Shader::GEOMETRY:
            geometry.push_back(&shader);
            hasGeometryStage |= !dynamic_cast<const PassThroughShader*>(&shader);
            break;
        case osg::Shader::FRAGMENT:
            fragment.push_back(&shader);
            break;
        default:
            logger.err() << "Unsupported shader type " << shader.getType();
        }
    }
};

/// The vertex attribute locations that one program uses.
class AttributeLocations {
public:
    AttributeLocations(const ShaderComposer::AttributeBindings& basicBindings, int limit)
        : basicBindings_(basicBindings), limit_(limit)
    {
    }

    // Only marks the location as taken, so that bindAdditional passes over it; nothing is added to
    // the program here.
    void reserveBasic(const std::string& name)
    {
        const auto found = basicBindings_.find(name);
        if (found == basicBindings_.end()) {
            logger.err() << "Basic attribute " << name
                         << " is going to be used but is not specified in the bindings list. Ignore";
            return;
        }
        used_.insert(static_cast<int>(found->second));
        logger.debug() << "Basic attribute " << name << " is bind to location " << found->second;
    }

    // Gives each attribute of the component the lowest free location and records it in the
    // component as well as in the program. With 0, 2 and 3 taken, two attributes get 1 and 4. All
    // basic locations must have been reserved before the first call.
    void bindAdditional(VertexShaderComponent& component, osg::Program& program)
    {
        logger.debug() << "Vertex attribute is enabled";
        for (auto& binding : component.attributeBindings()) {
            const int location = findNextFreeAttribLocation();
            if (location >= limit_) {
                logger.err() << "Trying to use vertex attrib location that is larger than max available by graphics "
                             << "card, " << binding.name << " vertex attribute will not be loaded";
                // Drops this attribute alone; the loop goes on with the next one.
                continue;
            }
            binding.location = location;
            used_.insert(location);
            program.addBindAttribLocation(binding.name, location);
            logger.debug() << "Additional attribute " << binding.name << " is bind to location " << location << "\n";
        }
        component.applyAttributeArrays();
    }

private:
    // Does not look at the limit, which the caller has to check. The search for a higher used
    // location affects only the log text.
    int findNextFreeAttribLocation() const
    {
        int location = 0;
        while (used_.contains(location))
            ++location;
        if (used_.upper_bound(location) != used_.end())
            logger.info() << "findNextFreeAttribLocation: " << location + 1;
        else
            logger.info() << "findNextFreeAttribLocation2: " << location;
        return location;
    }

    const ShaderComposer::AttributeBindings& basicBindings_;
    const int limit_;
    std::set<int> used_;
};

/// The text that the library's composeMain() would give. That one also prints every text to standard output, and
/// keeps it for ever under the addresses of shaders that do not outlive the building of one program.
std::string composeSource(const Shaders& shaders)
{
    // A multimap sorted by position. Code at the same position keeps its insertion order, which is
    // that of the shaders and, within one, of its own injections.
    osg::Shader::CodeInjectionMap injections;
    for (const osg::Shader* shader : shaders)
        injections.insert(shader->getCodeInjectionMap().begin(), shader->getCodeInjectionMap().end());

    std::string beforeMain;
    std::string body;
    std::string afterMain;
    for (const auto& [at, code] : injections)
        (at < 0 ? beforeMain : at <= 1 ? body : afterMain) += code;
    return beforeMain + "void main(void)\n{\n" + body + "}\n" + afterMain;
}

// A plain search of the injected texts, so the word counts wherever it stands, even in a GLSL
// comment.
bool declaresLayout(const osg::Shader* shader)
{
    const auto& code = shader->getCodeInjectionMap();
    return std::any_of(code.begin(), code.end(),
                       [](const auto& injection) { return injection.second.find("layout") != std::string::npos; });
}

/// What GLSL 1.50 needs to join the stages of a program.
StageShaders makeStageLinks(const Ingredients& ingredients)
{
    const std::string macro = "#define PREV_SHADER_STAGE(VARNAME) ";
    const std::string fromVertex = macro + "Vertex_##VARNAME\n";
    const std::string fromGeometry = macro + "Geometry_##VARNAME\n";

    StageShaders links;
    links.geometry->addCodeInjection(position::stageLink, fromVertex);
    // PREV_SHADER_STAGE(Color) in the fragment stage becomes Geometry_Color with a geometry stage
    // and Vertex_Color without. The geometry stage itself always follows the vertex stage.
    links.fragment->addCodeInjection(position::stageLink, ingredients.hasGeometryStage ? fromGeometry : fromVertex);
    // A driver without the geometry shader extension takes the primitives from the text alone.
    if (std::none_of(ingredients.geometry.begin(), ingredients.geometry.end(), declaresLayout))
        links.geometry->addCodeInjection(position::declarations,
                                         "layout(triangles) in;\n"
                                         "layout(triangle_strip, max_vertices = VERTICES_OUT) out;\n");
    return links;
}

} // namespace

ShaderComposer::ShaderComposer(const GLContextInfo& contextInfo, AttributeBindings basicBindings)
    : contextInfo_(contextInfo), basicBindings_(std::move(basicBindings))
{
    logger.info() << "Creating for version " << contextInfo_.versionNumber << "...";
    base_ = makeBaseShaders(contextInfo_.versionNumber);
    logger.info() << "Created for version " << contextInfo_.versionNumber << "!";
}

// Delegates, so the base shaders are made anew while the mutex, the states and the cache start
// empty. The copy serves no state until it is installed in one.
ShaderComposer::ShaderComposer(const ShaderComposer& other, const osg::CopyOp&)
    : ShaderComposer(other.contextInfo_, other.basicBindings_)
{
}

void ShaderComposer::install(osg::State& state)
{
    state.setShaderComposer(this);
    state.setShaderCompositionEnabled(true);
    state.setGlobalDefaultAttribute(new DefaultProgram);
    const std::lock_guard lock(mutex_);
    // Weak, because the state holds a reference to its composer: a strong one in return would keep
    // both alive for ever.
    states_.emplace_back(&state);
}

osg::Program* ShaderComposer::getOrCreateProgram(const osg::ShaderComponents& components)
{
    // Held during the build too, so two draw threads that ask for the same list do not both
    // compose it.
    const std::lock_guard lock(mutex_);
    if (components.empty() || sceneProgramIsApplied())
        return nullptr;
    // The key compares component addresses in order, so {A, B} and {B, A} are two entries, though
    // keep may give both the same program.
    if (const auto found = entries_.find(components); found != entries_.end() && !found->second.isStale())
        return found->second.program;

    logger.info() << "Creating new Program...";
    osg::Program* program = keep(build(components));
    // Removes a stale entry under this very key as well. Only entries go; the programs stay in
    // programs_, since other entries may point to them.
    std::erase_if(entries_, [](const auto& entry) { return entry.second.isStale(); });
    entries_[components] = {program, {components.begin(), components.end()}};
    logger.info() << "Program added (" << programs_.size() << "/" << entries_.size() << ")";
    return program;
}

void ShaderComposer::addShaderToProgram(osg::Program* program, const Shaders& shaders)
{
    // The stage is taken from the first shader, so all shaders of one call must be of the same
    // type.
    if (!shaders.empty())
        program->addShader(new osg::Shader(shaders.front()->getType(), composeSource(shaders)));
}

void ShaderComposer::releaseGLObjects(osg::State* state) const
{
    const std::lock_guard lock(mutex_);
    // The programs stay in the cache, so pointers given out earlier remain valid.
    for (const auto& program : programs_)
        program->releaseGLObjects(state);
}

std::size_t ShaderComposer::buildCount() const
{
    const std::lock_guard lock(mutex_);
    return buildCount_;
}

bool ShaderComposer::Entry::isStale() const
{
    return std::any_of(components.begin(), components.end(), [](const auto& component) { return !component.valid(); });
}

// The library takes "the program has not changed" for "there is no program", and would put a composed one in the
// place of a scene's own from the second drawable on that uses it. Texts with their own program are such drawables.
bool ShaderComposer::sceneProgramIsApplied() const
{
    return std::any_of(states_.begin(), states_.end(), [&](const auto& state) {
        const osg::GraphicsContext* context = state.valid() ? state->getGraphicsContext() : nullptr;
        // Asking which thread this is costs a system call.
        const bool isCalling = context && (states_.size() == 1 || context->isCurrent());
        // Only the context of the calling thread counts: another thread may be drawing with a
        // scene program at the same moment, which says nothing about this request. With a single
        // installed state there is nothing to tell apart.
        const auto* bound = isCalling ? state->getLastAppliedProgramObject() : nullptr;
        return bound && !isComposed(*bound);
    });
}

osg::ref_ptr<osg::Program> ShaderComposer::build(const osg::ShaderComponents& components)
{
    ++buildCount_;
    Ingredients ingredients;
    ingredients.vertex.push_back(base_.vertex);
    ingredients.fragment.push_back(base_.fragment);
    for (osg::ShaderComponent* component : components)
        ingredients.add(*component);
    // Added after the components, unlike the other two base shaders, so at equal positions their
    // geometry code comes first. Pushed directly, it leaves hasGeometryStage as the components set
    // it.
    ingredients.geometry.push_back(base_.geometry);

    const TextureCode textureCode(resolveTextureUnitStates(ingredients.textures));
    ingredients.add(textureCode.shaders());
    // Must follow all other geometry code, which is searched for a layout, and the final value of
    // hasGeometryStage. Older versions get empty links, as rewriteStages expands the macro itself.
    const StageShaders links = usesGlsl150(contextInfo_.versionNumber) ? makeStageLinks(ingredients) : StageShaders();
    ingredients.add(links);

    osg::ref_ptr<osg::Program> program = new ComposedProgram;
    addShaderToProgram(program, ingredients.vertex);
    if (ingredients.hasGeometryStage) {
        addShaderToProgram(program, ingredients.geometry);
        // The stage emits one triangle at most, hence three vertices.
        program->setParameter(GL_GEOMETRY_VERTICES_OUT_EXT, verticesOfTriangle);
    }
    addShaderToProgram(program, ingredients.fragment);
    // Done once, after all stages are in the program and before keep compares it, so that final
    // texts are compared.
    rewriteStages(*program, contextInfo_.versionNumber);

    AttributeLocations locations(basicBindings_, contextInfo_.maxNumberOfVertexAttribs);
    // These three are reserved for every program, whatever its components are.
    for (const char* name : {"osg_Vertex", "osg_Normal", "osg_FogCoord"})
        locations.reserveBasic(name);
    for (const std::string& name : textureCode.attributes())
        locations.reserveBasic(name);
    for (VertexShaderComponent* component : ingredients.vertexComponents)
        locations.bindAdditional(*component, *program);
    return program;
}

// Takes ownership of a new program, or returns the known equal one and lets the caller's reference
// free the new one. Bindings are compared too, because the same text with other locations would
// read other vertex arrays.
osg::Program* ShaderComposer::keep(osg::Program* program)
{
    for (const auto& known : programs_)
        if (known->compare(*program) == 0 && known->getAttribBindingList() == program->getAttribBindingList())
            return known;
    return programs_.emplace_back(program);
}

} // namespace NQosg
