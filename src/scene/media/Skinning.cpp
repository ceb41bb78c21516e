/*
 * Replaces the rig geometries of a model with ones that a vertex shader skins. replaceRigGeometry
 * sends a visitor through the model and defines the size of the shader's matrix array above it.
 * After that, each update of a rig runs its transform, which tries the set-up until it succeeds:
 * it takes the source's arrays, builds the palette and packs the weights. Later updates just
 * refresh the matrices and the bound. The vertex attributes hold palette indices, so the palette
 * must keep its order once they are packed.
 */
#include "scene/media/Skinning.h"

#include "foundation/Logger.h"
#include "scene/shaders/GlslLibrary.h"
#include "scene/shaders/VertexShaderComponent.h"
#include "scene/shaders/Vocabulary.h"

#include <osg/Geode>
#include <osgAnimation/BoneMapVisitor>

#include <algorithm>

namespace NQosgAnimation {
namespace {

using osgAnimation::IndexWeightList;
using osgAnimation::RigGeometry;
using osgAnimation::VertexIndexWeight;

const auto& logger = NQ::Logger::Registry::category("nq_osg.NQosgAnimation.RigTransformGPU");
const auto& replacerLogger = NQ::Logger::Registry::category("nq_osg.NQosgAnimation.RigGeometryReplacer");

constexpr unsigned weightAttributes = 4;
constexpr unsigned bonesPerAttribute = 2;
constexpr osg::Node::NodeMask everyNode = 0xFFFFFFFF;

/// The palette and the bone count go by the same test, so that the palette fits the shader's array.
bool isNoticeable(const VertexIndexWeight& influence)
{
    constexpr double faintestWeight = 0.01;
    return influence.second > faintestWeight;
}

/// Warns of what is missing.
bool isComplete(const RigGeometry& geometry)
{
    const osg::Geometry* source = geometry.getSourceGeometry();
    if (!source || !dynamic_cast<const osg::Vec3Array*>(source->getVertexArray())) {
        OSG_WARN << "RigTransformHardware no vertex array in the geometry " << geometry.getName() << std::endl;
        return false;
    }
    if (!geometry.getSkeleton()) {
        OSG_WARN << "RigTransformHardware no skeleton set in geometry " << geometry.getName() << std::endl;
        return false;
    }
    return geometry.getInfluenceMap() != nullptr;
}

unsigned vertexCount(const RigGeometry& geometry)
{
    return geometry.getSourceGeometry()->getVertexArray()->getNumElements();
}

// Needs a rig that isComplete has passed, since it dereferences the influence map and the vertex
// array. One index out of range turns the whole rig down, whereas createPalette leaves out just
// that influence.
bool influencesOnlyItsVertices(const RigGeometry& geometry)
{
    return std::ranges::all_of(*geometry.getInfluenceMap(), [&](const auto& bone) {
        return std::ranges::all_of(bone.second, [&](const auto& entry) { return entry.first < vertexCount(geometry); });
    });
}

/// The last one of its type.
osg::Shader* findShader(osg::Program& program, osg::Shader::Type type)
{
    for (unsigned i = program.getNumShaders(); i > 0; --i)
        if (program.getShader(i - 1)->getType() == type)
            return program.getShader(i - 1);
    return nullptr;
}

osg::Program* programOf(RigGeometry& geometry)
{
    return dynamic_cast<osg::Program*>(geometry.getOrCreateStateSet()->getAttribute(osg::StateAttribute::PROGRAM));
}

/// Takes the source's arrays. The geometry keeps its look, in a state set that it shares with no other: that will
/// hold its palette.
void copyFromSource(RigGeometry& geometry)
{
    osg::Geometry& source = *geometry.getSourceGeometry();
    // Copied before copyFrom, which puts the source's state set in place of the geometry's.
    const osg::ref_ptr own = new osg::StateSet(*geometry.getOrCreateStateSet());
    const bool geodeHasIt =
        geometry.getNumParents() > 0 && geometry.getParent(0)->getStateSet() == source.getStateSet();
    const osg::ref_ptr state =
        source.getStateSet() && !geodeHasIt ? new osg::StateSet(*source.getStateSet()) : own.get();
    // The geometry's own state is merged last, so it wins over the source's unless that is marked
    // OVERRIDE.
    if (state != own)
        state->merge(*own);
    geometry.copyFrom(source);
    geometry.setStateSet(state);
}

/// Each array holds two (palette index, weight) pairs of every vertex, the heaviest first.
std::vector<osg::ref_ptr<osg::Vec4Array>> packWeights(std::vector<IndexWeightList>& vertices, unsigned bonesPerVertex)
{
    std::vector<osg::ref_ptr<osg::Vec4Array>> arrays;
    for (unsigned bone = 0; bone < bonesPerVertex; bone += bonesPerAttribute)
        arrays.emplace_back(new osg::Vec4Array(osg::Array::BIND_PER_VERTEX, vertices.size()));

    for (std::size_t vertex = 0; vertex < vertices.size(); ++vertex) {
        IndexWeightList& bones = vertices[vertex];
        std::ranges::stable_sort(bones, std::greater(), &VertexIndexWeight::second);
        for (unsigned i = 0; i < std::min<std::size_t>(bones.size(), bonesPerVertex); ++i) {
            // The fourth bone, i = 3, goes to the second array at offset 2, so its index lands in
            // z and its weight in w.
            float* pair = (*arrays[i / bonesPerAttribute])[vertex].ptr() + 2 * (i % bonesPerAttribute);
            pair[0] = static_cast<float>(bones[i].first);
            pair[1] = bones[i].second;
        }
    }
    return arrays;
}

} // namespace

void RigTransformGPU::operator()(RigGeometry& geometry)
{
    if (_needInit) {
        // The reference keeps the program alive while the state set changes, and with it the
        // shaders that initWithProgram holds as plain pointers. As long as _needInit stays set,
        // the next update tries again.
        const osg::ref_ptr program = programOf(geometry);
        if (!(program ? initWithProgram(geometry, *program) : init(geometry)))
            return;
    }
    followBones(geometry);
}

bool RigTransformGPU::init(RigGeometry& geometry)
{
    logger.info() << "init...";
    if (!isComplete(geometry))
        return false;
    copyFromSource(geometry);
    if (!createPalette(geometry))
        return false;
    // Comes after copyFromSource, which replaces the state set, and after createPalette, which
    // makes the uniform and the bone count that go into it.
    addSkinningState(geometry);
    _needInit = false;
    logger.info() << "init done!";
    return true;
}

bool RigTransformGPU::initWithProgram(RigGeometry& geometry, osg::Program& program)
{
    osg::Shader* vertexShader = findShader(program, osg::Shader::VERTEX);
    osg::Shader* fragmentShader = findShader(program, osg::Shader::FRAGMENT);
    if (!vertexShader || !fragmentShader || !isComplete(geometry) || !influencesOnlyItsVertices(geometry))
        return false;

    setShader(vertexShader);
    // The qualified calls reach the library's versions: the class's own prepareData does nothing,
    // and its init would set up the composed shader instead.
    if (!RigTransformHardware::prepareData(geometry) || !RigTransformHardware::init(geometry))
        return false;
    programOf(geometry)->addShader(fragmentShader);
    return true;
}

bool RigTransformGPU::createPalette(RigGeometry& geometry)
{
    osgAnimation::BoneMapVisitor skeleton;
    geometry.getSkeleton()->accept(skeleton);

    _nbVertices = vertexCount(geometry);
    _bonePalette.clear();
    std::vector<IndexWeightList> bonesOfVertices(_nbVertices);
    std::size_t mostBones = 0;
    // A bone gets a palette entry when the skeleton has it and one of its influences is
    // noticeable. getBonesCount() applies the second test alone, so for the same influence map its
    // count is never below the palette's size.
    for (const auto& [name, influences] : *geometry.getInfluenceMap()) {
        const auto bone = skeleton.getBoneMap().find(name);
        if (bone == skeleton.getBoneMap().end() || std::ranges::none_of(influences, isNoticeable))
            continue;
        for (const VertexIndexWeight& influence : influences) {
            if (isNoticeable(influence) && influence.first < _nbVertices) {
                IndexWeightList& bones = bonesOfVertices[influence.first];
                // The bone is pushed after this loop, so the palette's size is its index to be:
                // the first one kept gets 0, the next 1.
                bones.emplace_back(_bonePalette.size(), influence.second);
                mostBones = std::max(mostBones, bones.size());
            }
        }
        _bonePalette.push_back(bone->second);
    }
    if (mostBones == 0)
        return false;

    // Eleven bones on the busiest vertex become eight, in four arrays; three stay three, in two
    // arrays.
    _bonesPerVertex = std::min<std::size_t>(mostBones, weightAttributes * bonesPerAttribute);
    _boneWeightAttribArrays = packWeights(bonesOfVertices, _bonesPerVertex);
    _uniformMatrixPalette =
        new osg::Uniform(osg::Uniform::FLOAT_MAT4, "matrixPalette", static_cast<int>(_bonePalette.size()));
    return true;
}

void RigTransformGPU::addSkinningState(RigGeometry& geometry)
{
    const osg::ref_ptr component = new NQosg::VertexShaderComponent;
    component->setGeometry(&geometry);
    component->addShader(NQosg::makeSkinningShader());
    for (unsigned i = 0; i < weightAttributes; ++i)
        component->attributeBindings().emplace_back("nq_BoneWeight" + std::to_string(i), getVertexAttrib(i));
    const osg::ref_ptr attribute = new NQosg::VertexShaderAttribute;
    attribute->setVertexShaderComponent(component);

    osg::StateSet& state = *geometry.getOrCreateStateSet();
    state.addUniform(_uniformMatrixPalette);
    state.addUniform(new osg::Uniform(NQosg::uniforms::bonesPerVertex, static_cast<int>(_bonesPerVertex)));
    state.setDefine(NQosg::defines::rigAnimation);
    state.setAttribute(attribute);
}

void RigTransformGPU::followBones(RigGeometry& geometry)
{
    const osg::Matrix& toGeometry = geometry.getMatrixFromSkeletonToGeometry();
    const osg::Matrix& fromGeometry = geometry.getInvMatrixFromSkeletonToGeometry();
    computeMatrixPaletteUniform(toGeometry, fromGeometry);

    osg::BoundingBox joints;
    for (const auto& bone : _bonePalette)
        joints.expandBy(osg::Vec3(osg::Vec3d() * toGeometry * bone->getMatrixInSkeletonSpace() * fromGeometry));
    // Doubled, to take in the skin around the joints.
    const osg::Vec3 size = joints._max - joints._min;
    // Joints from 0 to 2 along an axis have centre 1 and size 2, which gives a bound from -1 to 3.
    // An empty box is passed on as it is, since its centre and size mean nothing.
    geometry.setInitialBound(joints.valid() ? osg::BoundingBox(joints.center() - size, joints.center() + size)
                                            : joints);
}

RigGeometryGPU::RigGeometryGPU()
{
    setRigTransformImplementation(new RigTransformGPU);
}

RigGeometryGPU::RigGeometryGPU(const RigGeometry& other, const osg::CopyOp& copyOp) : RigGeometry(other, copyOp)
{
    // Takes the place of a transform that came with the copied rig, as a palette belongs to one
    // geometry. bonesCount_ starts at -1 again, so the copy counts for itself.
    setRigTransformImplementation(new RigTransformGPU);
}

int RigGeometryGPU::getBonesCount() const
{
    const auto movesAVertex = [](const auto& bone) { return std::ranges::any_of(bone.second, isNoticeable); };
    // Negative means not counted yet. A missing influence map is remembered as 0 too, so the map
    // has to be set before the first call.
    if (bonesCount_ < 0)
        bonesCount_ = getInfluenceMap() ? static_cast<int>(std::ranges::count_if(*getInfluenceMap(), movesAVertex)) : 0;
    return bonesCount_;
}

RigGeometryReplacer::RigGeometryReplacer() : NodeVisitor(TRAVERSE_ALL_CHILDREN)
{
    setTraversalMask(everyNode);
    // A node is visited when the traversal mask shares a bit with its own mask or with this
    // override, so a node mask of 0 hides nothing here.
    setNodeMaskOverride(everyNode);
}

void RigGeometryReplacer::apply(osg::Geode& geode)
{
    for (unsigned i = 0; i < geode.getNumChildren(); ++i) {
        auto* rig = dynamic_cast<RigGeometry*>(geode.getChild(i));
        if (!rig)
            continue;
        // Done before the copy below, so that the replacement starts without the state set. With a
        // second child in the geode the state would spread to that one, hence the test.
        if (!geode.getStateSet() && geode.getNumChildren() == 1) {
            geode.setStateSet(rig->getStateSet());
            rig->setStateSet(nullptr);
        }
        const osg::ref_ptr replacement = new RigGeometryGPU(*rig);
        // The geode may have held the last reference to the old rig, so rig must not be used from
        // here on.
        geode.setChild(i, replacement);
        replacerLogger.info() << "replaced!";
        maxBonesCount_ = std::max(maxBonesCount_, replacement->getBonesCount());
    }
    traverse(geode);
}

void replaceRigGeometry(osg::Node* node)
{
    RigGeometryReplacer replacer;
    node->accept(replacer);
    // One define serves the rigs below the node, so it takes the largest count, known once the
    // visitor has run: rigs of 20 and 35 bones give 35, and a model without rigs gives 0.
    node->getOrCreateStateSet()->setDefine(NQosg::defines::maxBonesCount, std::to_string(replacer.getMaxBonesCount()));
}

} // namespace NQosgAnimation
