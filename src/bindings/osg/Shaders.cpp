/*
 * Declares shaders, programs and the older vertex and fragment program attributes for scripts, and
 * adds checks around the library calls that need them. loadShaderSourceFromFile reads and screens
 * a file before the shader takes its text. componentOf and numShaders stand between a
 * ShaderAttribute and its shader component, which may be null. Methods that take a position are
 * followed by an index line that pairs the bound with the function that counts. declareShaders is
 * the entry point and calls declareShader first.
 */
#include "bindings/osg/Declarations.h"
#include "foundation/ShaderSource.h"

#include <osg/FragmentProgram>
#include <osg/Notify>
#include <osg/Program>
#include <osg/ShaderAttribute>
#include <osg/VertexProgram>

#include <filesystem>
#include <fstream>
#include <iterator>

namespace nqlua {
namespace {

using osg::FragmentProgram;
using osg::Program;
using osg::Shader;
using osg::ShaderAttribute;
using osg::ShaderComponent;
using osg::StateAttribute;
using osg::VertexProgram;

/// A directory opens as a stream, but reads as nothing, and a device or a pipe may never end. The source is screened
/// before the shader takes it, and so before a driver sees it.
bool loadShaderSourceFromFile(Shader& self, const std::string& filename)
{
    // The overloads that take an error code report a failing file system through it instead of
    // throwing.
    std::error_code error;
    // Something that exists but is no regular file gives false here without being opened. Only a
    // path that does not exist goes on to the library's own loader.
    if (!std::filesystem::is_regular_file(filename, error)) // A missing file is the library's to report.
        return !std::filesystem::exists(filename, error) && self.loadShaderSourceFromFile(filename);
    // On failure this sets error and returns the largest uintmax_t, so either test below refuses
    // the file.
    const std::uintmax_t size = std::filesystem::file_size(filename, error);
    std::ifstream file(filename, std::ios::binary);
    std::string source;
    // The text is read only when the size is within the limit, so a huge file costs no memory. A
    // file of exactly maxShaderBytes is still read.
    if (!error && size <= NQ::maxShaderBytes && file)
        source.assign(std::istreambuf_iterator<char>(file), {});
    // The size comes first: for a file that is too large, source is still empty, and screening it
    // would say nothing about the file. An empty refusal means that the source is accepted.
    const std::string refusal = error || size > NQ::maxShaderBytes
                                    ? "the file has " + std::to_string(size) + " bytes, more than the " +
                                          std::to_string(NQ::maxShaderBytes) + " that a shader may have"
                                    : NQ::shaderSourceRefusal(source);
    // Reading through istreambuf_iterator works on the buffer and leaves the stream's state bits
    // alone, so a false file here still means that the open failed. The message names that reason
    // ahead of any refusal.
    if (!file || !refusal.empty()) {
        OSG_WARN << "Cannot read the shader source \"" << filename << "\": "
                 << (file ? refusal : std::string("it does not open")) << std::endl;
        return false;
    }
    // Name and text change only after every check has passed, so a refused file leaves the shader
    // as it was.
    self.setFileName(filename);
    self.setShaderSource(source);
    return true;
}

// Program::removeShader takes a pointer, so the position is looked up first. A position past the
// end gives null and the result is false.
bool removeShaderAt(Program& self, unsigned shaderID)
{
    Shader* shader = self.getShader(shaderID);
    return shader && self.removeShader(shader);
}

/// The library reaches through the attribute's shader component without asking whether it has one.
ShaderComponent& componentOf(ShaderAttribute& attribute)
{
    // Shared by the methods that add, get or remove a shader, so that they refuse in the same way
    // when the component is missing.
    ShaderComponent* component = attribute.getShaderComponent();
    require(component != nullptr, "self has no shader component");
    return *component;
}

// Counts zero for a missing component instead of refusing. getNumShaders then still answers, and
// as the bound for getShader and removeShader it leaves no valid index.
unsigned numShaders(const ShaderAttribute& self)
{
    const ShaderComponent* component = self.getShaderComponent();
    return component ? component->getNumShaders() : 0;
}

void declareShader(LibraryIndex& index)
{
    // clang-format off
    Enum<Shader::Type>(index, "osg.Shader.Type")
        .value("VERTEX", Shader::VERTEX)
        .value("FRAGMENT", Shader::FRAGMENT)
        .value("GEOMETRY", Shader::GEOMETRY)
        .value("UNDEFINED", Shader::UNDEFINED);

    // The library's setType returns a bool; the lambda drops it, so the script gets no result.
    Class<Shader, Bases<osg::Object>>(index, "osg.Shader")
        .constructor<Shader::Type>("type")
        .method("getFileName", &Shader::getFileName)
        .method("setFileName", &Shader::setFileName, "filename")
        .method("getShaderSource", &Shader::getShaderSource)
        .method("setShaderSource", &Shader::setShaderSource, "sourceText")
        .method("getType", &Shader::getType)
        .method("setType", [](Shader& self, Shader::Type type) { self.setType(type); }, "type")
        .method("loadShaderSourceFromFile", loadShaderSourceFromFile, "filename");

    // The library counts and indexes with unsigned, and the spelled-out signatures present these
    // as int. With one shader held, index 0 meets the bound, while index 1 fails it because 1 < 1
    // is false.
    Class<ShaderComponent, Bases<osg::Object>>(index, "osg.ShaderComponent")
        .constructor<>()
        .method<int(Shader*)>("addShader", &ShaderComponent::addShader, notNil("shader"))
        .method<int()>("getNumShaders", &ShaderComponent::getNumShaders)
        .method<Shader*(int)>("getShader", &ShaderComponent::getShader, "index")
        .index(" index < self->getNumShaders() ", &ShaderComponent::getNumShaders)
        .method<void(int)>("removeShader", &ShaderComponent::removeShader, "index")
        .index(" index < self->getNumShaders() ", &ShaderComponent::getNumShaders);

    // The shader methods go through the component, so they use the helpers above. Uniforms are
    // held by the attribute itself, so their methods bind directly and work without a component.
    Class<ShaderAttribute, Bases<StateAttribute>>(index, "osg.ShaderAttribute")
        .constructor<>()
        .method("addShader", [](ShaderAttribute& self, Shader& shader) { return static_cast<int>(componentOf(self).addShader(&shader)); }, "shader")
        .method("getNumShaders", [](const ShaderAttribute& self) { return static_cast<int>(numShaders(self)); })
        .method("getShader", [](ShaderAttribute& self, int index) { return componentOf(self).getShader(index); }, "index")
        .index(" index < self->getNumShaders() ", numShaders)
        .method("removeShader", [](ShaderAttribute& self, int index) { componentOf(self).removeShader(index); }, "index")
        .index(" index < self->getNumShaders() ", numShaders)
        .method<int(osg::Uniform*)>("addUniform", &ShaderAttribute::addUniform, notNil("uniform"))
        .method<int()>("getNumUniforms", &ShaderAttribute::getNumUniforms)
        .method<osg::Uniform*(int)>("getUniform", &ShaderAttribute::getUniform, "index")
        .index(" index < self->getNumUniforms() ", &ShaderAttribute::getNumUniforms)
        .method<void(int)>("removeUniform", &ShaderAttribute::removeUniform, "index")
        .index(" index < self->getNumUniforms() ", &ShaderAttribute::getNumUniforms)
        .method("setType", &ShaderAttribute::setType, "type");
    // clang-format on
}

} // namespace

void declareShaders(LibraryIndex& index)
{
    // Brings in osg.Shader, which the methods of Program take and return.
    declareShader(index);

    // clang-format off
    Class<Program, Bases<StateAttribute>>(index, "osg.Program")
        .constructor<>()
        .method<void(std::string, int)>("addBindAttribLocation", &Program::addBindAttribLocation, "name", "index")
        .method<void(std::string, int)>("addBindFragDataLocation", &Program::addBindFragDataLocation, "name", "index")
        .method("removeBindAttribLocation", &Program::removeBindAttribLocation, "name")
        .method("removeBindFragDataLocation", &Program::removeBindFragDataLocation, "name")
        .method("addShader", [](Program& self, Shader* shader) { return self.addShader(shader); }, "shader")
        .method("getNumShaders", &Program::getNumShaders)
        .method("getShader", overload<unsigned>(&Program::getShader), "pos")
        .index(" pos < self->getNumShaders() ", &Program::getNumShaders)
        .method("removeShader", [](Program& self, Shader* shader) { return self.removeShader(shader); }, "shader")
        .method("removeShaderByID", removeShaderAt, "shaderID")
        .index(" shaderID < self->getNumShaders() ", &Program::getNumShaders)
        .method<int(unsigned)>("getParameter", &Program::getParameter, "pname")
        .method<void(unsigned, int)>("setParameter", &Program::setParameter, "pname", "val");

    // Matrices are stored by mode and local parameters by index, so setting the same one again
    // replaces the earlier value: after two calls with index 0, only the second vector is left.
    Class<VertexProgram, Bases<StateAttribute>>(index, "osg.VertexProgram")
        .constructor<>()
        .method("getVertexProgram", &VertexProgram::getVertexProgram)
        .method("setVertexProgram", overload<const std::string&>(&VertexProgram::setVertexProgram), "program")
        .method<void(int, const osg::Matrixd&)>("setMatrix", &VertexProgram::setMatrix, "mode", "matrix")
        .method("setProgramLocalParameter", &VertexProgram::setProgramLocalParameter, "index", "p");

    // Offers the same kind of calls as osg.VertexProgram, apart from setMatrix.
    Class<FragmentProgram, Bases<StateAttribute>>(index, "osg.FragmentProgram")
        .constructor<>()
        .method("getFragmentProgram", &FragmentProgram::getFragmentProgram)
        .method("setFragmentProgram", overload<const std::string&>(&FragmentProgram::setFragmentProgram), "program")
        .method("setProgramLocalParameter", &FragmentProgram::setProgramLocalParameter, "index", "p");
    // clang-format on
}

} // namespace nqlua
