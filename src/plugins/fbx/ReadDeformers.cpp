/*
 * Adds skinning and blend shapes to the drawables of a mesh's geode. Both entry points go through
 * the ControlPointVertexMap to get from the file's control points to the vertices made from them,
 * and match its geometries by pointer with the drawables in the geode. bindSkin swaps each
 * drawable for a rig, while buildMorphTargets looks for MorphGeometry drawables, so a mesh with
 * both needs its morph targets built before it is skinned. Bone bind matrices and weight
 * animations are handed on through the reader.
 */
#include "plugins/fbx/MeshBuilding.h"

#include <osg/Notify>
#include <osgAnimation/MorphGeometry>

#include <algorithm>

namespace pluginfbx {
namespace {

constexpr double PERCENT = 0.01;
constexpr size_t MATRIX_SIZE = 16;

/// A matrix element of a cluster; the identity when it is missing or short.
osg::Matrixd clusterMatrix(const fbxfile::Object& cluster, const char* name)
{
    const fbxfile::Element* element = cluster.child(name);
    const fbxfile::Property* values = element ? element->property(0) : nullptr;
    // A missing element or property gives an empty list, so the size test below covers every case.
    const std::vector<double> numbers = values ? values->toReals() : std::vector<double>();
    return numbers.size() >= MATRIX_SIZE ? osg::Matrixd(numbers.data()) : osg::Matrixd();
}

// Clusters whose bones share a name share one influence. The reference stays valid while the map
// grows, because a std::map does not move its elements.
osgAnimation::VertexInfluence& getOrCreateVertexInfluence(osgAnimation::VertexInfluenceMap& map,
                                                          const std::string& boneName)
{
    const auto [found, added] = map.try_emplace(boneName);
    if (added)
        found->second.setName(boneName);
    return found->second;
}

// Makes one linear channel per usable curve node and files it under the animation named after the
// node's stack. The keys are cut to the stack's span and moved so that the span starts at 0.
void readMorphWeightAnimation(FbxSceneReader& reader, const std::string& morphName, const fbxfile::Object& channel,
                              unsigned targetIndex)
{
    // A blend-shape channel's "DeformPercent" carries one curve node per layer that animates it.
    for (const fbxfile::Link& link : channel.sources) {
        if (link.property != "DeformPercent" || link.object->kind != "AnimationCurveNode")
            continue;
        const fbxfile::Object* layer = link.object->destinationOf("AnimationLayer");
        const fbxfile::Object* stack = layer ? layer->destinationOf("AnimationStack") : nullptr;
        const fbxfile::Object* curveObject = link.object->sourceAt("d|DeformPercent", "AnimationCurve");
        // The stack's name selects the animation, so a curve node without a named stack has
        // nowhere to go.
        if (!stack || stack->name.empty() || !curveObject)
            continue;
        const fbxfile::Curve curve = fbxfile::readCurve(*curveObject);
        if (curve.keys.empty())
            continue;
        const Span span = stackSpan(*stack, reader.scene);
        osg::ref_ptr weights = new osgAnimation::FloatLinearChannel;
        osgAnimation::FloatKeyframeContainer& keys = *weights->getOrCreateSampler()->getOrCreateKeyframeContainer();
        const fbxfile::CurveKey* earlier = nullptr;
        const fbxfile::CurveKey* later = nullptr;
        const auto weight = [](float value) { return static_cast<float>(static_cast<double>(value) * PERCENT); };
        for (const fbxfile::CurveKey& key : curve.keys) {
            const double seconds = fbxfile::ticksToSeconds(key.time);
            const int place = compareTimeToSpan(seconds, span);
            if (place < 0) {
                earlier = &key;
            } else if (place == 0) {
                // With a span starting at 2 s, a key at 2.5 s with value 50 is stored as time 0.5
                // and weight 0.5.
                keys.push_back({seconds - span.start, weight(key.value)});
            } else {
                later = earlier ? nullptr : &key;
                // Relies on the keys being in time order: after the first one past the span, no
                // other can fall inside it.
                break;
            }
        }
        // The curve has at least one key, so if none was inside the span, either earlier or later
        // is set. Its value is then held for the whole animation.
        if (keys.empty())
            keys.push_back({0.0, weight((earlier ? earlier : later)->value)});
        // The target name leads to the UpdateMorph callback of the same name, which reads the
        // channel's name as the index of the morph target to drive.
        weights->setTargetName(morphName);
        weights->setName(std::to_string(targetIndex));
        addChannelToAnimation(weights.get(), reader.animationManager, stack->name);
    }
}

} // namespace

// Fills the rigs' influence maps from the clusters and appends the mesh's bind transform to
// geometricTransform. A mesh without skins still gets its drawables replaced, but keeps its
// transform.
void bindSkin(FbxSceneReader& reader, const fbxfile::Object& mesh, osg::Geode& geode,
              const ControlPointVertexMap& controlPointVertexMap, osg::Matrixd& geometricTransform)
{
    // Keyed by the geometries that controlPointVertexMap names. They outlive their removal from
    // the geode because each rig holds its own as source geometry.
    std::map<const osg::Geometry*, osg::ref_ptr<osgAnimation::RigGeometry>> rigs;
    for (unsigned i = 0; i < geode.getNumDrawables(); ++i) {
        osg::ref_ptr<osg::Geometry> geometry = geode.getDrawable(i)->asGeometry();
        osg::ref_ptr rig = new osgAnimation::RigGeometry;
        rig->setSourceGeometry(geometry.get());
        rig->copyFrom(*geometry);
        // Skinning rewrites the vertices while the animation runs, so they must not be frozen in a
        // display list.
        rig->setDataVariance(osg::Object::DYNAMIC);
        rig->setUseDisplayList(false);
        rig->setInfluenceMap(new osgAnimation::VertexInfluenceMap);
        geode.setDrawable(i, rig.get());
        rigs[geometry.get()] = rig;
    }
    // The file binds in scene space; the skeleton's bones and the mesh below it live in the skeleton's.
    const std::vector<const fbxfile::Object*> skins = skinsOf(mesh);
    // The first cluster with a bone decides the skeleton space for all skins of the mesh. Without
    // any bone it is the identity.
    const FbxNode* firstBone = nullptr;
    for (const fbxfile::Object* skin : skins)
        for (const fbxfile::Object* cluster : skin->sourcesOf("Deformer", "Cluster"))
            firstBone = firstBone ? firstBone : clusterBone(*cluster);
    const osg::Matrixd skeletonSpace =
        firstBone ? globalMatrix(skeletonRoot(*firstBone, reader.skeletonNodes)) : osg::Matrixd();
    for (const fbxfile::Object* skin : skins) {
        for (const fbxfile::Object* cluster : skin->sourcesOf("Deformer", "Cluster")) {
            const FbxNode* bone = clusterBone(*cluster);
            if (!bone)
                continue; // Nothing to move the vertices with.
            // OSG multiplies row vectors, so this reads from left to right: from skeleton space to
            // the scene, then into the bone's space at bind time.
            const osg::Matrixd bind = skeletonSpace * osg::Matrixd::inverse(clusterMatrix(*cluster, "TransformLink"));
            const fbxfile::Numbers<int64_t> indices = fbxfile::integersIn(cluster->child("Indexes"));
            const fbxfile::Numbers<double> weights = fbxfile::realsIn(cluster->child("Weights"));
            // An index without a weight, or a weight without an index, is dropped.
            const size_t count = std::min(indices.size(), weights.size());
            // The bone's influence list in each rig geometry, in the order in which the cluster first reaches the
            // geometries, found once and grown by the cluster's entries.
            struct List {
                const osg::Geometry* geometry = nullptr;
                size_t added = 0;
                osgAnimation::VertexInfluence* influence = nullptr;
            };
            std::vector<List> lists;
            List* list = nullptr;
            // Neighbouring entries mostly hit the same geometry, so the last list is tried before
            // the search. Growing the vector may move its elements, which is why list is set anew
            // after each search.
            const auto listOf = [&](const osg::Geometry* geometry) -> List& {
                if (list && list->geometry == geometry)
                    return *list;
                const auto found = std::find_if(lists.begin(), lists.end(),
                                                [&](const List& entry) { return entry.geometry == geometry; });
                list = found != lists.end() ? &*found : &lists.emplace_back(List{geometry});
                return *list;
            };
            // With a single geometry, the counting and filling below can skip the lookup for each
            // vertex.
            const osg::Geometry* only = controlPointVertexMap.onlyGeometry();
            if (only) {
                size_t added = 0;
                for (size_t i = 0; i < count; ++i)
                    added += controlPointVertexMap.of(indices[i]).size();
                // A cluster that reaches no vertex gets no list, and so neither a bind matrix nor
                // an empty influence.
                if (added > 0)
                    listOf(only).added = added;
            } else {
                for (size_t i = 0; i < count; ++i)
                    for (const auto& [geometry, vertex] : controlPointVertexMap.of(indices[i]))
                        ++listOf(geometry).added;
            }
            // The influence pointers are taken only now, when the lists are complete and the sizes
            // to reserve are known.
            for (List& entry : lists) {
                osgAnimation::RigGeometry* rig = rigs[entry.geometry].get();
                reader.boneBindMatrices.add(bone, rig, bind);
                entry.influence = &getOrCreateVertexInfluence(*rig->getInfluenceMap(), bone->name);
                // Growing by at least half keeps many clusters of one bone name from copying the list each time.
                const size_t needed = entry.influence->size() + entry.added;
                // A list with room for 100 entries that needs 104 gets room for 150.
                if (needed > entry.influence->capacity())
                    entry.influence->reserve(std::max(needed, entry.influence->capacity() * 3 / 2));
            }
            // Also guards the front() below, which needs at least one list.
            if (lists.empty())
                continue;
            if (only) {
                osgAnimation::VertexInfluence& influence = *lists.front().influence;
                for (size_t i = 0; i < count; ++i) {
                    const auto weight = static_cast<float>(weights[i]);
                    // A control point may have become several vertices, and each of them takes the
                    // same weight.
                    for (const auto& [geometry, vertex] : controlPointVertexMap.of(indices[i]))
                        influence.emplace_back(static_cast<unsigned>(vertex), weight);
                }
                continue;
            }
            for (size_t i = 0; i < count; ++i) {
                const auto weight = static_cast<float>(weights[i]);
                // This walks the same indices as the counting pass, so listOf finds an existing
                // list with its influence set and adds none.
                for (const auto& [geometry, vertex] : controlPointVertexMap.of(indices[i]))
                    listOf(geometry).influence->emplace_back(static_cast<unsigned>(vertex), weight);
            }
        }
    }
    if (skins.empty())
        return;
    // The mesh has one binding, so the first cluster with a bone supplies it and the loop stops; a
    // second pass would apply it twice.
    for (const fbxfile::Object* cluster : skins.front()->sourcesOf("Deformer", "Cluster")) {
        if (!clusterBone(*cluster))
            continue;
        // Transform takes the mesh into the bone's space and TransformLink takes that into the
        // scene.
        const osg::Matrixd meshBinding =
            clusterMatrix(*cluster, "Transform") * clusterMatrix(*cluster, "TransformLink");
        // Multiplying on the right applies the binding after whatever transform the caller passed
        // in. Vertices end up in the skeleton's space, where the bind matrices above expect them.
        geometricTransform.postMult(meshBinding * osg::Matrixd::inverse(skeletonSpace));
        break;
    }
}

// Gives each MorphGeometry in the geode one target per blend-shape channel that has a shape,
// together with the channel's weight animation.
void buildMorphTargets(FbxSceneReader& reader, const fbxfile::Object& mesh, size_t controlPointCount, osg::Geode& geode,
                       const ControlPointVertexMap& controlPointVertexMap)
{
    struct Target {
        const fbxfile::Object* channel;
        const fbxfile::Object* shape;
    };
    // Gathered once, so that every morph gets the same targets in the same order. Channels without
    // a shape are left out and take no index.
    std::vector<Target> targets;
    bool several = false;
    for (const fbxfile::Object* blendShape : blendShapesOf(mesh))
        for (const fbxfile::Object* channel : blendShape->sourcesOf("Deformer", "BlendShapeChannel")) {
            const auto shapes = channel->sourcesOf("Geometry", "Shape");
            if (shapes.empty())
                continue;
            several = several || shapes.size() > 1;
            targets.push_back({channel, shapes.front()});
        }

    for (unsigned i = 0; i < geode.getNumDrawables(); ++i) {
        auto* morph = dynamic_cast<osgAnimation::MorphGeometry*>(geode.getDrawable(i));
        if (!morph)
            continue;
        // The callback carries the morph's name, which is also the target name of the weight
        // channels. Morphs with equal names would answer to the same channels.
        osg::ref_ptr update = new osgAnimation::UpdateMorph(morph->getName());
        update->addTarget(morph->getName());
        geode.addUpdateCallback(update.get());
        if (several)
            OSG_WARN << "Multiple FBX Target Shapes, only the first will be used" << std::endl;
        for (const Target& target : targets) {
            const fbxfile::Shape shape = fbxfile::readShape(*target.shape, controlPointCount);
            // The shallow copy shares its arrays with the morph. Those that receive offsets are
            // cloned next, or adding to them would deform the base mesh itself.
            osg::ref_ptr geometry = new osg::Geometry(*morph, osg::CopyOp::SHALLOW_COPY);
            geometry->setVertexArray(osg::clone(morph->getVertexArray(), osg::CopyOp::DEEP_COPY_ARRAYS));
            // Without normal offsets the target goes on sharing the mesh's normals.
            const bool withNormals = !shape.normalOffsets.empty() && morph->getNormalArray();
            if (withNormals)
                geometry->setNormalArray(osg::clone(morph->getNormalArray(), osg::CopyOp::DEEP_COPY_ARRAYS));
            geometry->setName(target.shape->name);
            // Positions and normals of the shape are offsets from the mesh's own.
            auto* vertices = dynamic_cast<osg::Vec3Array*>(geometry->getVertexArray());
            auto* normals = withNormals ? dynamic_cast<osg::Vec3Array*>(geometry->getNormalArray()) : nullptr;
            for (size_t k = 0; k < shape.indices.size() && vertices; ++k) {
                // The geometry named here hides the target copy of the same name. The map knows
                // the morph, not its copy, so the test is against morph.
                for (const auto& [geometry, vertex] : controlPointVertexMap.of(shape.indices[k])) {
                    if (geometry != morph)
                        continue;
                    const auto v = static_cast<size_t>(vertex);
                    // Offsets are packed in threes, in step with the indices: k = 2 reads elements
                    // 6, 7 and 8.
                    const double* offset = shape.offsets.data() + 3 * k;
                    (*vertices)[v] += osg::Vec3(osg::Vec3d(offset[0], offset[1], offset[2]));
                    if (normals) {
                        const double* n = shape.normalOffsets.data() + 3 * k;
                        (*normals)[v] += osg::Vec3(osg::Vec3d(n[0], n[1], n[2]));
                        (*normals)[v].normalize();
                    }
                }
            }
            // The weight of 0 leaves the mesh undeformed until an animation drives it. The target
            // must be added before its animation is read, as its index is taken from the list's
            // new size.
            morph->addMorphTarget(geometry.get(), 0.0f);
            readMorphWeightAnimation(reader, morph->getName(), *target.channel, morph->getMorphTargetList().size() - 1);
        }
    }
}

} // namespace pluginfbx
