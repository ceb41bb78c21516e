/*
 * Rewrites GLSL 1.50 sources as GLSL 1.10 by replacing text, without parsing it. rewriteStages
 * picks a rewriting function by shader type and stores the result back in the shader. The geometry
 * and fragment functions also resolve PREV_SHADER_STAGE to the prefix of the stage before, so the
 * program must already hold all its stages.
 */
#include "scene/shaders/StageRewriting.h"

#include "scene/shaders/GlslLibrary.h"

#include <regex>

namespace NQosg {
namespace {

using Replacement = std::pair<std::string_view, std::string_view>;

// Applies the pairs one after another, each to the result of the previous ones. The search resumes
// behind the inserted text, so "\nflat " can become "\nflat varying " without being found again.
// The text to find must not be empty, or the loop would not end.
std::string replaceAll(std::string text, std::initializer_list<Replacement> replacements)
{
    for (const auto& [from, to] : replacements)
        for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
            text.replace(at, from.size(), to);
    return text;
}

/// GLSL 1.10 cannot paste tokens, so the macro is expanded here.
std::string expandPreviousStage(const std::string& text, const std::string& prefix)
{
    // The argument ends at the first closing parenthesis, so it may hold an index but no call:
    // PREV_SHADER_STAGE(Color[i]) with the prefix Vertex_ gives Vertex_Color[i].
    static const std::regex macro(R"(PREV_SHADER_STAGE\(([^\)]*)\))");
    return std::regex_replace(text, macro, prefix + "$1");
}

std::string rewriteVertexStage(const std::string& source)
{
    // No macro is expanded here, as no stage comes before this one.
    return replaceAll(source, {{"\nin ", "\nattribute "}, {"\nout ", "\nvarying "}});
}

std::string rewriteGeometryStage(const std::string& source)
{
    static const std::regex inputPosition(R"(gl_in\[([^\]]*)\]\.gl_Position)");
    // An interpolation qualifier stays in front: "flat in vec3 n" becomes "flat varying in vec3
    // n". The first pair does not touch that line, since its "in" does not follow the line break.
    const std::string text = replaceAll(source, {{"\nin ", "\nvarying in "},
                                                 {"\nout ", "\nvarying out "},
                                                 {"\nnoperspective ", "\nnoperspective varying "},
                                                 {"\nflat ", "\nflat varying "},
                                                 {"\nsmooth ", "\nsmooth varying "}});
    return expandPreviousStage(std::regex_replace(text, inputPosition, "gl_PositionIn[$1]"), "Vertex_");
}

std::string rewriteFragmentStage(const std::string& source, bool followsGeometryStage)
{
    // The output declaration is commented out because gl_FragColor is built in and must not be
    // declared. The last pair then renames each use, including the one in that comment.
    const std::string text = replaceAll(source, {{"\nin ", "\nvarying "},
                                                 {"\nnoperspective in ", "\nnoperspective varying "},
                                                 {"\nflat in ", "\nflat varying "},
                                                 {"\nsmooth in ", "\nsmooth varying "},
                                                 {"texture(", "texture2D("},
                                                 {"\nout ", "\n//out "},
                                                 {"Out_Color", "gl_FragColor"}});
    return expandPreviousStage(text, followsGeometryStage ? "Geometry_" : "Vertex_");
}

bool hasGeometryStage(const osg::Program& program)
{
    for (unsigned i = 0; i < program.getNumShaders(); ++i)
        if (program.getShader(i)->getType() == osg::Shader::GEOMETRY)
            return true;
    return false;
}

} // namespace

void rewriteStages(osg::Program& program, float glVersion)
{
    if (usesGlsl150(glVersion))
        return;

    for (unsigned i = 0; i < program.getNumShaders(); ++i) {
        osg::Shader& shader = *program.getShader(i);
        if (shader.getType() == osg::Shader::VERTEX)
            shader.setShaderSource(rewriteVertexStage(shader.getShaderSource()));
        else if (shader.getType() == osg::Shader::GEOMETRY)
            shader.setShaderSource(rewriteGeometryStage(shader.getShaderSource()));
        else if (shader.getType() == osg::Shader::FRAGMENT)
            shader.setShaderSource(rewriteFragmentStage(shader.getShaderSource(), hasGeometryStage(program)));
    }
}

} // namespace NQosg
