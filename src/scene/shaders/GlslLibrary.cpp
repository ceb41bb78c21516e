#include "scene/shaders/GlslLibrary.h"

#include "foundation/EmbeddedFile.h"
#include "foundation/Exception.h"

namespace NQosg {

std::span<const NQ::EmbeddedFile> glslFiles();

namespace {

constexpr double firstVersionWithGlsl150 = 3.2;
constexpr float firstVersionWithShaders = 2;

void injectFile(osg::Shader& shader, float at, std::string_view name)
{
    for (const NQ::EmbeddedFile& file : glslFiles())
        if (file.name == name)
            return shader.addCodeInjection(at, std::string(file.bytes));
    throw std::logic_error("No GLSL text is called " + std::string(name));
}

void fillVertexStage(osg::Shader& shader)
{
    injectFile(shader, position::declarations, "vertex_declarations.glsl");
    injectFile(shader, position::vertexBody, "vertex_body.glsl");
}

void fillGeometryStage(osg::Shader& shader, bool glsl150)
{
    const std::string vertexCount = glsl150 ? "gl_in.length()" : "gl_VerticesIn";
    shader.addCodeInjection(position::extensions, "#extension GL_EXT_geometry_shader4 : enable\n");
    shader.addCodeInjection(position::stageMacros, "#define VERTICES_OUT 3\n");
    injectFile(shader, position::declarations, "geometry_declarations.glsl");
    shader.addCodeInjection(position::loopHead, "\tfor (int i = 0; i < " + vertexCount + "; i++)\n\t{\n");
    injectFile(shader, position::passThrough, "geometry_pass_through.glsl");
    shader.addCodeInjection(position::loopEnd, "\t}\n");
}

void fillFragmentStage(osg::Shader& shader, bool glsl150)
{
    shader.addCodeInjection(position::stageMacros, glsl150 ? "#define PQ_COLOR lowp\n\n" : "#define PQ_COLOR\n\n");
    injectFile(shader, position::declarations, "fragment_declarations.glsl");
    // The composer does not see the state's defines, so the shadow texts switch themselves on.
    injectFile(shader, position::declarations, "shadow_vsm.glsl");
    injectFile(shader, position::declarations, "shadow_pcss.glsl");
    injectFile(shader, position::bodyStart, "fragment_body_start.glsl");
    injectFile(shader, position::materialMixing, "fragment_material_mixing.glsl");
    injectFile(shader, position::lighting, "fragment_lighting.glsl");
    injectFile(shader, position::finalColor, "fragment_final_color.glsl");
}

} // namespace

bool usesGlsl150(float glVersion)
{
    return glVersion >= firstVersionWithGlsl150;
}

StageShaders makeBaseShaders(float glVersion)
{
    if (!(glVersion >= firstVersionWithShaders))
        throw NQ::Exception("Bad OpenGL version specified!", -1);

    const bool glsl150 = usesGlsl150(glVersion);
    const char* header = glsl150 ? "#version 150\n\n" : "#version 110\n#extension GL_EXT_gpu_shader4 : enable\n\n";
    StageShaders base;
    for (const auto& shader : {base.vertex, base.geometry, base.fragment})
        shader->addCodeInjection(position::version, header);
    fillVertexStage(*base.vertex);
    fillGeometryStage(*base.geometry, glsl150);
    fillFragmentStage(*base.fragment, glsl150);
    return base;
}

osg::ref_ptr<osg::Shader> makeSkinningShader()
{
    osg::ref_ptr shader = new osg::Shader(osg::Shader::VERTEX);
    injectFile(*shader, position::skinningDeclarations, "skinning_declarations.glsl");
    return shader;
}

} // namespace NQosg
