#pragma once

#include <osg/Shader>

#include <string>

namespace NQosg {

/// Where injected code goes in its stage: below 0 before main, from 0 to 1 inside it. Content injects code between
/// these positions, so they never change.
namespace position {

inline constexpr float version = -1000;
inline constexpr float extensions = -999;
inline constexpr float stageMacros = -998;
inline constexpr float stageLink = -995;
inline constexpr float textureDefines = -990;
inline constexpr float declarations = -1;
inline constexpr float skinningDeclarations = -0.9f;
inline constexpr float alphaCoeffDeclarations = -0.51f;
inline constexpr float textureDeclarations = -0.5f;
inline constexpr float textDeclarations = -0.2f;
inline constexpr float fogDeclarations = -0.11f;
inline constexpr float visibilityDeclarations = -0.1f;

// The body of the vertex stage.
inline constexpr float textureCoordinates = 0.1f;
inline constexpr float vertexBody = 0.75f;

// The body of the geometry stage.
inline constexpr float loopHead = 0.25f;
inline constexpr float passThrough = 0.5f;
inline constexpr float varyingPassThrough = 0.51f;
inline constexpr float loopEnd = 0.75f;

// The body of the fragment stage.
inline constexpr float bodyStart = 0.01f;
inline constexpr double normalMapping = 0.1;
inline constexpr double colorMixing = 0.11;
inline constexpr double layerStep = 0.001; ///< Added to the two above for each layer.
inline constexpr float textOpacity = 0.12f;
inline constexpr float alphaCoeff = 0.15f;
inline constexpr float materialMixing = 0.35f;
inline constexpr float textColor = 0.36f;
inline constexpr float alphaCoeffOfMaterial = 0.37f;
inline constexpr float visibility = 0.4f;
inline constexpr float lighting = 0.5f;
inline constexpr float finalColor = 0.75f;

/// In the vertex and in the fragment stage.
inline constexpr float fog = 0.95f;

} // namespace position

/// Geometry code that only hands varyings on. A program takes it when something else asks for a geometry stage.
class PassThroughShader : public osg::Shader {
public:
    PassThroughShader() : Shader(GEOMETRY) {}
};

/// A component whose shaders are code injections, which are compiled only as a part of a composed program.
class InjectingComponent : public osg::ShaderComponent {
public:
    InjectingComponent() = default;
    InjectingComponent(const InjectingComponent& other, const osg::CopyOp& copyOp) : ShaderComponent(other, copyOp) {}

    /// The library would compile the empty source of each shader, and report that as an error.
    void compileGLObjects(osg::State&) const override {}
};

/// The code that one feature injects into the three stages.
struct StageShaders {
    osg::ref_ptr<osg::Shader> vertex = new osg::Shader(osg::Shader::VERTEX);
    osg::ref_ptr<osg::Shader> geometry = new PassThroughShader;
    osg::ref_ptr<osg::Shader> fragment = new osg::Shader(osg::Shader::FRAGMENT);

    /// Declares, at the position, a value that the vertex stage writes as Vertex_<name> and the fragment stage
    /// reads as previousStage(name), with or without a geometry stage between them.
    void addVarying(float declarationPosition, const std::string& type, const std::string& name);

    void addTo(osg::ShaderComponent& component) const;
};

/// The GLSL expression for an output of the stage before.
std::string previousStage(const std::string& name);

} // namespace NQosg
