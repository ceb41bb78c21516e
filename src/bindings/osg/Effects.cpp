#include "bindings/osg/Children.h"
#include "bindings/osg/Declarations.h"
#include "bindings/osg/Visit.h"

#include <osg/StateSet>
#include <osgFX/Effect>
#include <osgFX/Technique>

namespace nqlua {
namespace {

using osg::NodeVisitor;
using osgFX::Effect;
using osgFX::Technique;

/// A technique whose passes a script adds. The library would define them at its first traversal, after telling
/// everyone that there are none; this one has them from its construction on.
class LuaTechnique : public Technique {
public:
    /// Runs the function with the technique, which the caller already holds.
    static osg::ref_ptr<LuaTechnique> make(std::shared_ptr<nqlua::Callback> definePasses)
    {
        osg::ref_ptr technique = new LuaTechnique(std::move(definePasses));
        technique->markPassesDefined();
        technique->definePasses_->call(technique.get());
        return technique;
    }

    void addPass(osg::StateSet* ss) { Technique::addPass(ss); }
    void addRequiredExtension(const std::string& ext) { extensions_.push_back(ext); }
    void setTraverseHandler(std::shared_ptr<nqlua::Callback> handler) { traverseHandler_ = std::move(handler); }
    void inheritedTraverse(NodeVisitor& nv, Effect& fx) { traverseByPasses(nv, &fx); }

    void getRequiredExtensions(std::vector<std::string>& extensions) const override { extensions = extensions_; }

    void traverse(NodeVisitor& nv, Effect* fx) override;

protected:
    /// The script's function adds the passes, once, at construction.
    void define_passes() override {}

private:
    explicit LuaTechnique(std::shared_ptr<nqlua::Callback> definePasses) : definePasses_(std::move(definePasses)) {}

    /// The library marks the passes as defined during its first traversal, which here has nothing to visit.
    void markPassesDefined();

    /// The library's traversal pass by pass; a technique still without passes asks its function again first.
    void traverseByPasses(NodeVisitor& nv, Effect* fx)
    {
        if (getNumPasses() == 0)
            definePasses_->call(this);
        traverse_implementation(nv, fx);
    }

    std::vector<std::string> extensions_;
    std::shared_ptr<nqlua::Callback> traverseHandler_;
    std::shared_ptr<nqlua::Callback> definePasses_;
};

/// An effect whose techniques and, if it likes, whose traversal a script gives.
class LuaEffect : public Effect {
public:
    explicit LuaEffect(Technique* tech = nullptr)
    {
        if (tech)
            techniques_.emplace_back(tech);
    }

    bool isSameKindAs(const osg::Object* obj) const override { return dynamic_cast<const LuaEffect*>(obj) != nullptr; }
    const char* libraryName() const override { return "nqlua"; }
    const char* className() const override { return "LuaEffect"; }
    const char* effectName() const override { return "lua based effect"; }
    const char* effectDescription() const override { return ""; }
    const char* effectAuthor() const override { return ""; }

    void addTechnique(Technique* tech)
    {
        if (!tech)
            return;
        techniques_.emplace_back(tech);
        Effect::addTechnique(tech);
    }

    void setTraverseHandler(std::shared_ptr<nqlua::Callback> handler) { traverseHandler_ = std::move(handler); }

    /// The techniques that the effect will have once the library has defined them.
    int techniqueCount() const { return static_cast<int>(techniques_.size()); }

    void traverse(NodeVisitor& nv) override
    {
        if (!traverseHandler_) {
            Effect::traverse(nv);
            return;
        }
        Visit::ofCallback(&nv, [&] { traverseHandler_->call(this, &nv); });
    }

protected:
    bool define_techniques() override
    {
        for (const auto& technique : techniques_)
            Effect::addTechnique(technique.get());
        return true;
    }

private:
    std::vector<osg::ref_ptr<Technique>> techniques_;
    std::shared_ptr<nqlua::Callback> traverseHandler_;
};

/// The handler meets a script's effect as what it is, and any other effect as an effect.
void LuaTechnique::traverse(NodeVisitor& nv, Effect* fx)
{
    if (!traverseHandler_) {
        traverseByPasses(nv, fx);
        return;
    }
    Visit::ofCallback(&nv, [&] {
        if (auto* luaEffect = dynamic_cast<LuaEffect*>(fx))
            traverseHandler_->call(this, &nv, luaEffect);
        else
            traverseHandler_->call(this, &nv, fx);
    });
}

void LuaTechnique::markPassesDefined()
{
    const osg::ref_ptr<LuaEffect> nothing = new LuaEffect;
    NodeVisitor visitor;
    traverse_implementation(visitor, nothing.get());
}

/// The library draws with the selected technique without looking whether the effect has it.
void selectTechnique(Effect& self, int i)
{
    const auto* luaEffect = dynamic_cast<const LuaEffect*>(&self);
    const int count = luaEffect ? luaEffect->techniqueCount() : self.getNumTechniques();
    require(i == Effect::AUTO_DETECT || (i >= 0 && i < count), "i is neither AUTO_DETECT nor the number of a technique");
    self.selectTechnique(i);
}

unsigned passCountOf(const Technique& self)
{
    return static_cast<unsigned>(self.getNumPasses());
}

unsigned techniqueCountOf(const Effect& self)
{
    return static_cast<unsigned>(self.getNumTechniques());
}

/// Puts the effect in each of the node's places, and the node below it.
void replaceNodeWithEffect(osg::Node& node, Effect& effect)
{
    require(!liesWithin(node, effect) && !liesWithin(effect, node),
            "the effect is the node, or above or below it");
    const osg::Node::ParentList parents = node.getParents();
    if (parents.empty())
        return;
    admitNewChild(effect, &node);
    for (const osg::Group* parent : parents)
        admitChild(*parent, &effect);
    addChild(effect, &node);
    for (auto parent = parents.rbegin(); parent != parents.rend(); ++parent)
        replaceChild(**parent, &node, &effect);
}

void declareTechniques(LibraryIndex& index)
{
    // clang-format off
    Class<Technique>(index, "osgfx.Technique")
        .method("getNumPasses", &Technique::getNumPasses)
        .method("getPassStateSet", overload<int>(&Technique::getPassStateSet), "i")
        .index(" i < self->getNumPasses() ", passCountOf)
        .method("techniqueDescription", &Technique::techniqueDescription)
        .method("techniqueName", &Technique::techniqueName)
        .method("traverse", [](Technique& self, NodeVisitor& nv, Effect& fx) { self.traverse(nv, &fx); }, "nv", "fx");

    Class<LuaTechnique, Bases<Technique>>(index, "osgfx.LuaTechnique")
        .factory(LuaTechnique::make, "cb")
        .method("addPass", &LuaTechnique::addPass, "ss")
        .method("addRequiredExtension", &LuaTechnique::addRequiredExtension, "ext")
        .method("inheritedTraverse", &LuaTechnique::inheritedTraverse, "nv", "fx")
        .method("setTraverseHandler", &LuaTechnique::setTraverseHandler, "cb");
    // clang-format on
}

} // namespace

void declareEffects(LibraryIndex& index)
{
    declareTechniques(index);

    // clang-format off
    Class<Effect, Bases<osg::Group>>(index, "osgfx.Effect")
        .method("getEnabled", &Effect::getEnabled)
        .method("setEnabled", &Effect::setEnabled, "v")
        .method("getNumTechniques", &Effect::getNumTechniques)
        .method("getSelectedTechnique", &Effect::getSelectedTechnique)
        .method("selectTechnique", selectTechnique, "i")
        .method("getTechnique", overload<int>(&Effect::getTechnique), "i")
        .index(" i < self->getNumTechniques() ", techniqueCountOf)
        .method("inherited_traverse", [](Effect& self, NodeVisitor& v) { const auto visit = Visit::byScript(&v, &self); self.inherited_traverse(v); }, "v")
        .method("traverse", [](Effect& self, NodeVisitor& v) { const auto visit = Visit::byScript(&v, &self); self.traverse(v); }, "v");

    Class<LuaEffect, Bases<Effect>>(index, "osgfx.LuaEffect")
        .factory([](Technique* tech) { return new LuaEffect(tech); }, "tech")
        .method("addTechnique", &LuaEffect::addTechnique, "tech")
        .method("isSameKindAs", &LuaEffect::isSameKindAs, "obj")
        .method("setTraverseHandler", &LuaEffect::setTraverseHandler, "cb")
        .method("traverse", [](LuaEffect& self, NodeVisitor& v) { const auto visit = Visit::byScript(&v, &self); self.traverse(v); }, "v");

    Functions(index, "osgfx")
        .function("replaceNodeWithEffect", replaceNodeWithEffect, "node", "effect");
    // clang-format on
}

} // namespace nqlua
