#pragma once

#include "scene/shaders/RealizeOperation.h"
#include "scene/shaders/StageShaders.h"

#include <osg/ShaderComposer>
#include <osg/State>
#include <osg/observer_ptr>

#include <map>
#include <mutex>
#include <vector>

namespace NQosg {

/// Builds the GLSL program of a drawable from the shader components in effect for it: the library of glsl/, the
/// components' own code injections and generated texture code. One composer serves all contexts of a viewer, from
/// any of their draw threads.
class ShaderComposer : public osg::ShaderComposer {
public:
    /// The locations of the library's aliased vertex attributes, by name.
    using AttributeBindings = osg::Program::AttribBindingList;

    /// Throws NQ::Exception for an OpenGL version below 2.0.
    explicit ShaderComposer(const GLContextInfo& contextInfo = {}, AttributeBindings basicBindings = {});

    /// A composer for the same kind of context, without programs.
    ShaderComposer(const ShaderComposer& other, const osg::CopyOp& copyOp = osg::CopyOp::SHALLOW_COPY);

    META_Object(NQosg, ShaderComposer);

    /// Becomes the state's composer and switches its composition on.
    void install(osg::State& state);

    /// Null for an empty list, and while a state that this composer is installed in draws with a program that the
    /// scene itself supplies. Programs live as long as the composer, and equal ones are one object.
    osg::Program* getOrCreateProgram(const osg::ShaderComponents& components) override;

    void addShaderToProgram(osg::Program* program, const Shaders& shaders) override;
    void releaseGLObjects(osg::State* state) const override;

    /// How often a program has been composed, whether it was kept or an equal one was found.
    std::size_t buildCount() const;

protected:
    ~ShaderComposer() override = default;

private:
    /// The program of one list of components.
    struct Entry {
        osg::Program* program;
        std::vector<osg::observer_ptr<osg::ShaderComponent>> components;

        /// Once a component is gone, its address may be that of a different one.
        bool isStale() const;
    };

    bool sceneProgramIsApplied() const;
    osg::ref_ptr<osg::Program> build(const osg::ShaderComponents& components);
    osg::Program* keep(osg::Program* program);

    const GLContextInfo contextInfo_;
    const AttributeBindings basicBindings_;
    StageShaders base_;

    mutable std::mutex mutex_;
    std::vector<osg::observer_ptr<osg::State>> states_;
    std::vector<osg::ref_ptr<osg::Program>> programs_;
    std::map<osg::ShaderComponents, Entry> entries_;
    std::size_t buildCount_ = 0;
};

} // namespace NQosg
