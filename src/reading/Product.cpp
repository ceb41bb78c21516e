/*
 * Turns a graph of OpenSceneGraph objects into a flat run of bytes, and builds a new graph from
 * such bytes. ProductWriter walks the source depth first: object() hands each object to body(),
 * which picks a routine by dynamic type, and those routines come back to object() for states,
 * pictures and children. ProductReader follows the same path, its object() taking a tag and its
 * body() the fields that belong to it. Nothing on the wire names a field, so the order of the
 * reads must match the order of the writes, and a change on one side needs its twin on the other.
 * Object kinds for which the writer has no case are named in the caller's leftOut set, while
 * content that breaks a limit or contradicts itself throws. A writer or reader serves one product,
 * since its depth, its byte count and the objects it has met run through the whole pass.
 */
#include "reading/Product.h"

#include "foundation/PictureSize.h"
#include "foundation/ShaderSource.h"
#include "reading/Wire.h"

#include <osg/BlendFunc>
#include <osg/CullFace>
#include <osg/Geode>
#include <osg/Geometry>
#include <osg/Image>
#include <osg/LOD>
#include <osg/Material>
#include <osg/MatrixTransform>
#include <osg/PagedLOD>
#include <osg/PositionAttitudeTransform>
#include <osg/Program>
#include <osg/ProxyNode>
#include <osg/Shape>
#include <osg/ShapeDrawable>
#include <osg/Switch>
#include <osg/Texture2D>
#include <osgAnimation/Animation>
#include <osgAnimation/BasicAnimationManager>
#include <osgAnimation/Channel>
#include <osgAnimation/StackedMatrixElement>
#include <osgAnimation/StackedQuaternionElement>
#include <osgAnimation/StackedRotateAxisElement>
#include <osgAnimation/StackedScaleElement>
#include <osgAnimation/StackedTranslateElement>
#include <osgAnimation/UpdateMatrixTransform>
#include <osgText/Text>

#include <algorithm>
#include <cmath>
#include <type_traits>
#include <cstring>
#include <map>
#include <stdexcept>
#include <vector>

namespace nqi::reading {
namespace {

using Refused = std::runtime_error;

// One byte on the wire says what follows, and both sides use these numbers. A new kind needs a
// case in ProductWriter and one in ProductReader::body(), or the reader throws at its tag.
// Inserting a kind in the middle shifts the numbers of those after it.
enum class Tag : std::uint8_t {
    Null = 0,
    Reference,
    Node,
    Group,
    Geode,
    MatrixTransform,
    Switch,
    LOD,
    PagedLOD,
    ProxyNode,
    Geometry,
    Text,
    Image,
    HeightField,
    Shader,
    StateSet,
    Texture2D,
    Material,
    BlendFunc,
    CullFace,
    Program,
};

// Starts at 1 because a 0 in this place means that there is no array. The writer also sends 0 for
// array types that it does not carry.
enum class ArrayKind : std::uint8_t { Float = 1, Vec2, Vec3, Vec4, Vec4ub };
// The kinds from here on start at 1 too, so a zero byte matches none of them and the reader
// throws.
enum class CallbackKind : std::uint8_t { AnimationManager = 1, UpdateMatrixTransform };
// Says which key type a channel has. On the wire the numbers of each key are doubles, whatever the
// kind.
enum class ChannelKind : std::uint8_t { Float = 1, Double, Vec2, Vec3, Vec4, Quat };
enum class ElementKind : std::uint8_t { Translate = 1, RotateAxis, Quaternion, Scale, Matrix };

/// The most channels of an animation, animations of a manager, and elements of a transform.
constexpr std::uint64_t maxAnimationParts = 1 << 16;
// Says how the numbers of a primitive set are laid out: a first and a count, a first and a list of
// lengths, or indices of one, two or four bytes.
enum class SetKind : std::uint8_t { DrawArrays = 1, DrawArrayLengths, UByte, UShort, UInt };

// OpenGL numbers its primitive modes without a gap from GL_POINTS, 0, to GL_PATCHES, 14, so one
// comparison against the last tells whether a mode is known.
constexpr std::uint32_t lastPrimitiveMode = GL_PATCHES;
// The writer cuts a state to this many texture units and the reader refuses a state with more. For
// a geometry, the reader takes in further coordinate arrays but does not attach them.
constexpr std::size_t maxUnits = 32;

/// The bytes of a picture's pixels, with the rows packed as the picture says; none for formats that are not taken.
std::optional<std::uint64_t> pictureBytes(std::int64_t s, std::int64_t t, std::int64_t r, GLenum format, GLenum type,
                                          std::uint32_t packing)
{
    // Numbers per pixel; the next map gives the bytes of each number. GL_RGB with GL_FLOAT thus
    // takes 3 * 4 = 12 bytes a pixel. Compressed formats and packed types such as
    // GL_UNSIGNED_SHORT_5_6_5 are in neither map, so they get no size and both sides refuse them.
    static const std::map<GLenum, int> channels{{GL_ALPHA, 1},           {GL_LUMINANCE, 1}, {GL_RED, 1},
                                                {GL_LUMINANCE_ALPHA, 2}, {GL_RG, 2},        {GL_RGB, 3},
                                                {GL_BGR, 3},             {GL_RGBA, 4},      {GL_BGRA, 4}};
    static const std::map<GLenum, int> depth{{GL_UNSIGNED_BYTE, 1}, {GL_BYTE, 1}, {GL_UNSIGNED_SHORT, 2},
                                             {GL_SHORT, 2},         {GL_FLOAT, 4}, {GL_HALF_FLOAT, 2}};
    // Both lookups are tested before c and d are dereferenced below. The packing must be one of
    // the four row alignments that OpenGL knows, which also keeps a zero out of the division.
    const auto c = channels.find(format);
    const auto d = depth.find(type);
    if (c == channels.end() || d == depth.end() || (packing != 1 && packing != 2 && packing != 4 && packing != 8))
        return {};
    // The signs are tested before the casts, since a negative size would become a huge unsigned
    // one. The area is held to the limit before it is multiplied by the depth, so that the last
    // product starts from a bounded number.
    if (s <= 0 || t <= 0 || r <= 0 || std::uint64_t(s) * std::uint64_t(t) > NQ::maxPicturePixels ||
        std::uint64_t(s) * std::uint64_t(t) * std::uint64_t(r) > NQ::maxPicturePixels)
        return {};
    // Rounds a row up to a multiple of the packing. Five GL_RGB pixels of unsigned bytes are 15
    // bytes; with a packing of 4 that gives (15 + 3) / 4 * 4 = 16, so a picture of 5 by 10 takes
    // 160 bytes and not 150.
    const std::uint64_t row = (std::uint64_t(s) * c->second * d->second + packing - 1) / packing * packing;
    return row * std::uint64_t(t) * std::uint64_t(r);
}

// Writing, in the reading process.

class ProductWriter {
public:
    // Keeps a reference to the caller's set, which must outlive the writer. Names go in as the
    // walk meets them, so the set may hold some even when the walk throws.
    explicit ProductWriter(std::set<std::string>& leftOut) : leftOut_(leftOut) {}

    // The one door through which an object enters the product, and the place where nesting is
    // counted. A null becomes a tag alone, an object that has been through here before becomes a
    // reference, and the rest go to body(). Routines that hold nested objects must call this and
    // not body(), or sharing and cycles go unnoticed.
    void object(const osg::Object* object)
    {
        if (!object) {
            tag(Tag::Null);
            return;
        }
        if (const auto done = written_.find(object); done != written_.end()) {
            tag(Tag::Reference);
            out_.number<std::uint64_t>(done->second);
            return;
        }
        // Holds just the objects between the root and the current one. Meeting one of them again
        // means a cycle, which would otherwise recurse until the depth limit. A child shared by
        // two parents is no cycle: it has left this set when the second parent comes to it, and
        // was found in written_ above.
        if (!inProgress_.insert(object).second)
            throw Refused("the model's graph holds a cycle: '" + std::string(object->className()) +
                          "' lies within itself");
        if (++depth_ > ProductLimits::maxDepth)
            throw Refused("the model nests more than " + std::to_string(ProductLimits::maxDepth) + " objects");
        body(*object);
        // Undone on a normal return only. After a throw the depth and the path are stale, so the
        // writer must be dropped, as lendProduct does by letting the exception pass.
        --depth_;
        inProgress_.erase(object);
        written_.emplace(object, written_.size());
    }

    WireWriter& out() { return out_; }

private:
    void tag(Tag value) { out_.number(static_cast<std::uint8_t>(value)); }

    // Notes a class by library and name, such as "osgText::Text3D". The set keeps one entry
    // however many objects of the class there are.
    void leaveOut(const osg::Object& object) { leftOut_.insert(std::string(object.libraryName()) + "::" + object.className()); }

    // Tries the types from the special to the general. Geometry and Text are drawables, and a
    // drawable is a node, so the node test must come last: before the others it would send a
    // geometry as a node without its arrays. Each path writes one tag, even for an object that is
    // left out, because the caller has already promised an object at this place.
    void body(const osg::Object& object)
    {
        if (const auto* image = dynamic_cast<const osg::Image*>(&object))
            return writeImage(*image);
        if (const auto* field = dynamic_cast<const osg::HeightField*>(&object))
            return writeHeightField(*field);
        if (const auto* shader = dynamic_cast<const osg::Shader*>(&object))
            return writeShader(*shader);
        if (const auto* state = dynamic_cast<const osg::StateSet*>(&object))
            return writeStateSet(*state);
        if (const auto* attribute = dynamic_cast<const osg::StateAttribute*>(&object))
            return writeAttribute(*attribute);
        if (const auto* geometry = dynamic_cast<const osg::Geometry*>(&object))
            return writeGeometry(*geometry);
        if (const auto* text = dynamic_cast<const osgText::Text*>(&object))
            return writeText(*text);
        // Reached by drawables that are neither Geometry nor Text. The null takes the child's
        // place, so the count of children that the parent wrote still holds.
        if (const auto* drawable = dynamic_cast<const osg::Drawable*>(&object)) {
            leaveOut(*drawable);
            return tag(Tag::Null);
        }
        if (const auto* node = dynamic_cast<const osg::Node*>(&object))
            return writeNode(*node);
        leaveOut(object);
        tag(Tag::Null);
    }

    // Three-part vectors travel as doubles and four-part ones as floats, whatever the library
    // keeps. Callers widen a Vec3 to Vec3d to land here, and the reader's vec3() and vec4() expect
    // exactly these widths.
    void vec(const osg::Vec3d& v)
    {
        for (int i = 0; i < 3; ++i)
            out_.number<double>(v[i]);
    }

    void vec(const osg::Vec4& v)
    {
        for (int i = 0; i < 4; ++i)
            out_.number<float>(v[i]);
    }

    void quat(const osg::Quat& q)
    {
        for (int i = 0; i < 4; ++i)
            out_.number<double>(q[i]);
    }

    // Writes the tag, the common node fields, the fields of the kind and then the children.
    // PagedLOD is an LOD, and nearly all kinds tested here are groups, so the special ones stand
    // before the general ones. Put the LOD test first and a PagedLOD would lose its file names.
    void writeNode(const osg::Node& node)
    {
        const osg::Group* group = node.asGroup();
        if (const auto* proxy = dynamic_cast<const osg::ProxyNode*>(&node)) {
            tag(Tag::ProxyNode);
            nodeFields(node);
            out_.number<std::uint32_t>(proxy->getCenterMode());
            vec(osg::Vec3d(proxy->getCenter()));
            out_.number<float>(proxy->getRadius());
            out_.number<std::uint32_t>(proxy->getLoadingExternalReferenceMode());
            out_.text(proxy->getDatabasePath());
            out_.number<std::uint64_t>(proxy->getNumFileNames());
            for (unsigned int i = 0; i < proxy->getNumFileNames(); ++i)
                out_.text(proxy->getFileName(i));
        } else if (const auto* paged = dynamic_cast<const osg::PagedLOD*>(&node)) {
            tag(Tag::PagedLOD);
            nodeFields(node);
            lodFields(*paged);
            out_.text(paged->getDatabasePath());
            out_.number<std::uint64_t>(paged->getNumFileNames());
            for (unsigned int i = 0; i < paged->getNumFileNames(); ++i) {
                out_.text(paged->getFileName(i));
                // The lists of offsets and scales may be shorter than the list of file names. The
                // gaps are filled with 0 and 1, so that three fields follow for each file and the
                // reader needs no further counts.
                out_.number<float>(i < paged->getNumPriorityOffsets() ? paged->getPriorityOffset(i) : 0.0f);
                out_.number<float>(i < paged->getNumPriorityScales() ? paged->getPriorityScale(i) : 1.0f);
            }
        } else if (const auto* lod = dynamic_cast<const osg::LOD*>(&node)) {
            tag(Tag::LOD);
            nodeFields(node);
            lodFields(*lod);
        } else if (const auto* choice = dynamic_cast<const osg::Switch*>(&node)) {
            tag(Tag::Switch);
            nodeFields(node);
            out_.number<std::uint64_t>(choice->getValueList().size());
            for (const bool value : choice->getValueList())
                out_.number<std::uint8_t>(value);
        } else if (const auto* transform = dynamic_cast<const osg::Transform*>(&node)) {
            tag(Tag::MatrixTransform);
            nodeFields(node);
            // Starts as the identity, so what the transform puts into it is its own matrix. A
            // PositionAttitudeTransform thereby crosses as a MatrixTransform, with position,
            // attitude, scale and pivot folded into 16 numbers.
            osg::Matrixd matrix;
            transform->computeLocalToWorldMatrix(matrix, nullptr);
            for (int i = 0; i < 16; ++i)
                out_.number<double>(matrix.ptr()[i]);
            out_.number<std::uint8_t>(transform->getReferenceFrame());
            // Other transforms still cross, as the matrix that they give without a visitor, and
            // are named as left out because their own behaviour is lost. An AutoTransform, which
            // follows the view, becomes a fixed matrix.
            if (!dynamic_cast<const osg::MatrixTransform*>(transform) &&
                !dynamic_cast<const osg::PositionAttitudeTransform*>(transform))
                leaveOut(node);
        } else if (dynamic_cast<const osg::Geode*>(&node)) {
            tag(Tag::Geode);
            nodeFields(node);
        } else if (group) {
            tag(Tag::Group);
            nodeFields(node);
            // A cast cannot tell a Group from a class derived from it, so the class name decides.
            // The children of such a class still cross under a plain Group; what the class adds is
            // what is left out.
            if (std::string(node.className()) != "Group")
                leaveOut(node);
        } else {
            tag(Tag::Node);
            nodeFields(node);
            if (std::string(node.className()) != "Node")
                leaveOut(node);
            // A node that is no group gets no count of children, and the reader's case for
            // Tag::Node reads none. Past this point group is not null.
            return;
        }
        out_.number<std::uint64_t>(group->getNumChildren());
        for (unsigned int i = 0; i < group->getNumChildren(); ++i)
            object(group->getChild(i));
    }

    // The four fields that open each node, in the order in which ProductReader::node() takes them.
    // Geometries go through here as well, and writeText() writes the same four by hand.
    void nodeFields(const osg::Node& node)
    {
        out_.text(node.getName());
        out_.number<std::uint32_t>(node.getNodeMask());
        object(node.getStateSet());
        callbacks(node);
    }

    /// The update callbacks of the animations: a manager, and the transforms that it moves.
    void callbacks(const osg::Node& node)
    {
        // Gathered before anything is written, because the count goes first. The chain is followed
        // through its nested callbacks, and dropping some of them leaves the others in their
        // order.
        std::vector<const osg::Callback*> kept;
        for (const osg::Callback* callback = node.getUpdateCallback(); callback; callback = callback->getNestedCallback())
            if (dynamic_cast<const osgAnimation::BasicAnimationManager*>(callback) ||
                dynamic_cast<const osgAnimation::UpdateMatrixTransform*>(callback))
                kept.push_back(callback);
            else
                leaveOut(*callback);
        // These two are noted but nothing is written for them, as the reader has no place for
        // them.
        if (node.getEventCallback() || node.getCullCallback())
            leftOut_.insert("event and cull callbacks");
        out_.number<std::uint64_t>(kept.size());
        for (const osg::Callback* callback : kept) {
            if (const auto* manager = dynamic_cast<const osgAnimation::BasicAnimationManager*>(callback)) {
                out_.number(static_cast<std::uint8_t>(CallbackKind::AnimationManager));
                out_.text(manager->getName());
                out_.number<std::uint64_t>(manager->getAnimationList().size());
                for (const auto& animation : manager->getAnimationList())
                    writeAnimation(*animation);
            } else {
                // A cast to a reference needs no test here: kept holds just the two types, and the
                // branch above took the other.
                const auto& update = dynamic_cast<const osgAnimation::UpdateMatrixTransform&>(*callback);
                out_.number(static_cast<std::uint8_t>(CallbackKind::UpdateMatrixTransform));
                out_.text(update.getName());
                writeStacked(update.getStackedTransforms());
            }
        }
    }

    // Writes the duration beside the channels, since an animation may be set to run longer or
    // shorter than its keys.
    void writeAnimation(const osgAnimation::Animation& animation)
    {
        out_.text(animation.getName());
        out_.number<double>(animation.getDuration());
        out_.number<std::uint32_t>(animation.getPlayMode());
        out_.number<float>(animation.getWeight());
        // Each channel is sorted by its real type first, as the count must be known before the
        // first is written. Channels that interpolate in another way than linearly, such as step
        // or Bezier ones, match no test and are noted by class; a null channel is passed over
        // without a note.
        std::vector<std::pair<ChannelKind, const osgAnimation::Channel*>> channels;
        for (const auto& channel : animation.getChannels()) {
            const osgAnimation::Channel* c = channel.get();
            if (dynamic_cast<const osgAnimation::FloatLinearChannel*>(c))
                channels.emplace_back(ChannelKind::Float, c);
            else if (dynamic_cast<const osgAnimation::DoubleLinearChannel*>(c))
                channels.emplace_back(ChannelKind::Double, c);
            else if (dynamic_cast<const osgAnimation::Vec2LinearChannel*>(c))
                channels.emplace_back(ChannelKind::Vec2, c);
            else if (dynamic_cast<const osgAnimation::Vec3LinearChannel*>(c))
                channels.emplace_back(ChannelKind::Vec3, c);
            else if (dynamic_cast<const osgAnimation::Vec4LinearChannel*>(c))
                channels.emplace_back(ChannelKind::Vec4, c);
            else if (dynamic_cast<const osgAnimation::QuatSphericalLinearChannel*>(c))
                channels.emplace_back(ChannelKind::Quat, c);
            else if (c)
                leftOut_.insert(std::string("osgAnimation::") + c->className());
        }
        out_.number<std::uint64_t>(channels.size());
        for (const auto& [kind, channel] : channels) {
            out_.number(static_cast<std::uint8_t>(kind));
            // Both names matter to the animation library: the target name finds the update
            // callback that a channel moves, and the channel's own name finds the element in that
            // callback's stack. A changed name leaves the channel moving nothing.
            out_.text(channel->getName());
            out_.text(channel->getTargetName());
            switch (kind) {
            case ChannelKind::Float:
                keys<osgAnimation::FloatLinearChannel>(*channel, 1);
                break;
            case ChannelKind::Double:
                keys<osgAnimation::DoubleLinearChannel>(*channel, 1);
                break;
            case ChannelKind::Vec2:
                keys<osgAnimation::Vec2LinearChannel>(*channel, 2);
                break;
            case ChannelKind::Vec3:
                keys<osgAnimation::Vec3LinearChannel>(*channel, 3);
                break;
            case ChannelKind::Vec4:
                keys<osgAnimation::Vec4LinearChannel>(*channel, 4);
                break;
            case ChannelKind::Quat:
                keys<osgAnimation::QuatSphericalLinearChannel>(*channel, 4);
                break;
            }
        }
    }

    // Writes a count and then, for each key, its time and its components as doubles. The static
    // cast holds because writeAnimation() chose the kind with a dynamic cast to this same type. A
    // channel without a sampler or without keys is written as a count of 0.
    template <class Channel>
    void keys(const osgAnimation::Channel& channel, int components)
    {
        const auto* sampler = static_cast<const Channel&>(channel).getSamplerTyped();
        const auto* frames = sampler ? sampler->getKeyframeContainerTyped() : nullptr;
        out_.number<std::uint64_t>(frames ? frames->size() : 0);
        if (!frames)
            return;
        for (const auto& frame : *frames) {
            out_.number<double>(frame.getTime());
            const auto& value = frame.getValue();
            for (int i = 0; i < components; ++i) {
                // Float and double keys are plain numbers and cannot be indexed, so the choice
                // must be made at compile time; an ordinary if would not compile for them.
                if constexpr (std::is_arithmetic_v<std::decay_t<decltype(value)>>)
                    out_.number<double>(value);
                else
                    out_.number<double>(value[i]);
            }
        }
    }

    // The elements are multiplied in order to make the transform, so they are written in order.
    // Null entries are removed first, so that the count tells how many really follow.
    void writeStacked(const osgAnimation::StackedTransform& stack)
    {
        std::vector<const osgAnimation::StackedTransformElement*> elements;
        for (const auto& element : stack)
            if (element)
                elements.push_back(element.get());
        out_.number<std::uint64_t>(elements.size());
        for (const auto* element : elements) {
            if (const auto* translate = dynamic_cast<const osgAnimation::StackedTranslateElement*>(element)) {
                out_.number(static_cast<std::uint8_t>(ElementKind::Translate));
                out_.text(element->getName());
                vec(osg::Vec3d(translate->getTranslate()));
            } else if (const auto* axis = dynamic_cast<const osgAnimation::StackedRotateAxisElement*>(element)) {
                out_.number(static_cast<std::uint8_t>(ElementKind::RotateAxis));
                out_.text(element->getName());
                vec(osg::Vec3d(axis->getAxis()));
                out_.number<double>(axis->getAngle());
            } else if (const auto* rotation = dynamic_cast<const osgAnimation::StackedQuaternionElement*>(element)) {
                out_.number(static_cast<std::uint8_t>(ElementKind::Quaternion));
                out_.text(element->getName());
                quat(rotation->getQuaternion());
            } else if (const auto* scale = dynamic_cast<const osgAnimation::StackedScaleElement*>(element)) {
                out_.number(static_cast<std::uint8_t>(ElementKind::Scale));
                out_.text(element->getName());
                vec(osg::Vec3d(scale->getScale()));
            } else if (const auto* matrix = dynamic_cast<const osgAnimation::StackedMatrixElement*>(element)) {
                out_.number(static_cast<std::uint8_t>(ElementKind::Matrix));
                out_.text(element->getName());
                for (int i = 0; i < 16; ++i)
                    out_.number<double>(matrix->getMatrix().ptr()[i]);
            } else {
                // The count is already out, so an element of another type must still give one
                // entry. A translation by zero changes nothing in the product of the stack, and
                // the name is kept.
                out_.number(static_cast<std::uint8_t>(ElementKind::Translate));
                out_.text(element->getName());
                vec(osg::Vec3d());
                leaveOut(*element);
            }
        }
    }

    // Stands between the node fields and the children, for LOD and PagedLOD alike. Each range is a
    // pair of floats, nearest first.
    void lodFields(const osg::LOD& lod)
    {
        out_.number<std::uint32_t>(lod.getCenterMode());
        vec(osg::Vec3d(lod.getCenter()));
        out_.number<float>(lod.getRadius());
        out_.number<std::uint32_t>(lod.getRangeMode());
        out_.number<std::uint64_t>(lod.getNumRanges());
        for (unsigned int i = 0; i < lod.getNumRanges(); ++i) {
            out_.number<float>(lod.getMinRange(i));
            out_.number<float>(lod.getMaxRange(i));
        }
    }

    // Writes the kind, the binding, the normalize flag, the number of elements and the raw
    // numbers. A kind of 0 ends the array at once, and the reader then takes it as absent.
    void array(const osg::Array* array)
    {
        if (!array) {
            out_.number<std::uint8_t>(0);
            return;
        }
        // Shared by the float and the double arrays, which give the same bytes on the wire. The
        // binding is moved up by one to fit an unsigned byte: BIND_OFF, 0, goes as 1 and
        // BIND_PER_VERTEX, 4, as 5. The count is of elements, so two Vec3 count as 2 though six
        // floats follow.
        const auto floats = [&](ArrayKind kind, int components, auto element) {
            out_.number(static_cast<std::uint8_t>(kind));
            out_.number<std::uint8_t>(static_cast<std::uint8_t>(array->getBinding() + 1)); // From BIND_UNDEFINED, -1.
            out_.number<std::uint8_t>(array->getNormalize());
            out_.number<std::uint64_t>(array->getNumElements());
            // An array of floats already has the layout of the wire and goes in one piece. The
            // double arrays fall through to the loop, which narrows them: a Vec3dArray of two
            // elements turns from 48 bytes into 24.
            if (array->getDataType() == GL_FLOAT) {
                out_.lend(array->getDataPointer(), array->getTotalDataSize());
                return;
            }
            for (unsigned int i = 0; i < array->getNumElements(); ++i)
                for (int c = 0; c < components; ++c)
                    out_.number<float>(static_cast<float>(element(i)[c]));
        };
        switch (array->getType()) {
        case osg::Array::FloatArrayType:
            // Hands back a pointer to the number, so that the loop's element(i)[c] works for a
            // single float as it does for a vector.
            return floats(ArrayKind::Float, 1, [&](unsigned i) { return &static_cast<const osg::FloatArray&>(*array)[i]; });
        case osg::Array::Vec2ArrayType:
            return floats(ArrayKind::Vec2, 2, [&](unsigned i) { return static_cast<const osg::Vec2Array&>(*array)[i]; });
        case osg::Array::Vec2dArrayType:
            return floats(ArrayKind::Vec2, 2, [&](unsigned i) { return static_cast<const osg::Vec2dArray&>(*array)[i]; });
        case osg::Array::Vec3ArrayType:
            return floats(ArrayKind::Vec3, 3, [&](unsigned i) { return static_cast<const osg::Vec3Array&>(*array)[i]; });
        case osg::Array::Vec3dArrayType:
            return floats(ArrayKind::Vec3, 3, [&](unsigned i) { return static_cast<const osg::Vec3dArray&>(*array)[i]; });
        case osg::Array::Vec4ArrayType:
            return floats(ArrayKind::Vec4, 4, [&](unsigned i) { return static_cast<const osg::Vec4Array&>(*array)[i]; });
        case osg::Array::Vec4dArrayType:
            return floats(ArrayKind::Vec4, 4, [&](unsigned i) { return static_cast<const osg::Vec4dArray&>(*array)[i]; });
        // Colours of four bytes stay bytes, which takes a quarter of what four floats would. The
        // lambda above writes floats only, so the header is written again here.
        case osg::Array::Vec4ubArrayType: {
            out_.number(static_cast<std::uint8_t>(ArrayKind::Vec4ub));
            out_.number<std::uint8_t>(static_cast<std::uint8_t>(array->getBinding() + 1)); // From BIND_UNDEFINED, -1.
            out_.number<std::uint8_t>(array->getNormalize());
            out_.number<std::uint64_t>(array->getNumElements());
            out_.lend(array->getDataPointer(), std::size_t{4} * array->getNumElements());
            return;
        }
        // The array is dropped and its class noted, and the geometry still crosses. If it is the
        // vertex array, the reader counts no vertices and refuses a set that draws any.
        default:
            leftOut_.insert(std::string("osg::") + array->className());
            out_.number<std::uint8_t>(0);
        }
    }

    void writeGeometry(const osg::Geometry& geometry)
    {
        // A ShapeDrawable is a geometry that holds the triangles of its shape, and it is those
        // that cross, not the shape. A height field behind it is held to the same test as one that
        // is written by itself.
        if (const auto* shape = dynamic_cast<const osg::ShapeDrawable*>(&geometry))
            if (const auto* field = dynamic_cast<const osg::HeightField*>(shape->getShape()))
                checkHeights(*field);
        tag(Tag::Geometry);
        nodeFields(geometry);
        array(geometry.getVertexArray());
        array(geometry.getNormalArray());
        array(geometry.getColorArray());
        out_.number<std::uint64_t>(geometry.getNumTexCoordArrays());
        for (unsigned int i = 0; i < geometry.getNumTexCoordArrays(); ++i)
            array(geometry.getTexCoordArray(i));
        if (geometry.getNumVertexAttribArrays() > 0)
            leftOut_.insert("vertex attribute arrays");
        // Null sets are taken out before the count is written. The sets go last because the reader
        // checks their indices against the vertices, which it must have by then.
        std::vector<const osg::PrimitiveSet*> sets;
        for (unsigned int i = 0; i < geometry.getNumPrimitiveSets(); ++i)
            if (const osg::PrimitiveSet* set = geometry.getPrimitiveSet(i))
                sets.push_back(set);
        out_.number<std::uint64_t>(sets.size());
        for (const osg::PrimitiveSet* set : sets)
            primitives(*set);
    }

    void primitives(const osg::PrimitiveSet& set)
    {
        // The reader takes these three before it looks at the kind, so they must open each set,
        // with the same widths.
        const auto header = [&](SetKind kind) {
            out_.number(static_cast<std::uint8_t>(kind));
            out_.number<std::uint32_t>(set.getMode());
            out_.number<std::uint32_t>(static_cast<std::uint32_t>(set.getNumInstances()));
        };
        // Each kind of set holds its numbers as they are written.
        const auto indices = [&](SetKind kind, auto& elements) {
            header(kind);
            out_.number<std::uint64_t>(elements.size());
            // An empty set has no first element to point at, so after a count of 0 nothing is
            // handed over.
            if (!elements.empty())
                out_.lend(elements.getDataPointer(), elements.getTotalDataSize());
        };
        if (const auto* arrays = dynamic_cast<const osg::DrawArrays*>(&set)) {
            header(SetKind::DrawArrays);
            out_.number<std::int32_t>(arrays->getFirst());
            out_.number<std::int32_t>(arrays->getCount());
        } else if (const auto* lengths = dynamic_cast<const osg::DrawArrayLengths*>(&set)) {
            header(SetKind::DrawArrayLengths);
            out_.number<std::int32_t>(lengths->getFirst());
            out_.number<std::uint64_t>(lengths->size());
            static_assert(sizeof(GLsizei) == sizeof(std::int32_t));
            if (!lengths->empty())
                out_.lend(&lengths->front(), lengths->size() * sizeof(GLsizei));
        } else if (const auto* bytes = dynamic_cast<const osg::DrawElementsUByte*>(&set))
            indices(SetKind::UByte, *bytes);
        else if (const auto* shorts = dynamic_cast<const osg::DrawElementsUShort*>(&set))
            indices(SetKind::UShort, *shorts);
        else if (const auto* ints = dynamic_cast<const osg::DrawElementsUInt*>(&set))
            indices(SetKind::UInt, *ints);
        else {
            // A set of another class becomes one that draws no vertices. Leaving it out would
            // upset the count above and would shift the normals or colours that are bound one to a
            // set.
            leaveOut(set);
            header(SetKind::DrawArrays);
            out_.number<std::int32_t>(0);
            out_.number<std::int32_t>(0);
        }
    }

    // Opens with the fields of nodeFields(), since the reader starts a text with node(): name,
    // mask, a null in the place of the state, and callbacks.
    void writeText(const osgText::Text& text)
    {
        tag(Tag::Text);
        // A text makes its state from its font, where the runtime rebuilds it.
        out_.text(text.getName());
        out_.number<std::uint32_t>(text.getNodeMask());
        tag(Tag::Null);
        callbacks(text);
        // Whatever encoding the text was made from, it crosses as UTF-8, and the reader passes the
        // same encoding to setText(). Its limit on a text therefore counts bytes and not
        // characters.
        out_.text(text.getText().createUTF8EncodedString());
        // A font that the reading process stands in by its name has no file of its own.
        const osgText::Font* font = text.getFont();
        // The font itself does not cross, just a name for the reader's FontSource to find it by.
        // The empty string says that the text has no font.
        out_.text(!font ? std::string() : !font->getFileName().empty() ? font->getFileName() : font->getName());
        out_.number<float>(text.getCharacterHeight());
        out_.number<float>(text.getCharacterAspectRatio());
        vec(osg::Vec3d(text.getPosition()));
        quat(text.getRotation());
        out_.number<std::uint32_t>(text.getAlignment());
        out_.number<std::uint32_t>(text.getAxisAlignment());
        vec(text.getColor());
        out_.number<std::uint32_t>(text.getCharacterSizeMode());
        out_.number<float>(text.getMaximumWidth());
        out_.number<float>(text.getMaximumHeight());
        out_.number<std::uint32_t>(text.getLayout());
    }

    void writeImage(const osg::Image& image)
    {
        // The size is worked out from the dimensions rather than asked of the picture, so that the
        // reader can repeat the sum and compare. A picture without pixels, such as one that is
        // merely a file name, ends the whole product here.
        const auto bytes = pictureBytes(image.s(), image.t(), image.r(), image.getPixelFormat(), image.getDataType(),
                                        image.getPacking());
        if (!bytes || !image.data())
            throw Refused("a picture of " + std::to_string(image.s()) + " by " + std::to_string(image.t()) + " by " +
                          std::to_string(image.r()) + " pixels, of format " + std::to_string(image.getPixelFormat()) +
                          " and type " + std::to_string(image.getDataType()) + ", is not of those that a package may hold");
        // Runs over the whole product, together with the height fields. A picture used by several
        // textures passes here once, because object() writes its body once.
        pictureBytes_ += *bytes;
        if (pictureBytes_ > ProductLimits::maxPictureBytes)
            throw Refused("its pictures take more than the " + std::to_string(ProductLimits::maxPictureBytes) +
                          " bytes that the pictures of one file may take");
        tag(Tag::Image);
        out_.text(image.getName());
        out_.text(image.getFileName());
        out_.number<std::int32_t>(image.s());
        out_.number<std::int32_t>(image.t());
        out_.number<std::int32_t>(image.r());
        out_.number<std::int32_t>(image.getInternalTextureFormat());
        out_.number<std::uint32_t>(image.getPixelFormat());
        out_.number<std::uint32_t>(image.getDataType());
        out_.number<std::uint32_t>(image.getPacking());
        out_.number<std::uint8_t>(image.getOrigin());
        // Hands over exactly the bytes counted above. Those are the bytes of the full-size
        // picture; mipmap levels that the image may hold behind it are not counted and do not
        // cross.
        out_.lendText(std::string_view(reinterpret_cast<const char*>(image.data()), *bytes));
    }

    /// The library counts a field's heights in 32 bits, and may hold fewer than its size.
    static void checkHeights(const osg::HeightField& field)
    {
        // Multiplied in 64 bits: 65536 columns by 65536 rows would wrap to 0 in 32 bits, and an
        // empty array would then seem to fit. A field without an array counts as holding none.
        const std::uint64_t needed = std::uint64_t(field.getNumColumns()) * field.getNumRows();
        const std::uint64_t held = field.getFloatArray() ? field.getFloatArray()->size() : 0;
        if (held != needed)
            throw Refused("a height field of " + std::to_string(field.getNumColumns()) + " by " +
                          std::to_string(field.getNumRows()) + " holds " + std::to_string(held) + " heights");
    }

    void writeHeightField(const osg::HeightField& field)
    {
        // Comes before the sums and before the heights are handed over, so that the count written
        // further down equals columns times rows. The reader tests that equality again.
        checkHeights(field);
        pictureBytes_ += std::uint64_t(field.getNumColumns()) * field.getNumRows() * sizeof(float);
        if (pictureBytes_ > ProductLimits::maxPictureBytes)
            throw Refused("its height fields take more than the " + std::to_string(ProductLimits::maxPictureBytes) +
                          " bytes that the pictures of one file may take");
        tag(Tag::HeightField);
        out_.text(field.getName());
        out_.number<std::uint32_t>(field.getNumColumns());
        out_.number<std::uint32_t>(field.getNumRows());
        vec(osg::Vec3d(field.getOrigin()));
        out_.number<float>(field.getXInterval());
        out_.number<float>(field.getYInterval());
        out_.number<float>(field.getSkirtHeight());
        out_.number<std::uint32_t>(field.getBorderWidth());
        quat(field.getRotation());
        out_.number<std::uint64_t>(field.getFloatArray() ? field.getFloatArray()->size() : 0);
        if (const osg::FloatArray* heights = field.getFloatArray(); heights && !heights->empty())
            out_.lend(heights->getDataPointer(), heights->getTotalDataSize());
    }

    void writeShader(const osg::Shader& shader)
    {
        // The source goes out as it stands. Whether it is accepted is decided in the reader, by
        // NQ::shaderSourceRefusal.
        tag(Tag::Shader);
        out_.text(shader.getName());
        out_.number<std::int32_t>(shader.getType());
        out_.text(shader.getShaderSource());
    }

    // Writes the hint, the render bin, the modes and attributes that belong to no texture unit,
    // and then the same two lists for each unit.
    void writeStateSet(const osg::StateSet& state)
    {
        tag(Tag::StateSet);
        out_.text(state.getName());
        out_.number<std::int32_t>(state.getRenderingHint());
        out_.number<std::uint32_t>(state.getRenderBinMode());
        out_.number<std::int32_t>(state.getBinNumber());
        out_.text(state.getBinName());
        modes(state.getModeList());
        attributes(state.getAttributeList());
        // A unit may have modes and no attributes or the other way round, so the longer list sets
        // the count. With modes on units 0 and 1 and an attribute on unit 0 alone, two units are
        // written, the second with an empty list of attributes. Units from 32 on are not written.
        const std::size_t units = std::min<std::size_t>(
            std::max(state.getTextureModeList().size(), state.getTextureAttributeList().size()), maxUnits);
        out_.number<std::uint64_t>(units);
        for (std::size_t unit = 0; unit < units; ++unit) {
            modes(unit < state.getTextureModeList().size() ? state.getTextureModeList()[unit] : osg::StateSet::ModeList());
            attributes(unit < state.getTextureAttributeList().size() ? state.getTextureAttributeList()[unit]
                                                                      : osg::StateSet::AttributeList());
        }
        if (!state.getUniformList().empty())
            leftOut_.insert("osg::Uniform");
    }

    void modes(const osg::StateSet::ModeList& list)
    {
        out_.number<std::uint64_t>(list.size());
        for (const auto& [mode, value] : list) {
            out_.number<std::uint32_t>(mode);
            out_.number<std::uint32_t>(value);
        }
    }

    // The key of the list is not written, since the library works it out again from the attribute
    // itself. Going through object() lets states share a texture or a material. An attribute that
    // is left out gives a null followed by its value, so the entry keeps its shape.
    void attributes(const osg::StateSet::AttributeList& list)
    {
        out_.number<std::uint64_t>(list.size());
        for (const auto& [type, attribute] : list) {
            object(attribute.first.get());
            out_.number<std::uint32_t>(attribute.second);
        }
    }

    void writeAttribute(const osg::StateAttribute& attribute)
    {
        if (const auto* texture = dynamic_cast<const osg::Texture2D*>(&attribute)) {
            tag(Tag::Texture2D);
            out_.text(texture->getName());
            // Goes through object(), so textures that share a picture send its pixels once. A
            // texture without a picture sends a null, which the reader accepts.
            object(texture->getImage());
            for (const auto parameter : {osg::Texture::WRAP_S, osg::Texture::WRAP_T, osg::Texture::WRAP_R})
                out_.number<std::uint32_t>(texture->getWrap(parameter));
            out_.number<std::uint32_t>(texture->getFilter(osg::Texture::MIN_FILTER));
            out_.number<std::uint32_t>(texture->getFilter(osg::Texture::MAG_FILTER));
            out_.number<float>(texture->getMaxAnisotropy());
        } else if (const auto* material = dynamic_cast<const osg::Material*>(&attribute)) {
            tag(Tag::Material);
            out_.text(material->getName());
            out_.number<std::uint32_t>(material->getColorMode());
            // The two faces are always written apart, also when they are equal, which spares the
            // format a flag for it.
            for (const auto face : {osg::Material::FRONT, osg::Material::BACK}) {
                vec(material->getAmbient(face));
                vec(material->getDiffuse(face));
                vec(material->getSpecular(face));
                vec(material->getEmission(face));
                out_.number<float>(material->getShininess(face));
            }
        } else if (const auto* blend = dynamic_cast<const osg::BlendFunc*>(&attribute)) {
            tag(Tag::BlendFunc);
            out_.text(blend->getName());
            for (const GLenum factor : {blend->getSource(), blend->getDestination(), blend->getSourceAlpha(),
                                        blend->getDestinationAlpha()})
                out_.number<std::uint32_t>(factor);
        } else if (const auto* cull = dynamic_cast<const osg::CullFace*>(&attribute)) {
            tag(Tag::CullFace);
            out_.text(cull->getName());
            out_.number<std::uint32_t>(cull->getMode());
        } else if (const auto* program = dynamic_cast<const osg::Program*>(&attribute)) {
            tag(Tag::Program);
            out_.text(program->getName());
            out_.number<std::uint64_t>(program->getNumShaders());
            // The count above is of shaders held, and each place is filled through object(), so a
            // shader that several programs use is shared.
            for (unsigned int i = 0; i < program->getNumShaders(); ++i)
                object(program->getShader(i));
        } else {
            leaveOut(attribute);
            tag(Tag::Null);
        }
    }

    std::set<std::string>& leftOut_;
    WireWriter out_;
    std::map<const osg::Object*, std::uint64_t> written_;
    std::set<const osg::Object*> inProgress_;
    int depth_ = 0;
    // Bytes of pictures and of height fields together, over the whole product and not for each
    // object.
    std::uint64_t pictureBytes_ = 0;
};

// Reading, in the runtime: every value is checked before an object of the library takes it.

template <class Value>
Value within(Value value, std::initializer_list<Value> allowed, const char* what)
{
    // Guards the numbers that the callers then cast to enumerations of the library. The cast
    // itself would accept any number, so a caller must pass the value through here first. The
    // error names the field and the number that was found.
    if (std::find(allowed.begin(), allowed.end(), value) == allowed.end())
        throw Refused(std::string("the ") + what + " " + std::to_string(value) + " is not known");
    return value;
}

// Builds the graph while it reads, holding each new object by a ref_ptr from the start, so that a
// throw at any depth frees what has been made so far.
class ProductReader {
public:
    // Keeps a view of the bytes and a reference to the font source, so both must outlive the
    // reader. With this constructor owned_ stays null, and the pixels of each picture are copied.
    ProductReader(std::string_view bytes, const FontSource& fonts) : in_(bytes), fonts_(fonts) {}

    /// Reads `owned`, whose bytes a picture may keep.
    ProductReader(OwnedBytes& owned, const FontSource& fonts) : in_(owned.view()), fonts_(fonts), owned_(&owned) {}

    // Called once, for the root. The result may be null, which readProduct() turns into an error.
    osg::ref_ptr<osg::Object> whole()
    {
        osg::ref_ptr result = object();
        // The root must use up the bytes exactly. A rest means that the fields were not read as
        // they were written, even if each of them looked right.
        if (in_.remaining() != 0)
            throw Malformed("bytes follow the object");
        if (keeper_) {
            // Held in done_ until now, it takes the bytes with it, in the product or not.
            keeper_->setAllocationMode(osg::Image::USE_NEW_DELETE);
            // From here on the picture frees the buffer and OwnedBytes no longer does. This has to
            // wait until nothing more can throw: before it, a failed read frees the buffer through
            // OwnedBytes alone, and after it through the picture alone, never through both.
            owned_->data.release();
        }
        return result;
    }

    // Counterpart of ProductWriter::object(). A null gives an empty pointer, a reference gives an
    // object made earlier, and the other tags go to body(), which reads the fields and may come
    // back here for nested objects.
    osg::ref_ptr<osg::Object> object()
    {
        const auto tag = static_cast<Tag>(in_.number<std::uint8_t>());
        if (tag == Tag::Null)
            return {};
        if (tag == Tag::Reference) {
            const auto id = in_.number<std::uint64_t>();
            // An object enters done_ when it is complete, so one that is still being read has no
            // number yet. A reference therefore cannot lead to an object's own ancestor, and the
            // graph that comes out has no cycle.
            if (id >= done_.size())
                throw Malformed("a reference to an object not yet given");
            return done_[id];
        }
        // Bounds the recursion of this reader, whose depth is set by the bytes. The writer counts
        // nesting in the same way and stops at half of this, so its products stay below the limit.
        if (++depth_ > ProductLimits::maxDepth * 2)
            throw Malformed("the objects nest too deep");
        osg::ref_ptr<osg::Object> made = body(tag);
        --depth_;
        // Comes after the body, so nested objects get the lower numbers: for a Geode with one
        // plain geometry, the geometry is 0 and the Geode is 1. Adding the object before its body
        // would renumber the others.
        done_.push_back(made);
        return made;
    }

private:
    template <class Type>
    osg::ref_ptr<Type> objectOf(const char* what)
    {
        // Reads any object and then asks whether it is of the kind that belongs here. A null
        // passes and is left to the caller, since a missing state or picture is allowed; an object
        // of another kind is an error. References are tested too, because they come out of
        // object() the same way.
        osg::ref_ptr<osg::Object> any = object();
        if (!any)
            return {};
        osg::ref_ptr typed = dynamic_cast<Type*>(any.get());
        if (!typed)
            throw Malformed(std::string("a ") + any->className() + " stands where " + what + " belongs");
        return typed;
    }

    osg::Vec3d vec3()
    {
        osg::Vec3d v;
        for (int i = 0; i < 3; ++i)
            v[i] = in_.number<double>();
        return v;
    }

    osg::Vec4 vec4()
    {
        osg::Vec4 v;
        for (int i = 0; i < 4; ++i)
            v[i] = in_.number<float>();
        return v;
    }

    osg::Quat quat()
    {
        osg::Quat q;
        for (int i = 0; i < 4; ++i)
            q[i] = in_.number<double>();
        return q;
    }

    std::string text() { return std::string(in_.text()); }

    // Makes an empty object of the library for the tag and fills it field by field. Each case must
    // use up exactly what the writer gave for that tag, as nothing marks where an object ends.
    osg::ref_ptr<osg::Object> body(Tag tag)
    {
        switch (tag) {
        case Tag::Node:
            return node(new osg::Node);
        case Tag::Group:
            return group(new osg::Group);
        case Tag::Geode:
            return group(new osg::Geode);
        case Tag::MatrixTransform: {
            osg::ref_ptr transform = new osg::MatrixTransform;
            // node() holds the object for a moment and lets it go again. The ref_ptr above has to
            // exist before that, or the release would delete the transform.
            node(transform.get());
            osg::Matrixd matrix;
            for (int i = 0; i < 16; ++i)
                matrix.ptr()[i] = in_.number<double>();
            transform->setMatrix(matrix);
            transform->setReferenceFrame(within<std::uint8_t>(in_.number<std::uint8_t>(), {0, 1}, "reference frame") == 0
                                             ? osg::Transform::RELATIVE_RF
                                             : osg::Transform::ABSOLUTE_RF);
            return children(transform);
        }
        case Tag::Switch: {
            osg::ref_ptr choice = new osg::Switch;
            node(choice.get());
            std::vector<bool> values;
            for (auto n = in_.count(1); n > 0; --n)
                values.push_back(in_.number<std::uint8_t>() != 0);
            children(choice);
            for (unsigned int i = 0; i < choice->getNumChildren(); ++i)
                choice->setValue(i, i < values.size() && values[i]);
            return choice;
        }
        case Tag::LOD: {
            osg::ref_ptr lod = new osg::LOD;
            node(lod.get());
            lodFields(*lod);
            return children(lod);
        }
        case Tag::PagedLOD: {
            osg::ref_ptr paged = new osg::PagedLOD;
            node(paged.get());
            lodFields(*paged);
            paged->setDatabasePath(text());
            for (std::uint64_t i = 0, n = in_.count(16); i < n; ++i) {
                paged->setFileName(static_cast<unsigned>(i), text());
                paged->setPriorityOffset(static_cast<unsigned>(i), in_.number<float>());
                paged->setPriorityScale(static_cast<unsigned>(i), in_.number<float>());
            }
            return children(paged);
        }
        case Tag::ProxyNode: {
            osg::ref_ptr proxy = new osg::ProxyNode;
            node(proxy.get());
            proxy->setCenterMode(static_cast<osg::ProxyNode::CenterMode>(within<std::uint32_t>(
                in_.number<std::uint32_t>(), {osg::ProxyNode::USE_BOUNDING_SPHERE_CENTER, osg::ProxyNode::USER_DEFINED_CENTER,
                                              osg::ProxyNode::UNION_OF_BOUNDING_SPHERE_AND_USER_DEFINED},
                "centre mode")));
            proxy->setCenter(vec3());
            proxy->setRadius(in_.number<float>());
            proxy->setLoadingExternalReferenceMode(static_cast<osg::ProxyNode::LoadingExternalReferenceMode>(
                within<std::uint32_t>(in_.number<std::uint32_t>(),
                                      {osg::ProxyNode::LOAD_IMMEDIATELY, osg::ProxyNode::DEFER_LOADING_TO_DATABASE_PAGER,
                                       osg::ProxyNode::NO_AUTOMATIC_LOADING},
                                      "loading mode")));
            proxy->setDatabasePath(text());
            for (std::uint64_t i = 0, n = in_.count(8); i < n; ++i)
                proxy->setFileName(static_cast<unsigned>(i), text());
            return children(proxy);
        }
        case Tag::Geometry:
            return geometry();
        case Tag::Text:
            return textDrawable();
        case Tag::Image:
            return image();
        case Tag::HeightField:
            return heightField();
        case Tag::Shader:
            return shader();
        case Tag::StateSet:
            return stateSet();
        case Tag::Texture2D: {
            osg::ref_ptr texture = new osg::Texture2D;
            texture->setName(text());
            // The error text names what was expected, should another kind of object be found. A
            // null picture leaves a texture without an image.
            texture->setImage(objectOf<osg::Image>("a picture"));
            const auto wraps = {std::uint32_t(GL_CLAMP), std::uint32_t(GL_CLAMP_TO_EDGE), std::uint32_t(GL_CLAMP_TO_BORDER),
                                std::uint32_t(GL_REPEAT), std::uint32_t(GL_MIRRORED_REPEAT)};
            // The same three directions in the same order as the writer's loop; the filters below
            // follow the same pattern.
            for (const auto parameter : {osg::Texture::WRAP_S, osg::Texture::WRAP_T, osg::Texture::WRAP_R})
                texture->setWrap(parameter,
                                 static_cast<osg::Texture::WrapMode>(within(in_.number<std::uint32_t>(), wraps, "wrap")));
            const auto filters = {std::uint32_t(GL_LINEAR), std::uint32_t(GL_LINEAR_MIPMAP_LINEAR),
                                  std::uint32_t(GL_LINEAR_MIPMAP_NEAREST), std::uint32_t(GL_NEAREST),
                                  std::uint32_t(GL_NEAREST_MIPMAP_LINEAR), std::uint32_t(GL_NEAREST_MIPMAP_NEAREST)};
            for (const auto parameter : {osg::Texture::MIN_FILTER, osg::Texture::MAG_FILTER})
                texture->setFilter(parameter, static_cast<osg::Texture::FilterMode>(
                                                  within(in_.number<std::uint32_t>(), filters, "filter")));
            // Brought into range rather than refused: 0 becomes 1, which means no anisotropic
            // filtering, and 64 becomes 16.
            texture->setMaxAnisotropy(std::clamp(in_.number<float>(), 1.0f, 16.0f));
            return texture;
        }
        case Tag::Material: {
            osg::ref_ptr material = new osg::Material;
            material->setName(text());
            material->setColorMode(static_cast<osg::Material::ColorMode>(within<std::uint32_t>(
                in_.number<std::uint32_t>(),
                {GL_AMBIENT, GL_DIFFUSE, GL_SPECULAR, GL_EMISSION, GL_AMBIENT_AND_DIFFUSE, osg::Material::OFF},
                "colour mode")));
            for (const auto face : {osg::Material::FRONT, osg::Material::BACK}) {
                material->setAmbient(face, vec4());
                material->setDiffuse(face, vec4());
                material->setSpecular(face, vec4());
                material->setEmission(face, vec4());
                // OpenGL takes shininess from 0 to 128, so a value outside is moved to the nearer
                // end.
                material->setShininess(face, std::clamp(in_.number<float>(), 0.0f, 128.0f));
            }
            return material;
        }
        case Tag::BlendFunc: {
            osg::ref_ptr blend = new osg::BlendFunc;
            blend->setName(text());
            GLenum factors[4];
            // The order is that of setFunction(): source and destination for colour, then source
            // and destination for alpha. The two pairs may differ.
            for (GLenum& factor : factors)
                factor = within<std::uint32_t>(
                    in_.number<std::uint32_t>(),
                    {GL_ZERO, GL_ONE, GL_SRC_COLOR, GL_ONE_MINUS_SRC_COLOR, GL_DST_COLOR, GL_ONE_MINUS_DST_COLOR,
                     GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_DST_ALPHA, GL_ONE_MINUS_DST_ALPHA, GL_SRC_ALPHA_SATURATE,
                     GL_CONSTANT_COLOR, GL_ONE_MINUS_CONSTANT_COLOR, GL_CONSTANT_ALPHA, GL_ONE_MINUS_CONSTANT_ALPHA},
                    "blend factor");
            blend->setFunction(factors[0], factors[1], factors[2], factors[3]);
            return blend;
        }
        case Tag::CullFace: {
            osg::ref_ptr cull = new osg::CullFace;
            cull->setName(text());
            cull->setMode(static_cast<osg::CullFace::Mode>(
                within<std::uint32_t>(in_.number<std::uint32_t>(), {GL_FRONT, GL_BACK, GL_FRONT_AND_BACK}, "face")));
            return cull;
        }
        case Tag::Program: {
            osg::ref_ptr program = new osg::Program;
            program->setName(text());
            // A null in the place of a shader is passed over, and the program keeps the others.
            for (auto n = in_.count(1); n > 0; --n)
                if (const osg::ref_ptr shader = objectOf<osg::Shader>("a shader"))
                    program->addShader(shader);
            return program;
        }
        // Null and Reference do not come here from valid bytes, as object() deals with both before
        // it calls body().
        default:
            throw Malformed("an object of the unknown kind " + std::to_string(static_cast<int>(tag)));
        }
    }

    // Reads the fields that ProductWriter::nodeFields() writes and returns the object under its
    // own type, so that the caller can go on with the fields of the kind. The pointer goes into a
    // ref_ptr at once, so a new object given straight to this is freed if a read throws.
    template <class Type>
    osg::ref_ptr<Type> node(Type* made)
    {
        osg::ref_ptr<Type> kept = made;
        kept->setName(text());
        kept->setNodeMask(in_.number<std::uint32_t>());
        kept->setStateSet(objectOf<osg::StateSet>("a state").get());
        // No callback takes fewer than 9 bytes: one for the kind and eight for the count of its
        // parts. Each is added behind those before it, which restores the order of the chain.
        for (auto n = in_.count(9); n > 0; --n)
            kept->addUpdateCallback(callback());
        return kept;
    }

    // Makes one of the two callbacks that the writer keeps. The kind is followed by a name in both
    // cases, then by a count from parts() and the animations or transform elements.
    osg::ref_ptr<osg::Callback> callback()
    {
        const auto kind = static_cast<CallbackKind>(in_.number<std::uint8_t>());
        if (kind == CallbackKind::AnimationManager) {
            osg::ref_ptr manager = new osgAnimation::BasicAnimationManager;
            manager->setName(text());
            for (auto n = parts(); n > 0; --n)
                manager->registerAnimation(animation());
            return manager;
        }
        if (kind != CallbackKind::UpdateMatrixTransform)
            throw Malformed("a callback of the unknown kind " + std::to_string(static_cast<int>(kind)));
        osg::ref_ptr update = new osgAnimation::UpdateMatrixTransform;
        update->setName(text());
        for (auto n = parts(); n > 0; --n)
            update->getStackedTransforms().push_back(element());
        return update;
    }

    // Used for the three lists of an animation: animations, channels and elements. The limit of
    // 65536 stands beside the test of count(1), as each part becomes an object of its own that
    // takes far more memory than its few bytes on the wire.
    std::uint64_t parts()
    {
        const auto n = in_.count(1);
        if (n > maxAnimationParts)
            throw Refused("an animation of " + std::to_string(n) + " parts, more than " +
                          std::to_string(maxAnimationParts));
        return n;
    }

    osg::ref_ptr<osgAnimation::Animation> animation()
    {
        osg::ref_ptr animation = new osgAnimation::Animation;
        animation->setName(text());
        // Read here because of its place on the wire, but set after the channels: adding a channel
        // can make the library work out the duration again from the keys, which would replace a
        // value set earlier. A negative or non-finite duration is set as 0.
        const double duration = in_.number<double>();
        animation->setPlayMode(static_cast<osgAnimation::Animation::PlayMode>(within<std::uint32_t>(
            in_.number<std::uint32_t>(),
            {osgAnimation::Animation::ONCE, osgAnimation::Animation::STAY, osgAnimation::Animation::LOOP,
             osgAnimation::Animation::PPONG},
            "play mode")));
        animation->setWeight(in_.number<float>());
        for (auto n = parts(); n > 0; --n)
            animation->addChannel(channel());
        animation->setDuration(std::isfinite(duration) && duration >= 0 ? duration : 0);
        return animation;
    }

    // The kind picks the channel type and the function that turns doubles into its key value. The
    // names are read first and set at the end, because the channel does not exist until its keys
    // are read.
    osg::ref_ptr<osgAnimation::Channel> channel()
    {
        const auto kind = static_cast<ChannelKind>(in_.number<std::uint8_t>());
        const std::string name = text();
        const std::string target = text();
        osg::ref_ptr<osgAnimation::Channel> made;
        switch (kind) {
        case ChannelKind::Float:
            made = keys<osgAnimation::FloatLinearChannel>(1, [](const double* v) { return float(v[0]); });
            break;
        case ChannelKind::Double:
            made = keys<osgAnimation::DoubleLinearChannel>(1, [](const double* v) { return v[0]; });
            break;
        case ChannelKind::Vec2:
            made = keys<osgAnimation::Vec2LinearChannel>(2, [](const double* v) { return osg::Vec2(v[0], v[1]); });
            break;
        case ChannelKind::Vec3:
            made = keys<osgAnimation::Vec3LinearChannel>(
                3, [](const double* v) { return osg::Vec3(v[0], v[1], v[2]); });
            break;
        case ChannelKind::Vec4:
            made = keys<osgAnimation::Vec4LinearChannel>(
                4, [](const double* v) { return osg::Vec4(v[0], v[1], v[2], v[3]); });
            break;
        case ChannelKind::Quat:
            made = keys<osgAnimation::QuatSphericalLinearChannel>(
                4, [](const double* v) { return osg::Quat(v[0], v[1], v[2], v[3]); });
            break;
        default:
            throw Malformed("a channel of the unknown kind " + std::to_string(static_cast<int>(kind)));
        }
        made->setName(name);
        made->setTargetName(target);
        return made;
    }

    // Reads the keys that ProductWriter::keys() wrote. The sampler and its container are created
    // even for a count of 0, so a channel without keys comes back with an empty container and not
    // with none.
    template <class Channel, class Make>
    osg::ref_ptr<osgAnimation::Channel> keys(int components, Make make)
    {
        osg::ref_ptr channel = new Channel;
        auto* frames = channel->getOrCreateSampler()->getOrCreateKeyframeContainer();
        // A key is a time and its components, eight bytes each: 16 bytes for a float channel, 32
        // for a Vec3 and 40 for a Quat.
        for (auto n = in_.count(8 * (1 + components)); n > 0; --n) {
            const double time = in_.number<double>();
            // Room for the widest key. The function passed as make reads just the first components
            // numbers, those filled in here.
            double values[4] = {};
            for (int i = 0; i < components; ++i)
                values[i] = in_.number<double>();
            frames->push_back({time, make(values)});
        }
        return channel;
    }

    // Reads the kind, the name and the numbers of one element. The name must come through
    // unchanged, as it is what ties a channel to this element.
    osg::ref_ptr<osgAnimation::StackedTransformElement> element()
    {
        const auto kind = static_cast<ElementKind>(in_.number<std::uint8_t>());
        const std::string name = text();
        switch (kind) {
        case ElementKind::Translate:
            return new osgAnimation::StackedTranslateElement(name, vec3());
        case ElementKind::RotateAxis: {
            // Read in a statement of its own. As arguments of one call, the axis and the angle
            // could be read in either order.
            const osg::Vec3 axis = vec3();
            return new osgAnimation::StackedRotateAxisElement(name, axis, in_.number<double>());
        }
        case ElementKind::Quaternion:
            return new osgAnimation::StackedQuaternionElement(name, quat());
        case ElementKind::Scale:
            return new osgAnimation::StackedScaleElement(name, vec3());
        case ElementKind::Matrix: {
            osg::Matrix matrix;
            for (int i = 0; i < 16; ++i)
                matrix.ptr()[i] = in_.number<double>();
            return new osgAnimation::StackedMatrixElement(name, matrix);
        }
        }
        // The switch has no default, so a number that is none of the listed kinds falls through to
        // here.
        throw Malformed("a transform element of the unknown kind " + std::to_string(static_cast<int>(kind)));
    }

    osg::ref_ptr<osg::Group> group(osg::Group* made)
    {
        // Serves Group and Geode, which have no fields of their own between the node fields and
        // the children.
        osg::ref_ptr<osg::Group> kept = node(made);
        return children(kept);
    }

    // Comes last for each kind of group, as the writer puts the children after the fields. A null
    // is read and not added; an object that is no node, such as a picture, throws in objectOf().
    template <class Type>
    osg::ref_ptr<Type> children(osg::ref_ptr<Type> group)
    {
        for (auto n = in_.count(1); n > 0; --n)
            if (const osg::ref_ptr child = objectOf<osg::Node>("a child node"))
                group->addChild(child);
        return group;
    }

    void lodFields(osg::LOD& lod)
    {
        lod.setCenterMode(static_cast<osg::LOD::CenterMode>(within<std::uint32_t>(
            in_.number<std::uint32_t>(),
            {osg::LOD::USE_BOUNDING_SPHERE_CENTER, osg::LOD::USER_DEFINED_CENTER,
             osg::LOD::UNION_OF_BOUNDING_SPHERE_AND_USER_DEFINED},
            "centre mode")));
        lod.setCenter(vec3());
        lod.setRadius(in_.number<float>());
        lod.setRangeMode(static_cast<osg::LOD::RangeMode>(within<std::uint32_t>(
            in_.number<std::uint32_t>(), {osg::LOD::DISTANCE_FROM_EYE_POINT, osg::LOD::PIXEL_SIZE_ON_SCREEN},
            "range mode")));
        for (std::uint64_t i = 0, n = in_.count(8); i < n; ++i) {
            // The near end is taken first, in its own statement, so that the order of the two
            // reads does not depend on how the compiler orders arguments.
            const float from = in_.number<float>();
            lod.setRange(static_cast<unsigned>(i), from, in_.number<float>());
        }
    }

    // Reads what ProductWriter::array() wrote, and returns null for a kind of 0. Doubles never
    // appear here, because the writer has narrowed them to floats.
    osg::ref_ptr<osg::Array> array()
    {
        const auto kind = in_.number<std::uint8_t>();
        if (kind == 0)
            return {};
        // The binding plus one, so 0 is undefined and 5 is per vertex. There is no 4, since the
        // library has no binding of the number 3.
        const auto binding = within<std::uint8_t>(in_.number<std::uint8_t>(), {0, 1, 2, 3, 5}, "array binding");
        const bool normalize = in_.number<std::uint8_t>() != 0;
        // Here n counts elements: three Vec3 need 3 * 3 * 4 = 36 bytes. The numbers are copied in
        // one piece, which relies on the array holding its floats without gaps; for n of 0 there
        // is no front() to copy to.
        const auto floats = [&](auto* made, int components) {
            osg::ref_ptr<osg::Array> kept = made;
            const auto n = in_.count(sizeof(float) * components);
            made->resize(n);
            const std::string_view bytes = in_.take(n * components * sizeof(float));
            if (n > 0)
                std::memcpy(&made->front(), bytes.data(), bytes.size());
            return kept;
        };
        osg::ref_ptr<osg::Array> made;
        switch (static_cast<ArrayKind>(kind)) {
        case ArrayKind::Float:
            made = floats(new osg::FloatArray, 1);
            break;
        case ArrayKind::Vec2:
            made = floats(new osg::Vec2Array, 2);
            break;
        case ArrayKind::Vec3:
            made = floats(new osg::Vec3Array, 3);
            break;
        case ArrayKind::Vec4:
            made = floats(new osg::Vec4Array, 4);
            break;
        case ArrayKind::Vec4ub: {
            osg::ref_ptr colours = new osg::Vec4ubArray;
            const auto n = in_.count(4);
            colours->resize(n);
            const std::string_view bytes = in_.take(4 * n);
            if (n > 0)
                std::memcpy(&colours->front(), bytes.data(), bytes.size());
            made = colours;
            break;
        }
        default:
            throw Malformed("an array of the unknown kind " + std::to_string(kind));
        }
        // Takes back the one that the writer added, so 5 becomes 4, BIND_PER_VERTEX.
        made->setBinding(static_cast<osg::Array::Binding>(binding - 1));
        made->setNormalize(normalize);
        return made;
    }

    // Reads the vertices first, as their number is the measure for the indices, and the primitive
    // sets before any check of the other arrays, as an array may be bound one item to a set.
    // Normals and colours are attached after those checks.
    osg::ref_ptr<osg::Object> geometry()
    {
        osg::ref_ptr geometry = node(new osg::Geometry);
        const osg::ref_ptr vertices = array();
        // Without a vertex array the count is 0, and a set passes primitives() only if it draws
        // nothing.
        const std::size_t count = vertices ? vertices->getNumElements() : 0;
        if (vertices)
            geometry->setVertexArray(vertices);
        const osg::ref_ptr normals = array();
        const osg::ref_ptr colours = array();
        std::vector<osg::ref_ptr<osg::Array>> coordinates;
        for (auto n = in_.count(1); n > 0; --n)
            coordinates.push_back(array());
        // The kind, the mode, the instances and one number of four bytes make 13, which no set
        // falls short of.
        for (auto n = in_.count(13); n > 0; --n)
            geometry->addPrimitiveSet(primitives(count));
        const std::size_t sets = geometry->getNumPrimitiveSets();
        // The graphics driver reads as many items as the binding implies without looking at the
        // length of the array, so a short one must be stopped here. With 4 vertices and 2 sets, a
        // colour array needs 4 items per vertex, 2 per set and 1 overall. An array bound to
        // nothing needs none, an undefined binding counts as per vertex, and spare items are
        // allowed.
        const auto fits = [&](const osg::ref_ptr<osg::Array>& array, const char* what) {
            if (!array)
                return;
            const auto binding = array->getBinding();
            const std::size_t needed = binding == osg::Array::BIND_OVERALL              ? 1
                                       : binding == osg::Array::BIND_PER_PRIMITIVE_SET ? sets
                                       : binding == osg::Array::BIND_OFF               ? 0
                                                                                       : count;
            if (array->getNumElements() < needed)
                throw Refused(std::string("a geometry's ") + what + " has " + std::to_string(array->getNumElements()) +
                              " items for its " + std::to_string(needed));
        };
        fits(normals, "normals");
        fits(colours, "colours");
        geometry->setNormalArray(normals);
        geometry->setColorArray(colours);
        // Arrays for units past the limit had to be read to reach the sets behind them, and are
        // dropped here without a check.
        for (std::size_t unit = 0; unit < coordinates.size() && unit < maxUnits; ++unit) {
            fits(coordinates[unit], "texture coordinates");
            geometry->setTexCoordArray(static_cast<unsigned>(unit), coordinates[unit]);
        }
        return geometry;
    }

    // Lets a set through only if each vertex that it draws exists. The argument is the number of
    // vertices in the geometry, so the highest index allowed is one less.
    osg::ref_ptr<osg::PrimitiveSet> primitives(std::size_t vertices)
    {
        const auto kind = static_cast<SetKind>(in_.number<std::uint8_t>());
        const auto mode = in_.number<std::uint32_t>();
        const auto instances = in_.number<std::uint32_t>();
        if (mode > lastPrimitiveMode)
            throw Refused("a set of primitives of the unknown mode " + std::to_string(mode));
        // Held to the limit while the number is still unsigned, before it is cast to the int that
        // the library takes.
        if (instances > ProductLimits::maxInstances)
            throw Refused("a set of primitives draws " + std::to_string(instances) + " instances, more than " +
                          std::to_string(ProductLimits::maxInstances));
        const auto past = [&](std::uint64_t last) {
            return Refused("a set of primitives draws vertex " + std::to_string(last) + " of the " +
                           std::to_string(vertices) + " that its geometry has");
        };
        // The indices are taken at once, then each is checked in place.
        const auto indices = [&](auto* made, auto type) {
            // Owned before the first read that can throw, since the set arrives as a bare pointer.
            osg::ref_ptr<osg::PrimitiveSet> kept = made;
            const auto n = in_.count(sizeof type);
            const std::string_view bytes = in_.take(n * sizeof type);
            made->resize(n);
            if (n > 0)
                std::memcpy(&made->front(), bytes.data(), bytes.size());
            // Finds the first index that is too high. With 4 vertices the indices 0 to 3 pass and
            // a 4 is reported.
            if (const auto beyond =
                    std::find_if(made->begin(), made->end(), [&](decltype(type) index) { return index >= vertices; });
                beyond != made->end())
                throw past(*beyond);
            made->setNumInstances(static_cast<int>(instances));
            return kept;
        };
        switch (kind) {
        case SetKind::DrawArrays: {
            const auto first = in_.number<std::int32_t>();
            const auto count = in_.number<std::int32_t>();
            // The sum is made in 64 bits, where two numbers of 31 bits cannot overflow. With 10
            // vertices, a first of 4 and a count of 6 just fit. The signs are tested first, since
            // the casts would turn a negative number into a huge one.
            if (first < 0 || count < 0 || std::uint64_t(first) + std::uint64_t(count) > vertices)
                throw Refused("a set of primitives draws " + std::to_string(count) + " vertices from " +
                              std::to_string(first) + " of the " + std::to_string(vertices) + " that its geometry has");
            return new osg::DrawArrays(mode, first, count, static_cast<int>(instances));
        }
        case SetKind::DrawArrayLengths: {
            const auto first = in_.number<std::int32_t>();
            if (first < 0)
                throw past(0);
            osg::ref_ptr lengths = new osg::DrawArrayLengths(mode, first);
            // The runs lie one behind the other, so the end moves on by each length. A first of 2
            // with lengths 3 and 4 gives 5 and then 9, which needs 9 vertices. A negative length
            // is caught before it is added.
            std::uint64_t end = std::uint64_t(first);
            for (auto n = in_.count(4); n > 0; --n) {
                const auto length = in_.number<std::int32_t>();
                if (length < 0 || (end += std::uint64_t(length)) > vertices)
                    throw past(end);
                lengths->push_back(length);
            }
            lengths->setNumInstances(static_cast<int>(instances));
            return lengths;
        }
        case SetKind::UByte:
            return indices(new osg::DrawElementsUByte(mode), std::uint8_t{});
        case SetKind::UShort:
            return indices(new osg::DrawElementsUShort(mode), std::uint16_t{});
        case SetKind::UInt:
            return indices(new osg::DrawElementsUInt(mode), std::uint32_t{});
        }
        throw Malformed("a set of primitives of the unknown kind " + std::to_string(static_cast<int>(kind)));
    }

    // The fields come in the order of ProductWriter::writeText(), with the node fields first. The
    // state read there is the null that the writer put in.
    osg::ref_ptr<osg::Object> textDrawable()
    {
        osg::ref_ptr drawable = node(new osgText::Text);
        const std::string characters = text();
        if (characters.size() > ProductLimits::maxTextBytes)
            throw Refused("a text has " + std::to_string(characters.size()) + " bytes, more than " +
                          std::to_string(ProductLimits::maxTextBytes));
        const std::string font = text();
        // The source of fonts may be empty and may find nothing. In both cases the text keeps the
        // font that the library gives it, and the read goes on.
        if (!font.empty() && fonts_)
            if (osg::ref_ptr found = fonts_(font))
                drawable->setFont(found);
        // The height gets a statement of its own so that it is read before the aspect ratio, as it
        // was written.
        const float height = in_.number<float>();
        drawable->setCharacterSize(height, in_.number<float>());
        drawable->setPosition(vec3());
        drawable->setRotation(quat());
        drawable->setAlignment(static_cast<osgText::Text::AlignmentType>(
            std::min<std::uint32_t>(in_.number<std::uint32_t>(), osgText::Text::BASE_LINE)));
        drawable->setAxisAlignment(static_cast<osgText::Text::AxisAlignment>(
            std::min<std::uint32_t>(in_.number<std::uint32_t>(), osgText::Text::USER_DEFINED_ROTATION)));
        drawable->setColor(vec4());
        drawable->setCharacterSizeMode(static_cast<osgText::Text::CharacterSizeMode>(std::min<std::uint32_t>(
            in_.number<std::uint32_t>(), osgText::Text::SCREEN_COORDS)));
        drawable->setMaximumWidth(in_.number<float>());
        drawable->setMaximumHeight(in_.number<float>());
        // A number past the last layout is taken as the last and does not make the product fail,
        // unlike those checked by within().
        drawable->setLayout(static_cast<osgText::Text::Layout>(
            std::min<std::uint32_t>(in_.number<std::uint32_t>(), osgText::Text::VERTICAL)));
        // Comes last, so that the library lays out the glyphs with the font, the size and the
        // layout already in place.
        drawable->setText(characters, osgText::String::ENCODING_UTF8);
        return drawable;
    }

    // Reads the description, checks it against the number of pixel bytes that came, and then
    // either copies the pixels or lets the picture take over the buffer that the product was read
    // from.
    osg::ref_ptr<osg::Object> image()
    {
        osg::ref_ptr image = new osg::Image;
        image->setName(text());
        image->setFileName(text());
        // The parts of one declaration are evaluated from left to right, so s, t and r are read in
        // the order in which they were written.
        const auto s = in_.number<std::int32_t>(), t = in_.number<std::int32_t>(), r = in_.number<std::int32_t>();
        const auto internal = in_.number<std::int32_t>();
        const auto format = in_.number<std::uint32_t>(), type = in_.number<std::uint32_t>();
        const auto packing = in_.number<std::uint32_t>();
        const auto origin = within<std::uint8_t>(in_.number<std::uint8_t>(), {0, 1}, "origin");
        const std::string_view pixels = in_.text();
        // The writer's sum is done again from the fields just read. Equality is demanded because
        // the library later reads as many bytes as the format implies: fewer would send it past
        // the end, and more would mean that the fields disagree.
        const auto bytes = pictureBytes(s, t, r, format, type, packing);
        if (!bytes || *bytes != pixels.size())
            throw Refused("a picture of " + std::to_string(s) + " by " + std::to_string(t) + " by " +
                          std::to_string(r) + " pixels comes with " + std::to_string(pixels.size()) +
                          " bytes, not those of its format");
        if ((pictureBytes_ += *bytes) > ProductLimits::maxPictureBytes)
            throw Refused("its pictures take more than the " + std::to_string(ProductLimits::maxPictureBytes) +
                          " bytes that the pictures of one file may take");
        // The numbers 1 to 4 are the old OpenGL way to give an internal format as a count of
        // components. A format that is not in this list does not fail the picture; the pixel
        // format is used instead.
        static const std::set<std::int32_t> internalFormats{
            1, 2, 3, 4, GL_ALPHA, GL_LUMINANCE, GL_LUMINANCE_ALPHA, GL_RED, GL_RG, GL_RGB, GL_RGBA, GL_BGR, GL_BGRA,
            GL_ALPHA8, GL_LUMINANCE8, GL_LUMINANCE8_ALPHA8, GL_R8, GL_RG8, GL_RGB8, GL_RGBA8, GL_RGB16, GL_RGBA16,
            GL_LUMINANCE16, GL_LUMINANCE16_ALPHA16, GL_R16, GL_RG16, GL_RGB32F_ARB, GL_RGBA32F_ARB, GL_R32F, GL_RG32F,
            GL_RGB16F_ARB, GL_RGBA16F_ARB};
        unsigned char* data;
        auto mode = osg::Image::USE_NEW_DELETE;
        // Saves a second copy of a large picture, for the first one that takes at least half of
        // the buffer. The picture then keeps the whole buffer alive, so the rule bounds the waste
        // to about as much again as the pixels. The other pictures are copied below.
        if (owned_ && !keeper_ && *bytes > 0 && *bytes >= owned_->size / 2) {
            // The bytes before the pixels are read, and those after them stay where they are. The picture deletes
            // them only once the whole product is read (whole()).
            data = owned_->data.get();
            // The old and new places may overlap, so memcpy would not do. In a buffer of 1000
            // bytes with 600 bytes of pixels at 200, they move to 0 to 599, and the unread bytes
            // from 800 on are not touched.
            std::memmove(data, pixels.data(), pixels.size());
            // For now OwnedBytes still owns the buffer and the reader still reads from it, so the
            // picture must not free it if a later object throws.
            mode = osg::Image::NO_DELETE;
            keeper_ = image.get();
        } else {
            data = new unsigned char[*bytes];
            std::memcpy(data, pixels.data(), pixels.size());
        }
        // The packing must be the one that the size was worked out with, as the library finds the
        // start of each row from it.
        image->setImage(s, t, r, internalFormats.contains(internal) ? internal : GLint(format), format, type, data,
                        mode, static_cast<int>(packing));
        image->setOrigin(origin == 0 ? osg::Image::BOTTOM_LEFT : osg::Image::TOP_LEFT);
        return image;
    }

    osg::ref_ptr<osg::Object> heightField()
    {
        osg::ref_ptr field = new osg::HeightField;
        field->setName(text());
        const auto columns = in_.number<std::uint32_t>(), rows = in_.number<std::uint32_t>();
        field->setOrigin(vec3());
        field->setXInterval(in_.number<float>());
        field->setYInterval(in_.number<float>());
        field->setSkirtHeight(in_.number<float>());
        // A border cannot be wider than the field, so it is cut to the smaller of the two sides.
        field->setBorderWidth(std::min<std::uint32_t>(in_.number<std::uint32_t>(), std::min(columns, rows)));
        field->setRotation(quat());
        const auto heights = in_.count(sizeof(float));
        // Tested before the field is allocated, so memory is taken only for heights that really
        // came. The product is made in 64 bits, as in the writer's checkHeights().
        if (heights != std::uint64_t(columns) * rows)
            throw Refused("a height field of " + std::to_string(columns) + " by " + std::to_string(rows) +
                          " comes with " + std::to_string(heights) + " heights");
        if ((pictureBytes_ += heights * sizeof(float)) > ProductLimits::maxPictureBytes)
            throw Refused("its height fields take more than the " + std::to_string(ProductLimits::maxPictureBytes) +
                          " bytes that the pictures of one file may take");
        // Sizes the array to columns times rows, which the test above made equal to the number of
        // heights, so the loop reads exactly those.
        field->allocate(columns, rows);
        for (auto& height : *field->getFloatArray())
            height = in_.number<float>();
        return field;
    }

    osg::ref_ptr<osg::Object> shader()
    {
        const std::string name = text();
        const auto type = within<std::int32_t>(
            in_.number<std::int32_t>(),
            {osg::Shader::VERTEX, osg::Shader::TESSCONTROL, osg::Shader::TESSEVALUATION, osg::Shader::GEOMETRY,
             osg::Shader::FRAGMENT, osg::Shader::COMPUTE, osg::Shader::UNDEFINED},
            "shader type");
        // An empty answer from shaderSourceRefusal means that the source is accepted, and any
        // other is the reason given in the error. The shader object is made only after that.
        const std::string source = text();
        if (const std::string refusal = NQ::shaderSourceRefusal(source); !refusal.empty())
            throw Refused(refusal);
        osg::ref_ptr shader = new osg::Shader(static_cast<osg::Shader::Type>(type), source);
        shader->setName(name);
        return shader;
    }

    void modes(const std::function<void(GLenum, osg::StateAttribute::GLModeValue)>& set)
    {
        for (auto n = in_.count(8); n > 0; --n) {
            // Read before the call to set, because the order in which a call's arguments are read
            // is not fixed.
            const auto mode = in_.number<std::uint32_t>();
            set(mode, in_.number<std::uint32_t>());
        }
    }

    // Used for the attributes of no unit and for those of each texture unit; the function passed
    // in says where they go. An entry takes at least 5 bytes, a tag and a value of four.
    void attributes(const std::function<void(osg::StateAttribute*, osg::StateAttribute::OverrideValue)>& set)
    {
        for (auto n = in_.count(5); n > 0; --n) {
            const osg::ref_ptr attribute = objectOf<osg::StateAttribute>("an attribute of a state");
            // Read even when the attribute is null, because the writer gives a value for each
            // entry. Skipping it would put all later fields out of step.
            const auto value = in_.number<std::uint32_t>();
            if (attribute)
                set(attribute.get(), value);
        }
    }

    osg::ref_ptr<osg::Object> stateSet()
    {
        osg::ref_ptr state = new osg::StateSet;
        state->setName(text());
        // Set before the render bin, because the library answers a hint by choosing a bin of its
        // own: the transparent hint picks the depth-sorted bin. The bin read from the product must
        // have the last word.
        state->setRenderingHint(in_.number<std::int32_t>());
        const auto binMode = within<std::uint32_t>(
            in_.number<std::uint32_t>(),
            {osg::StateSet::INHERIT_RENDERBIN_DETAILS, osg::StateSet::USE_RENDERBIN_DETAILS,
             osg::StateSet::OVERRIDE_RENDERBIN_DETAILS, osg::StateSet::PROTECTED_RENDERBIN_DETAILS,
             osg::StateSet::OVERRIDE_PROTECTED_RENDERBIN_DETAILS},
            "render bin mode");
        const auto binNumber = in_.number<std::int32_t>();
        const std::string binName = text();
        if (binMode != osg::StateSet::INHERIT_RENDERBIN_DETAILS) {
            // The library finds a bin by its name, so a name outside these three is replaced by
            // the plain "RenderBin" and the number and mode are kept. When the mode is to inherit,
            // number and name are read and not used.
            static const std::set<std::string> bins{"RenderBin", "DepthSortedBin", "TraversalOrderBin"};
            state->setRenderBinDetails(binNumber, bins.contains(binName) ? binName : "RenderBin",
                                       static_cast<osg::StateSet::RenderBinMode>(binMode));
        }
        modes([&](GLenum mode, auto value) { state->setMode(mode, value); });
        // Keeps the two lists apart: a texture belongs to a unit and is refused here, while the
        // loop over the units refuses what is no texture attribute. The library would otherwise
        // choose a place by itself.
        attributes([&](osg::StateAttribute* attribute, auto value) {
            if (attribute->isTextureAttribute())
                throw Malformed("a texture stands among the attributes of no unit");
            state->setAttribute(attribute, value);
        });
        // A unit takes at least 16 bytes, for the counts of its modes and of its attributes. More
        // units than the writer's limit cannot come from it and are refused before any is read.
        const auto units = in_.count(16);
        if (units > maxUnits)
            throw Malformed("a state of " + std::to_string(units) + " texture units");
        for (unsigned int unit = 0; unit < units; ++unit) {
            modes([&](GLenum mode, auto value) { state->setTextureMode(unit, mode, value); });
            attributes([&](osg::StateAttribute* attribute, auto value) {
                if (!attribute->isTextureAttribute())
                    throw Malformed("an attribute of no texture stands among a unit's");
                state->setTextureAttribute(unit, attribute, value);
            });
        }
        return state;
    }

    WireReader in_;
    const FontSource& fonts_;
    // The finished objects in the order of their numbers. It holds them until the reader is gone,
    // which also keeps the picture behind keeper_ alive when nothing else refers to it.
    std::vector<osg::ref_ptr<osg::Object>> done_;
    int depth_ = 0;
    std::uint64_t pictureBytes_ = 0;
    // Null unless the reader was given a buffer that a picture may take over.
    OwnedBytes* owned_ = nullptr;
    /// The picture whose pixels lie at the start of `owned_`.
    osg::Image* keeper_ = nullptr;
};

} // namespace

// Does the pass of lendProduct() and returns its outcome as one string.
std::string writeProduct(const osg::Object& object, std::set<std::string>& leftOut)
{
    return std::move(lendProduct(object, leftOut).bytes());
}

// Makes one pass over the object with a writer of its own and moves the bytes' holder out of it.
// Arrays and pixels are given to it by pointer, not number by number. A throw leaves no product,
// though leftOut may already have new entries.
WireWriter lendProduct(const osg::Object& object, std::set<std::string>& leftOut)
{
    ProductWriter writer(leftOut);
    writer.object(&object);
    return std::move(writer.out());
}

// For bytes that stay with the caller: they are needed during the call only, as each picture gets
// its own copy of its pixels. A product that is nothing but a null is an error here, so the result
// is never null.
osg::ref_ptr<osg::Object> readProduct(std::string_view bytes, const FontSource& fonts)
{
    ProductReader reader(bytes, fonts);
    osg::ref_ptr object = reader.whole();
    if (!object)
        throw Refused("the file holds no object of the kinds that are taken");
    return object;
}

// Takes the buffer by value, so that a large picture can keep it instead of copying. If no picture
// does, or the read throws, the buffer goes away with the parameter. The reader is declared after
// it and thus destroyed before it.
osg::ref_ptr<osg::Object> readProduct(OwnedBytes bytes, const FontSource& fonts)
{
    ProductReader reader(bytes, fonts);
    osg::ref_ptr object = reader.whole();
    if (!object)
        throw Refused("the file holds no object of the kinds that are taken");
    return object;
}

} // namespace nqi::reading
