/*
 * Turns the curves that animate one model into osgAnimation channels, take by take and layer by
 * layer. readNodeAnimation gathers a layer's transform, colour and visibility channels and adds
 * them to the animation named after the take, which lives in the reader's manager, is made on
 * first need and is shared by the nodes of the import. The component curves of a channel pass
 * through ComponentKeys, which must sample all components before it merges them on one set of
 * times counted from the take's start. Colour and visibility channels drive uniforms appended to
 * the node's material records and reach them by target name.
 */
#include "plugins/fbx/FbxSceneReader.h"
#include "plugins/fbx/format/Geometry.h"

#include "scene/shaders/Vocabulary.h"

#include <osgAnimation/BasicAnimationManager>
#include <osgAnimation/Channel>
#include <osgAnimation/CubicBezier>
#include <osgAnimation/UpdateUniform>

#include <algorithm>
#include <cmath>
#include <optional>

namespace pluginfbx {
namespace {

using fbxfile::Curve;
using fbxfile::CurveKey;
using OptionalCurve = std::optional<Curve>;

/// Degrees to radians as the key values are kept: in single precision.
constexpr float DEGREES_TO_RADIANS = 3.1415927f / 180.0f;

} // namespace

int compareTimeToSpan(double seconds, const Span& span)
{
    // Rounding to float lets a key that misses an end of the span only by a tiny rounding error
    // count as inside. With a stop of 1 s, a key at 1.00000001 s rounds to 1.0f and is kept.
    const auto t = static_cast<float>(seconds);
    if (t < static_cast<float>(span.start))
        return -1;
    return t <= static_cast<float>(span.stop) ? 0 : 1;
}

Span stackSpan(const fbxfile::Object& stack, const fbxfile::Document& document)
{
    Span span{fbxfile::ticksToSeconds(stack.integer("LocalStart")),
              fbxfile::ticksToSeconds(stack.integer("LocalStop"))};
    if (span.stop <= span.start && stack.has("ReferenceStop"))
        span = {fbxfile::ticksToSeconds(stack.integer("ReferenceStart")),
                fbxfile::ticksToSeconds(stack.integer("ReferenceStop"))};
    // This tests whichever span was chosen above, so an empty reference span falls through to the
    // file's settings as well. The span from the settings is returned as it is, even when it is
    // empty.
    if (span.stop <= span.start)
        span = {fbxfile::ticksToSeconds(document.globalSettings().integer("TimeSpanStart")),
                fbxfile::ticksToSeconds(document.globalSettings().integer("TimeSpanStop"))};
    return span;
}

namespace {

/// The curve node that animates a property of the object on the layer, or null.
const fbxfile::Object* curveNodeOf(const fbxfile::Object& object, std::string_view property,
                                   const fbxfile::Object& layer)
{
    // A property can have a curve node on each of several layers, so the link's property alone
    // does not decide; the curve node must also belong to this layer. The first match wins.
    for (const fbxfile::Link& link : object.sources)
        if (link.property == property && link.object->kind == "AnimationCurveNode" &&
            link.object->destinationOf("AnimationLayer") == &layer)
            return link.object;
    return nullptr;
}

/// The names of a curve node's channels, "d|X" and the like, in order.
std::vector<std::string> channelNames(const fbxfile::Object& curveNode)
{
    std::vector<std::string> names;
    for (const auto& [name, value] : curveNode.properties)
        if (name.rfind("d|", 0) == 0)
            names.push_back(name);
    return names;
}

// Accepts a null curve node, so the result of curveNodeOf can be passed on unchecked. An empty
// result means that no curve is connected, which callers tell apart from a curve without keys.
OptionalCurve curveOf(const fbxfile::Object* curveNode, std::string_view channel)
{
    if (!curveNode)
        return std::nullopt;
    const std::string property = "d|" + std::string(channel);
    if (const fbxfile::Object* curve = curveNode->sourceAt(property, "AnimationCurve"))
        return fbxfile::readCurve(*curve);
    return std::nullopt;
}

// Finds the curve by its place among the "d|" properties instead of by name. A channel without a
// curve still takes up its index, so with X, Y and Z channels and no curve on Y, index 2 is still
// Z.
OptionalCurve curveOfChannel(const fbxfile::Object& curveNode, size_t index)
{
    const std::vector<std::string> names = channelNames(curveNode);
    if (index < names.size())
        if (const fbxfile::Object* curve = curveNode.sourceAt(names[index], "AnimationCurve"))
            return fbxfile::readCurve(*curve);
    return std::nullopt;
}

// False both for a missing curve and for one that has no keys.
bool hasKeys(const OptionalCurve& curve)
{
    return curve && !curve->keys.empty();
}

/// A keyframe value: the position, and for cubic curves the two control points.
struct Triple {
    // For step and linear curves this is the only member filled; the control points stay 0 and the
    // plain merge never reads them.
    float position = 0;
    float in = 0;
    float out = 0;
};

// Lets the merges treat a single float like a vector: a float has no index operator, so the choice
// must be made at compile time for the template to build with all value types.
template <typename T>
void setComponent(T& value, size_t i, float component)
{
    if constexpr (std::is_same_v<T, float>)
        value = component;
    else
        value[static_cast<int>(i)] = component;
}

/// The keys of several component curves on one set of times. A component without a key at a time takes its next
/// key's value.
class ComponentKeys {
public:
    ComponentKeys(const Span& span, size_t components) : span_(span), keys_(components) {}

    // Fills one component with its keys inside the span, scaled. It always leaves at least one
    // key, which at() relies on: with none inside, a single key at the span's start holds the last
    // value before the span, else the first value after it, else the fallback. For a span of 1 to
    // 2 s and keys of 10 at 0.5 s and 20 at 3 s, that key holds 10.
    void sample(size_t i, const OptionalCurve& curve, double fallback, double scale, bool cubic)
    {
        // The control points equal the position here, so a component without keys stays flat in a
        // cubic channel too.
        const auto initial = static_cast<float>(scale * fallback);
        Triple before{initial, initial, initial};
        Triple after = before;
        bool haveBefore = false;
        int inside = 0;
        const size_t n = curve ? curve->keys.size() : 0;
        std::vector<Key>& keys = keys_[i];
        keys.reserve(n);
        for (size_t j = 0; j < n; ++j) {
            const CurveKey& key = curve->keys[j];
            const double t = fbxfile::ticksToSeconds(key.time);
            const Triple value = cubic ? cubicTriple(*curve, j, scale) : Triple{key.value * static_cast<float>(scale)};
            const int c = compareTimeToSpan(t, span_);
            if (c < 0) {
                before = value;
                haveBefore = true;
            } else if (c == 0) {
                keys.push_back({t, value});
                ++inside;
            } else {
                // A later key matters only when nothing came before the span. The loop ends here,
                // so the curve's keys are expected in time order; the sorting in keyTimes comes
                // too late to bring back a key skipped by this exit.
                if (!haveBefore)
                    after = value;
                break;
            }
        }
        if (n == 0 || inside == 0)
            keys.push_back({span_.start, haveBefore ? before : after});
    }

    template <typename T>
    void merge(osgAnimation::TemplateKeyframeContainer<T>& keys)
    {
        const std::vector<double> times = keyTimes();
        keys.reserve(times.size());
        // One cursor per component. The times ascend, so the cursors only move forward and the
        // whole merge takes a single pass over each component's keys.
        std::vector<size_t> next(keys_.size(), 0);
        for (double x : times) {
            T value{};
            for (size_t i = 0; i < keys_.size(); ++i)
                setComponent(value, i, at(i, x, next[i]).position);
            // Key times count from the start of the take: in a span of 2 to 5 s, a key at 3 s is
            // written at 1 s.
            keys.push_back({x - span_.start, value});
        }
    }

    // The overload for cubic channels, chosen by the container's type. The control points are
    // still the two on either side of each key; shiftControlPoints must run afterwards to put them
    // in the layout that the interpolator reads.
    template <typename T>
    void merge(osgAnimation::TemplateKeyframeContainer<osgAnimation::TemplateCubicBezier<T>>& keys)
    {
        const std::vector<double> times = keyTimes();
        keys.reserve(times.size());
        std::vector<size_t> next(keys_.size(), 0);
        for (double x : times) {
            T position{}, in{}, out{};
            for (size_t i = 0; i < keys_.size(); ++i) {
                const Triple& triple = at(i, x, next[i]);
                setComponent(position, i, triple.position);
                setComponent(in, i, triple.in);
                setComponent(out, i, triple.out);
            }
            keys.push_back({x - span_.start, osgAnimation::TemplateCubicBezier<T>(position, in, out)});
        }
    }

private:
    struct Key {
        double time;
        Triple value;
    };

    // Changes a key's slopes to Bezier control points. A slope is per second, so multiplying it by
    // the length of the neighbouring interval gives the rise over that interval, and a third of
    // the rise is the distance of the control point from the value. A value of 2 with a right
    // slope of 3 and the next key 0.5 s later gives a rise of 1.5 and an out point of 2.5, before
    // scaling.
    static Triple cubicTriple(const Curve& curve, size_t j, double scale)
    {
        const CurveKey& key = curve.keys[j];
        const double v = key.value;
        double left = curve.leftSlope(j);
        double right = key.rightSlope;
        // The first key has no interval before it and the last none after it, so their outer
        // slopes stay unmultiplied. No segment of the curve uses the control points made from
        // them.
        if (j > 0)
            left *= fbxfile::ticksToSeconds(key.time - curve.keys[j - 1].time);
        if (j + 1 < curve.keys.size())
            right *= fbxfile::ticksToSeconds(curve.keys[j + 1].time - key.time);
        return {static_cast<float>(v * scale), static_cast<float>((v - left / 3) * scale),
                static_cast<float>((v + right / 3) * scale)};
    }

    /// Puts each component's keys in time order, the last of several at one time standing for all, and gives the
    /// times of all components, each once, in order.
    std::vector<double> keyTimes()
    {
        const auto earlier = [](const Key& a, const Key& b) { return a.time < b.time; };
        size_t total = 0;
        for (std::vector<Key>& keys : keys_) {
            // The sort must be stable: keys at one time keep their order, so that the loop below
            // lets the last one stand. Times 0, 1, 1, 2 become 0, 1, 2 with the value of the
            // second key at 1.
            if (!std::is_sorted(keys.begin(), keys.end(), earlier))
                std::stable_sort(keys.begin(), keys.end(), earlier);
            size_t kept = 0;
            for (size_t j = 0; j < keys.size(); ++j) {
                if (kept > 0 && keys[kept - 1].time == keys[j].time)
                    keys[kept - 1] = keys[j];
                else
                    keys[kept++] = keys[j];
            }
            keys.resize(kept);
            total += kept;
        }
        // Each component's times are ordered and distinct now, so their union is a merge.
        std::vector<double> times, merged;
        times.reserve(total);
        merged.reserve(total);
        for (const std::vector<Key>& keys : keys_) {
            merged.clear();
            auto from = times.begin();
            // Copies the known times before this key, then the key's own time, stepping over an
            // equal one so that it appears once. The times 0, 2 merged with 1, 2 give 0, 1, 2.
            for (const Key& key : keys) {
                for (; from != times.end() && *from < key.time; ++from)
                    merged.push_back(*from);
                if (from != times.end() && *from == key.time)
                    ++from;
                merged.push_back(key.time);
            }
            merged.insert(merged.end(), from, times.end());
            times.swap(merged);
        }
        return times;
    }

    /// The component's first key at or after x, or its last; `next` remembers where the previous, earlier x stopped.
    const Triple& at(size_t i, double x, size_t& next) const
    {
        const std::vector<Key>& keys = keys_[i];
        while (next < keys.size() && keys[next].time < x)
            ++next;
        // Past the component's last key its last value holds. The call to back() needs a non-empty
        // list, which sample() ensures for each component it was called for.
        return next < keys.size() ? keys[next].value : keys.back().value;
    }

    Span span_;
    std::vector<std::vector<Key>> keys_;
};

// The cubic interpolator takes both control points of a segment from the key that starts it, so
// each key must hold its own out point and the next key's in point. Keys A (a1, a2) and B (b1, b2)
// become A (a2, b1) and B (b2, a1); the pair of the last key starts no segment.
template <typename T>
void shiftControlPoints(osgAnimation::TemplateKeyframeContainer<osgAnimation::TemplateCubicBezier<T>>& keys)
{
    using Bezier = osgAnimation::TemplateCubicBezier<T>;
    if (keys.empty())
        return;
    // Saved before the loop overwrites the first key. Going forwards matters for the same reason:
    // each step reads the in point of the next key while that is still unchanged.
    const T firstIn = keys[0].getValue().getControlPointIn();
    for (size_t i = 0; i < keys.size(); ++i) {
        const Bezier& value = keys[i].getValue();
        const T out = i + 1 < keys.size() ? keys[i + 1].getValue().getControlPointIn() : firstIn;
        keys[i].setValue(Bezier(value.getPosition(), value.getControlPointOut(), out));
    }
}

// Builds a channel whose value type T has as many components as there are curves. The
// interpolation applies to all of them, and only a cubic one needs control points, so the others
// are sampled without them. `defaults` must have an entry for each curve.
template <typename T>
osg::ref_ptr<osgAnimation::Channel> makeTypedChannel(const Span& span, const std::vector<OptionalCurve>& curves,
                                                     const std::vector<double>& defaults, int interpolation,
                                                     double scale)
{
    using namespace osgAnimation;
    ComponentKeys components(span, curves.size());
    const bool cubic = interpolation == fbxfile::INTERPOLATION_CUBIC;
    for (size_t i = 0; i < curves.size(); ++i)
        components.sample(i, curves[i], defaults[i], scale, cubic);
    if (cubic) {
        using Key = TemplateCubicBezier<T>;
        osg::ref_ptr channel = new TemplateChannel<TemplateSampler<TemplateCubicBezierInterpolator<T, Key>>>;
        auto& keys = *channel->getOrCreateSampler()->getOrCreateKeyframeContainer();
        components.merge(keys);
        shiftControlPoints(keys);
        return channel;
    }
    if (interpolation == fbxfile::INTERPOLATION_CONSTANT) {
        osg::ref_ptr channel = new TemplateChannel<TemplateSampler<TemplateStepInterpolator<T, T>>>;
        components.merge(*channel->getOrCreateSampler()->getOrCreateKeyframeContainer());
        return channel;
    }
    osg::ref_ptr channel = new TemplateChannel<TemplateSampler<TemplateLinearInterpolator<T, T>>>;
    components.merge(*channel->getOrCreateSampler()->getOrCreateKeyframeContainer());
    return channel;
}

// Null when none of the curves has keys, or when there are not one, three or four of them. Callers
// must test for that unless they know that a curve is keyed.
osg::ref_ptr<osgAnimation::Channel> makeChannelFromCurves(const Span& span, const std::vector<OptionalCurve>& curves,
                                                          const std::vector<double>& defaults,
                                                          const std::string& targetName, const std::string& channelName,
                                                          double scale = 1.0)
{
    const auto keyed = std::find_if(curves.begin(), curves.end(), hasKeys);
    if (keyed == curves.end())
        return nullptr;
    // A channel has one sampler and so one kind of interpolation: the first key of the first keyed
    // curve decides for all components and keys. With X linear and Y cubic, both are read as
    // linear.
    const int interpolation = (*keyed)->keys.front().interpolation;
    osg::ref_ptr<osgAnimation::Channel> channel;
    switch (curves.size()) {
    case 1:
        channel = makeTypedChannel<float>(span, curves, defaults, interpolation, scale);
        break;
    case 3:
        channel = makeTypedChannel<osg::Vec3f>(span, curves, defaults, interpolation, scale);
        break;
    case 4:
        channel = makeTypedChannel<osg::Vec4f>(span, curves, defaults, interpolation, scale);
        break;
    default:
        return nullptr;
    }
    channel->setTargetName(targetName);
    channel->setName(channelName);
    return channel;
}

std::vector<OptionalCurve> xyzCurves(const fbxfile::Object* curveNode)
{
    std::vector<OptionalCurve> curves;
    curves.reserve(3);
    for (const char* axis : {"X", "Y", "Z"})
        curves.push_back(curveOf(curveNode, axis));
    return curves;
}

std::vector<double> xyzDefaults(const osg::Vec3d& value)
{
    return {value.x(), value.y(), value.z()};
}

// A quaternion needs all three angles at once, so the axes are first merged on common times and
// each merged key is then converted. Between keys the rotation is interpolated spherically, which
// is why the curves are sampled without their tangents.
osg::ref_ptr<osgAnimation::Channel> makeQuaternionChannel(const Span& span, const std::vector<OptionalCurve>& curves,
                                                          const osg::Vec3d& degrees, const std::string& targetName,
                                                          int rotationOrder)
{
    if (std::none_of(curves.begin(), curves.end(), hasKeys))
        return nullptr;
    ComponentKeys components(span, 3);
    for (size_t i = 0; i < 3; ++i)
        components.sample(i, curves[i], degrees[static_cast<int>(i)], DEGREES_TO_RADIANS, false);
    osgAnimation::Vec3KeyframeContainer angles;
    components.merge(angles);
    osg::ref_ptr channel = new osgAnimation::QuatSphericalLinearChannel;
    channel->setTargetName(targetName);
    channel->setName("quaternion");
    auto& keys = *channel->getOrCreateSampler()->getOrCreateKeyframeContainer();
    for (const osgAnimation::Vec3Keyframe& key : angles) {
        const osg::Vec3f radians = key.getValue();
        // The merged keys are in radians, while rotationToQuat takes degrees.
        const osg::Vec3d degreesOfKey(radians.x() * (180.0f / 3.1415927f), radians.y() * (180.0f / 3.1415927f),
                                      radians.z() * (180.0f / 3.1415927f));
        keys.push_back({key.getTime(), rotationToQuat(degreesOfKey, rotationOrder)});
    }
    return channel;
}

void readRotationChannels(std::vector<osg::ref_ptr<osgAnimation::Channel>>& channels, const FbxNode& node,
                          const fbxfile::Object& layer, const Span& span)
{
    const fbxfile::Object* curveNode = curveNodeOf(node, "Lcl Rotation", layer);
    const osg::Vec3d degrees = vectorProperty(node, "Lcl Rotation");
    const int rotationOrder = activeRotationOrder(node);
    if (node.has("QuaternionInterpolate") && node.integer("QuaternionInterpolate") != 0) {
        if (auto channel = makeQuaternionChannel(span, xyzCurves(curveNode), degrees, node.name, rotationOrder))
            channels.push_back(channel);
        // Leaves even when no channel was made, so a node set to quaternion interpolation never
        // gets channels per axis as well.
        return;
    }
    static const char* const axes[3] = {"X", "Y", "Z"};
    for (int axis = 0; axis < 3; ++axis) {
        const OptionalCurve curve = curveOf(curveNode, axes[axis]);
        if (!curve)
            continue;
        const double fallback = degrees[axis];
        const std::string name = std::string("rotate") + axes[axis];
        // makeChannelFromCurves would give null for a curve without keys. A step channel with a
        // single key at time 0 holds the static angle instead.
        if (curve->keys.empty()) {
            osg::ref_ptr step = new osgAnimation::FloatStepChannel;
            step->getOrCreateSampler()->getOrCreateKeyframeContainer()->push_back(
                {0.0, static_cast<float>(osg::DegreesToRadians(fallback))});
            step->setTargetName(node.name);
            step->setName(name);
            channels.push_back(step);
            continue;
        }
        // The curve has keys here, so the result is never null. That matters because the channels
        // in this list are used later without a test.
        channels.push_back(makeChannelFromCurves(span, {curve}, {fallback}, node.name, name, DEGREES_TO_RADIANS));
    }
}

/// A uniform callback whose value, until the take plays, is the static one.
template <typename T>
class StartingUniformUpdate : public osgAnimation::UpdateUniform<T> {
public:
    StartingUniformUpdate(const std::string& name, const T& initial) : osgAnimation::UpdateUniform<T>(name)
    {
        // The callback copies its target into the uniform on each update, so a target left at its
        // default would overwrite the uniform's initial value before a channel has written
        // anything.
        this->_uniformTarget->setValue(initial);
    }
};

osg::Vec4 staticColour(const FbxMaterialRecord& record, const std::string& kind)
{
    if (!record.material)
        return {1, 1, 1, 1};
    const osg::Material& material = *record.material;
    if (kind == "Ambient")
        return material.getAmbient(osg::Material::FRONT);
    if (kind == "Specular")
        return material.getSpecular(osg::Material::FRONT);
    return material.getDiffuse(osg::Material::FRONT);
}

/// The material property of a curve node's first destination of that name, when it is a material.
const fbxfile::Object* animatedMaterial(const fbxfile::Object& curveNode, const std::string& property)
{
    for (const fbxfile::Link& link : curveNode.destinations)
        if (link.property == property)
            return link.object->kind == "Material" ? link.object : nullptr;
    return nullptr;
}

/// The curve nodes of the layer that animate the property of one of the objects, each once. Looking from the
/// objects keeps the work per node small in scenes with many curves.
template <typename Objects>
std::vector<const fbxfile::Object*> curveNodesAnimating(const Objects& objects, const std::string& property,
                                                        const fbxfile::Object& layer)
{
    std::vector<const fbxfile::Object*> found;
    for (const fbxfile::Object* object : objects)
        for (const fbxfile::Link& link : object->sources)
            if (link.property == property && link.object->kind == "AnimationCurveNode" &&
                link.object->destinationOf("AnimationLayer") == &layer &&
                std::find(found.begin(), found.end(), link.object) == found.end())
                found.push_back(link.object);
    return found;
}

// Gives the curve of 1 − transparency, made positive, for use as alpha; empty when the layer has
// none for this material. When several curve nodes qualify, the last one with a curve wins.
OptionalCurve opacityCurve(const fbxfile::Object& layer, const fbxfile::Object& material)
{
    OptionalCurve alpha;
    for (const fbxfile::Object* node :
         curveNodesAnimating(std::vector<const fbxfile::Object*>{&material}, "TransparencyFactor", layer)) {
        if (node->name.find("TransparencyFactor") == std::string::npos)
            continue;
        if (animatedMaterial(*node, "TransparencyFactor") != &material)
            continue;
        OptionalCurve curve = curveOfChannel(*node, 0);
        if (!curve)
            continue;
        for (CurveKey& key : curve->keys) {
            const double opacity = 1.0 - static_cast<double>(key.value);
            // The slopes must follow the value. Up to a transparency of 1 the opacity falls as it
            // rises, so they are negated: 0.25 with slope 0.5 becomes 0.75 with slope −0.5. Above
            // 1 the absolute value turns the curve over again and the slopes keep their sign: 1.5
            // becomes 0.5.
            const float sign = opacity >= 0 ? -1.0f : 1.0f;
            key.value = static_cast<float>(std::fabs(opacity));
            key.rightSlope *= sign;
            key.nextLeftSlope *= sign;
        }
        alpha = std::move(curve);
    }
    return alpha;
}

void readMaterialChannels(std::vector<osg::ref_ptr<osgAnimation::Channel>>& channels, const FbxNode& node,
                          const fbxfile::Object& layer, const Span& span, std::vector<FbxMaterialRecord>& records)
{
    const std::vector<fbxfile::Object*> materials = node.sourcesOf("Material");
    for (const std::string kind : {"Ambient", "Diffuse", "Specular"}) {
        const std::string property = kind + "Color";
        for (const fbxfile::Object* curveNode : curveNodesAnimating(materials, property, layer)) {
            if (curveNode->name.find(property) == std::string::npos)
                continue;
            const fbxfile::Object* material = animatedMaterial(*curveNode, property);
            if (!material)
                continue;
            // records[j] is taken to describe materials[j], so both lists must be in the same
            // order. The smaller size bounds the loop.
            for (size_t j = 0; j < materials.size() && j < records.size(); ++j) {
                if (materials[j] != material)
                    continue;
                const std::string channelName = "uniform_" + kind + std::to_string(j);
                // The channel and the uniform's callback meet through this name, so both must be
                // given the same one. The index keeps the materials of a node apart: the second
                // material of a node "Lamp" gets "Lamp_uniform_Diffuse1".
                const std::string targetName = node.name + "_" + channelName;
                std::vector<OptionalCurve> curves(4);
                // Red, green, blue and alpha. A colour component without a curve stays at 1, one
                // whose curve has no keys takes the curve's default value, and alpha is 1 unless
                // an opacity curve with keys is found for the diffuse colour.
                std::vector<double> defaults(4, 1.0);
                for (size_t k = 0; k < 3; ++k) {
                    curves[k] = curveOfChannel(*curveNode, k);
                    if (curves[k])
                        defaults[k] = curves[k]->defaultValue;
                }
                if (kind == "Diffuse")
                    curves[3] = opacityCurve(layer, *material);
                osg::ref_ptr channel = makeChannelFromCurves(span, curves, defaults, targetName, channelName);
                if (!channel)
                    continue;
                channels.push_back(channel);
                osg::ref_ptr uniform = new osg::Uniform(osg::Uniform::FLOAT_VEC4, "nq_Material" + kind, 1);
                // Marks the value as changing while the scene runs, so that OSG's optimizer does
                // not treat the uniform as static state.
                uniform->setDataVariance(osg::Object::DYNAMIC);
                const osg::Vec4 initial = staticColour(records[j], kind);
                uniform->set(initial);
                uniform->setUpdateCallback(new StartingUniformUpdate<osg::Vec4f>(targetName, initial));
                records[j].uniforms.push_back(uniform);
                break;
            }
        }
    }
}

void readVisibilityChannels(std::vector<osg::ref_ptr<osgAnimation::Channel>>& channels, const FbxNode& node,
                            const fbxfile::Object& layer, const Span& span, std::vector<FbxMaterialRecord>& records)
{
    // Every model has its transform and visibility, written or not.
    const OptionalCurve curve = curveOf(curveNodeOf(node, "Visibility", layer), "Visibility");
    const double visibility = node.number("Visibility", 1.0);
    // Visibility belongs to the node but is applied through its materials, so each record gets its
    // own channel and uniform from the same curve. A node without records gets none.
    for (size_t i = 0; i < records.size(); ++i) {
        const std::string channelName = "uniform_Visibility" + std::to_string(i);
        const std::string targetName = node.name + "_" + channelName;
        osg::ref_ptr channel = makeChannelFromCurves(span, {curve}, {visibility}, targetName, channelName);
        if (!channel)
            continue;
        channels.push_back(channel);
        osg::ref_ptr uniform = new osg::Uniform(osg::Uniform::FLOAT, NQosg::uniforms::visibility, 1);
        uniform->setDataVariance(osg::Object::DYNAMIC);
        uniform->set(static_cast<float>(visibility));
        uniform->setUpdateCallback(new StartingUniformUpdate<float>(targetName, static_cast<float>(visibility)));
        records[i].uniforms.push_back(uniform);
        records[i].transparent = true;
    }
}

osgAnimation::Animation* animationNamed(osgAnimation::AnimationManagerBase& manager, const std::string& name)
{
    osgAnimation::Animation* found = nullptr;
    for (const osg::ref_ptr<osgAnimation::Animation>& animation : manager.getAnimationList())
        if (animation->getName() == name)
            found = animation.get();
    return found;
}

osgAnimation::Animation& getOrCreateAnimation(osg::ref_ptr<osgAnimation::AnimationManagerBase>& manager,
                                              const std::string& takeName)
{
    if (!manager)
        manager = new osgAnimation::BasicAnimationManager;
    // Nodes, layers and takes that use the same name share one animation, so the channels of a
    // take gather in one place however many calls add to it.
    if (osgAnimation::Animation* animation = animationNamed(*manager, takeName))
        return *animation;
    osg::ref_ptr animation = new osgAnimation::Animation;
    animation->setName(takeName);
    // The manager's list keeps the animation alive, so the returned reference stays valid after
    // the local pointer is gone.
    manager->registerAnimation(animation.get());
    return *animation;
}

void readLayerChannels(FbxSceneReader& reader, const FbxNode& node, const fbxfile::Object& layer,
                       const std::string& takeName, const Span& span, std::vector<FbxMaterialRecord>& records,
                       bool& animated)
{
    std::vector<osg::ref_ptr<osgAnimation::Channel>> channels;
    const auto vectorChannel = [&](const char* property, const char* name, const osg::Vec3d& standard) {
        const fbxfile::Object* curveNode = curveNodeOf(node, property, layer);
        // The static value fills the axes that have no curve. For a translation of (1, 2, 3) with
        // a curve on Y alone, X and Z stay at 1 and 3. `standard` serves when the node does not
        // have the property.
        const osg::Vec3d fallback = vectorProperty(node, property, standard);
        if (auto channel = makeChannelFromCurves(span, xyzCurves(curveNode), xyzDefaults(fallback), node.name, name)) {
            channels.push_back(channel);
            animated = true;
        }
    };
    vectorChannel("Lcl Translation", "translate", {0, 0, 0});
    // readRotationChannels reports nothing itself, so a grown list is the sign that the rotation
    // is animated.
    const size_t before = channels.size();
    readRotationChannels(channels, node, layer, span);
    animated = animated || channels.size() > before;
    vectorChannel("Lcl Scaling", "scale", {1, 1, 1});
    // These two leave `animated` alone: their channels drive uniforms and do not move the node.
    readMaterialChannels(channels, node, layer, span, records);
    readVisibilityChannels(channels, node, layer, span, records);
    // Leaving before the animation is fetched keeps a layer that does not touch this node from
    // creating a manager or an empty animation.
    if (channels.empty())
        return;
    osgAnimation::Animation& animation = getOrCreateAnimation(reader.animationManager, takeName);
    for (const auto& channel : channels)
        animation.addChannel(channel.get());
}

} // namespace

void addChannelToAnimation(osgAnimation::Channel* channel, osg::ref_ptr<osgAnimation::AnimationManagerBase>& manager,
                           const std::string& takeName)
{
    // A null channel is ignored, and no manager or animation is made for it.
    if (channel)
        getOrCreateAnimation(manager, takeName).addChannel(channel);
}

// Returns whether a take moves the node through translation, rotation or scaling. Colour and
// visibility animation shows only in the material records, which gain uniforms here, so the
// records must be complete and in the order of the node's materials before the call.
bool readNodeAnimation(FbxSceneReader& reader, FbxNode& node, std::vector<FbxMaterialRecord>& materialRecords)
{
    bool animated = false;
    for (const fbxfile::Object* object : reader.scene.objectsOf("AnimationStack")) {
        // Animations are found by the name of their take, so a take without a name is left out.
        if (object->name.empty())
            continue;
        const Span span = stackSpan(*object, reader.scene);
        for (const fbxfile::Object* layer : object->sourcesOf("AnimationLayer"))
            readLayerChannels(reader, node, *layer, object->name, span, materialRecords, animated);
    }
    return animated;
}

} // namespace pluginfbx
