/*
 * Connects the FBX reader and writer to osgDB. Reading gathers the bytes from a file or stream,
 * parses them, builds the tree through readFbxNodeTree, and then finishes the root with its state,
 * animation manager, axis conversion and ambient light. Those finishing steps depend on their
 * order, because the root node may be replaced along the way. Writing runs a WriterNodeVisitor
 * over the graph, encodes the resulting elements as binary or text, and sends them to the stream.
 * Both directions take their settings from the option string and turn standard exceptions into
 * result codes.
 */
#include "plugins/fbx/ReaderWriterFBX.h"

#include "plugins/fbx/FbxSceneReader.h"
#include "plugins/fbx/WriterNodeVisitor.h"

#include <osg/LightModel>
#include <osg/MatrixTransform>
#include <osg/Notify>
#include <osg/PositionAttitudeTransform>
#include <osgAnimation/AnimationUpdateCallback>
#include <osgDB/FileNameUtils>
#include <osgDB/FileUtils>
#include <osgDB/Registry>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <sstream>

namespace pluginfbx {
namespace {

/// The grid vertices that a file's NURBS surfaces and patches may make together, per byte of the file: a few times
/// what exporters write, where each span of a surface holds many bytes. Beyond it surfaces are tessellated more
/// coarsely or left out, so that the memory and time of a read stay in proportion to the file.
constexpr int64_t TESSELLATED_VERTICES_PER_BYTE = 4;

struct ReadFlags {
    bool useFbxRoot = false;
    bool lightmapTextures = false;
    bool tessellatePolygons = false;
    bool zUp = false;
};

// Splits the option string at white space and compares whole tokens, case included. Unknown tokens
// are ignored, repeated ones change nothing, and null options leave every flag off.
ReadFlags readFlags(const osgDB::Options* options)
{
    ReadFlags flags;
    if (!options)
        return flags;
    std::istringstream tokens(options->getOptionString());
    for (std::string token; tokens >> token;) {
        flags.useFbxRoot = flags.useFbxRoot || token == "UseFbxRoot";
        flags.lightmapTextures = flags.lightmapTextures || token == "LightmapTextures";
        flags.tessellatePolygons = flags.tessellatePolygons || token == "TessellatePolygons";
        flags.zUp = flags.zUp || token == "ZUp";
    }
    return flags;
}

/// The scene's axes, numbered as in the file: 0 X, 1 Y, 2 Z.
struct Axes {
    int up = 1, upSign = 1, front = 2, frontSign = 1, coord = 0, coordSign = 1;

    // Y up, Z to the front and X across, all positive: the arrangement that needs no conversion
    // unless ZUp is asked for.
    bool isReference() const
    {
        return up == 1 && upSign == 1 && front == 2 && frontSign == 1 && coord == 0 && coordSign == 1;
    }

    // The sign of the triple product of the across, up and front axes. The reference axes give X ^
    // Y = Z and Z * Z = 1, right-handed; turning the front sign to -1 gives -1, left-handed. If
    // two settings name the same axis the product is 0, which counts as right-handed.
    bool isLeftHanded() const
    {
        osg::Vec3d x, y, z;
        x[coord % 3] = coordSign;
        y[up % 3] = upSign;
        z[front % 3] = frontSign;
        return (x ^ y) * z < 0;
    }
};

// Each axis outside 0 to 2 falls back on its own to the reference value, and a sign is negative
// only when the file's number is below zero. The values must stand in the order in which Axes
// declares its members.
Axes sceneAxes(const fbxfile::Document& document)
{
    const fbxfile::Object& settings = document.globalSettings();
    const auto axis = [&](const char* name, int fallback) {
        const int64_t value = settings.integer(name, fallback);
        return value >= 0 && value <= 2 ? static_cast<int>(value) : fallback;
    };
    const auto sign = [&](const char* name) { return settings.integer(name, 1) < 0 ? -1 : 1; };
    return {axis("UpAxis", 1),     sign("UpAxisSign"),   axis("FrontAxis", 2),
            sign("FrontAxisSign"), axis("CoordAxis", 0), sign("CoordAxisSign")};
}

// OSG multiplies row vectors, so the first three rows are the images of the file's X, Y and Z
// axes, and the last leaves the origin in place.
osg::Matrixd axisConversion(const Axes& axes, bool zUp)
{
    const double s = axes.upSign >= 0 ? -1.0 : 1.0;
    const double h = axes.isLeftHanded() ? -1.0 : 1.0;
    switch (axes.up) {
    case 0:
        return {0, s, 0, 0, -s, 0, 0, 0, 0, 0, h, 0, 0, 0, 0, 1};
    case 1:
        if (zUp)
            return {1, 0, 0, 0, 0, 0, -s * h, 0, 0, s, 0, 0, 0, 0, 0, 1};
        return {1, 0, 0, 0, 0, s, 0, 0, 0, 0, s * h, 0, 0, 0, 0, 1};
    default:
        if (zUp)
            return {1, 0, 0, 0, 0, s, 0, 0, 0, 0, s * h, 0, 0, 0, 0, 1};
        return {1, 0, 0, 0, 0, 0, -s * h, 0, 0, s, 0, 0, 0, 0, 0, 1};
    }
}

/// Puts the scene into the scene graph's axes, keeping the root's state and animation when its children move.
osg::ref_ptr<osg::Node> convertAxes(const osg::ref_ptr<osg::Node>& node, const Axes& axes, const ReadFlags& flags,
                                    bool simpleRoot)
{
    if (!flags.zUp && axes.isReference())
        return node;
    const osg::Matrixd conversion = axisConversion(axes, flags.zUp);
    if (osg::Transform* transform = node->asTransform())
        if (osg::MatrixTransform* matrix = transform->asMatrixTransform()) {
            // Multiplied on the right, the conversion acts after the root's own matrix, which
            // saves a further transform.
            matrix->setMatrix(matrix->getMatrix() * conversion);
            return node;
        }
    osg::ref_ptr converted = new osg::MatrixTransform(conversion);
    // The new transform takes the place of a simple root, so that its children sit directly
    // beneath it. The state set and the update callback, which may be the animation manager, have
    // to move along or they would be lost with the old group.
    if (flags.useFbxRoot && simpleRoot) {
        osg::Group& group = *node->asGroup();
        for (unsigned i = 0; i < group.getNumChildren(); ++i)
            converted->addChild(group.getChild(i));
        converted->setStateSet(group.getStateSet());
        converted->setUpdateCallback(group.getUpdateCallback());
    } else {
        converted->addChild(node.get());
    }
    return converted;
}

/// Links the uniform callbacks that the basic animation manager leaves out.
class UniformLinker : public osg::NodeVisitor {
public:
    explicit UniformLinker(osgAnimation::AnimationManagerBase& manager)
        : NodeVisitor(TRAVERSE_ALL_CHILDREN), manager_(manager)
    {
    }

    void apply(osg::Node& node) override
    {
        link(node.getStateSet());
        traverse(node);
    }

    void apply(osg::Drawable& drawable) override { link(drawable.getStateSet()); }

private:
    void link(osg::StateSet* stateSet)
    {
        if (!stateSet)
            return;
        // A uniform list entry pairs the uniform with its override value, hence uniform.first.
        // Uniforms without an animation callback are passed over, and the rest are offered every
        // animation the manager holds.
        for (auto& [name, uniform] : stateSet->getUniformList())
            if (auto* callback =
                    dynamic_cast<osgAnimation::AnimationUpdateCallbackBase*>(uniform.first->getUpdateCallback()))
                for (const auto& animation : manager_.getAnimationList())
                    callback->link(animation.get());
    }

    osgAnimation::AnimationManagerBase& manager_;
};

/// The rest of a stream that keeps its bytes in a string, without copying them: valid while the stream is, which is
/// then at its end. None for other streams.
std::optional<std::string_view> bytesInPlace(std::istream& stream)
{
    const auto* buffer = dynamic_cast<const std::stringbuf*>(stream.rdbuf());
    if (!buffer || !stream)
        return std::nullopt;
    const std::istream::pos_type start = stream.tellg();
    const std::string_view all = buffer->view();
    if (start == std::istream::pos_type(-1) || static_cast<size_t>(start) > all.size())
        return std::nullopt;
    // Moves to the end, as if the bytes had been read.
    stream.seekg(0, std::ios::end);
    return all.substr(static_cast<size_t>(start));
}

/// Bytes read from a stream, their buffer not set to anything before the read.
struct StreamBytes {
    std::unique_ptr<char[]> data;
    size_t size = 0;

    std::string_view view() const { return {data.get(), size}; }
};

/// The rest of the stream: in one read where the stream tells its length, else as it comes.
StreamBytes readWhole(std::istream& stream)
{
    const std::istream::pos_type start = stream.tellg();
    if (start != std::istream::pos_type(-1)) {
        stream.seekg(0, std::ios::end);
        const std::istream::pos_type end = stream.tellg();
        stream.seekg(start);
        if (stream && end != std::istream::pos_type(-1) && end >= start) {
            StreamBytes bytes{std::make_unique_for_overwrite<char[]>(static_cast<size_t>(end - start)),
                              static_cast<size_t>(end - start)};
            if (stream.read(bytes.data.get(), static_cast<std::streamsize>(bytes.size)))
                return bytes;
        }
        // A failed seek or a short read leaves error flags that would block further reading, so
        // they are cleared and the position restored before the slower path takes the bytes from
        // the start again.
        stream.clear();
        stream.seekg(start);
    }
    std::ostringstream collected;
    collected << stream.rdbuf();
    // Moves the text out of the string stream rather than copying it once more.
    const std::string text = std::move(collected).str();
    StreamBytes bytes{std::make_unique_for_overwrite<char[]>(text.size()), text.size()};
    std::copy(text.begin(), text.end(), bytes.data.get());
    return bytes;
}

/// A file's elements, and the size of the bytes that they were read from.
struct ParsedFile {
    fbxfile::File file;
    size_t size = 0;
};

ParsedFile parse(std::string_view bytes)
{
    return {fbxfile::readFile(bytes), bytes.size()};
}

/// The scene of the file that `parsed` reads. Bytes that the reader copied are freed once they are parsed: the scene
/// is built from the elements alone.
template <typename Parse>
osgDB::ReaderWriter::ReadResult readScene(const Parse& parsed, const std::string& name, const std::string& directory,
                                          const osgDB::Options* options)
{
    using ReadResult = osgDB::ReaderWriter::ReadResult;
    try {
        ParsedFile file = parsed();
        // Takes the elements out of `file`, whose size remains for the vertex budget below.
        fbxfile::Document document(std::move(file.file));
        const ReadFlags flags = readFlags(options);
        // A copy, because the cache hint set next must not reach the caller's options.
        osg::ref_ptr<osgDB::Options> localOptions =
            options ? static_cast<osgDB::Options*>(options->clone(osg::CopyOp())) : new osgDB::Options;
        localOptions->setObjectCacheHint(osgDB::Options::CACHE_IMAGES);

        FbxMaterialConverter materialConverter(directory, localOptions.get(), flags.lightmapTextures);
        std::set<const FbxNode*> skeletonNodes;
        // Has to come before the tree is read, since readFbxNodeTree looks models up in this set
        // to recognise bones.
        collectSkeletonNodes(document.root(), skeletonNodes);
        // The values are matched to the members by position, so a member added to or moved in
        // FbxSceneReader needs the same change here. The last pair is the vertex budget of the
        // whole file and the number of surfaces that draw on it.
        FbxSceneReader reader{document,
                              nullptr,
                              materialConverter,
                              {},
                              {},
                              skeletonNodes,
                              {},
                              localOptions.get(),
                              flags.lightmapTextures,
                              flags.tessellatePolygons,
                              {},
                              {},
                              0,
                              {TESSELLATED_VERTICES_PER_BYTE * static_cast<int64_t>(file.size),
                               fbxfile::tessellatedSurfaceCount(document)}};
        bool isBone = false;
        int lightCount = 0;
        ReadResult result = readFbxNodeTree(reader, document.root(), isBone, lightCount);
        if (!result.success() || !result.getNode())
            return ReadResult::ERROR_IN_READING_FILE;
        // This and the next step wait for the whole tree: materials are converted during the
        // recursion, and a mesh may name bones that are read after it.
        materialConverter.checkInvertedTransparency();
        resolveBindMatrices(reader.boneBindMatrices, reader.nodeMap);

        osg::ref_ptr<osg::Node> node = result.getNode();
        // Asked before the modes below are set, because a root with a filled state set no longer
        // counts as simple.
        const bool simpleRoot = flags.useFbxRoot && isSimpleRootGroup(*node);
        osg::StateSet& stateSet = *node->getOrCreateStateSet();
        // Scale in the transforms would otherwise change the length of normals and with it the
        // lighting.
        stateSet.setMode(GL_RESCALE_NORMAL, osg::StateAttribute::ON);
        stateSet.setMode(GL_NORMALIZE, osg::StateAttribute::ON);
        if (reader.animationManager) {
            // The manager is to be the root's update callback. A root that is itself animated
            // already has one, which would be replaced, so a group goes above it and takes over
            // the state set.
            if (node->getUpdateCallback()) {
                osg::ref_ptr group = new osg::Group;
                group->addChild(node.get());
                group->setStateSet(node->getStateSet());
                node->setStateSet(nullptr);
                node = group;
            }
            reader.animationManager->buildTargetReference();
            node->setUpdateCallback(reader.animationManager.get());
            // Needs the manager's animations, so it runs after the tree has registered them.
            UniformLinker linker(*reader.animationManager);
            node->accept(linker);
        }
        // Comes after the manager is attached, since the conversion may replace the root and then
        // carries the callback over.
        node = convertAxes(node, sceneAxes(document), flags, simpleRoot);

        osg::ref_ptr lightModel = new osg::LightModel;
        lightModel->setName("GlobalSettings");
        const osg::Vec3d ambient = vectorProperty(document.globalSettings(), "AmbientColor");
        // A file without an ambient colour gives black, through the zero fallback of
        // vectorProperty; alpha is 1 in either case.
        lightModel->setAmbientIntensity(osg::Vec4(osg::Vec3(ambient), 1.0f));
        // Set on the converted root, as are the name and the result, for that may be a new node
        // without a state set.
        node->getOrCreateStateSet()->setAttributeAndModes(lightModel.get(), osg::StateAttribute::ON);
        node->setName(name);
        return ReadResult(node.get(), ReadResult::FILE_LOADED);
    } catch (const fbxfile::FormatError& error) {
        OSG_WARN << error.what() << std::endl;
        return ReadResult(error.what());
    } catch (const std::exception&) {
        OSG_WARN << "Exception thrown while importing \"" << name << "\"" << std::endl;
        return ReadResult::ERROR_IN_READING_FILE;
    }
}

} // namespace

// True for a group that adds nothing but its children, so that reader and writer can put them
// directly under the FBX root and back. Transforms qualify only as matrix or position-attitude
// transforms that leave points where they are; other kinds, such as cameras, do not. Callbacks and
// names are not considered.
bool isSimpleRootGroup(const osg::Node& node)
{
    if (!node.asGroup() || node.asGeode())
        return false;
    if (const osg::Transform* transform = node.asTransform()) {
        if (const osg::MatrixTransform* matrix = transform->asMatrixTransform()) {
            if (!matrix->getMatrix().isIdentity())
                return false;
        } else if (const osg::PositionAttitudeTransform* pat = transform->asPositionAttitudeTransform()) {
            if (pat->getPosition() != osg::Vec3d() || pat->getAttitude() != osg::Quat() ||
                pat->getScale() != osg::Vec3d(1, 1, 1) || pat->getPivotPoint() != osg::Vec3d())
                return false;
        } else {
            return false;
        }
    }
    // A state set that exists but holds nothing counts as none, hence the comparison by content
    // with an empty one.
    osg::ref_ptr empty = new osg::StateSet;
    return !node.getStateSet() || node.getStateSet()->compare(*empty, true) == 0;
}

// These calls list the extension and the help texts; the options themselves are interpreted in
// readFlags and writeFlags.
ReaderWriterFBX::ReaderWriterFBX()
{
    supportsExtension("fbx", "FBX format");
    supportsOption("Embedded", "(Write option) Embed textures in FBX file");
    supportsOption("UseFbxRoot", "(Read/write option) If the source OSG root node is a simple group with no stateset, "
                                 "the writer will put its children directly under the FBX root, and vice-versa for "
                                 "reading");
    supportsOption("LightmapTextures", "(Read option) Interpret texture maps as overriding the lighting. 3D Studio Max "
                                       "may export files that should be interpreted in this way.");
    supportsOption("TessellatePolygons", "(Read option) Tessellate mesh polygons. If the model contains concave "
                                         "polygons this may be necessary, however tessellating can be very slow and "
                                         "may erroneously produce triangle shards.");
}

osgDB::ReaderWriter::ReadResult ReaderWriterFBX::readNode(const std::string& fileName,
                                                          const osgDB::Options* options) const
{
    if (!acceptsExtension(osgDB::getLowerCaseFileExtension(fileName)))
        return ReadResult::FILE_NOT_HANDLED;
    const std::string path = osgDB::findDataFile(fileName, options, osgDB::CASE_SENSITIVE);
    if (path.empty())
        return ReadResult::FILE_NOT_FOUND;
    // Binary mode keeps line end translation from altering the bytes on platforms that have it.
    std::ifstream stream(path, std::ios::binary);
    if (!stream)
        return ReadResult::FILE_NOT_FOUND;
    // The bytes are a temporary that lives until parse returns and is freed before the scene is
    // built. The root gets the name as asked for, while the directory comes from the path actually
    // found.
    return readScene([&] { return parse(readWhole(stream).view()); }, fileName, osgDB::getFilePath(path), options);
}

osgDB::ReaderWriter::ReadResult ReaderWriterFBX::readNode(std::istream& stream, const osgDB::Options* options) const
{
    // A stream has no location, so the first database path, if there is one, stands in as the
    // directory for the material converter.
    const std::string directory =
        options && !options->getDatabasePathList().empty() ? options->getDatabasePathList().front() : std::string();
    // The view points into the stream's own buffer, which the caller keeps alive during this call.
    if (const std::optional<std::string_view> bytes = bytesInPlace(stream))
        return readScene([&] { return parse(*bytes); }, std::string(), directory, options);
    return readScene([&] { return parse(readWhole(stream).view()); }, std::string(), directory, options);
}

namespace {

struct WriteFlags {
    WriteSettings settings;
    bool useFbxRoot = false;
    bool text = false;
};

// Tokens are matched whole, as in readFlags. Null options keep the defaults.
WriteFlags writeFlags(const osgDB::Options* options)
{
    WriteFlags flags;
    if (!options)
        return flags;
    std::istringstream stream(options->getOptionString());
    std::vector<std::string> tokens{std::istream_iterator<std::string>(stream), std::istream_iterator<std::string>()};
    for (size_t i = 0; i < tokens.size(); ++i) {
        const std::string& token = tokens[i];
        if (token == "Embedded")
            flags.settings.embedTextures = true;
        else if (token == "UseFbxRoot")
            flags.useFbxRoot = true;
        else if (token == "FBX-ASCII")
            flags.text = true;
        else if (token == "FBX-ExportVersion" && i + 1 < tokens.size()) {
            // Takes the following token as the version, whatever it is, so an option name placed
            // there is not read as an option. Without a following token the option is ignored, and
            // an unknown version warns and keeps the default.
            const std::string& wanted = tokens[++i];
            const auto& versions = exportVersions();
            const auto found = std::find_if(versions.begin(), versions.end(),
                                            [&](const auto& version) { return version.first == wanted; });
            if (found != versions.end()) {
                flags.settings.version = found->second;
            } else {
                std::ostream& warning = osg::notify(osg::WARN);
                warning << "Can't set FBX export version to '" << wanted
                        << "'. Using default. Available export versions are:";
                for (const auto& version : versions)
                    warning << " " << version.first;
                warning << std::endl;
            }
        }
    }
    // The plugin data is a pointer to a float owned by the caller, in metres per unit. The scale
    // factor counts centimetres: 1 becomes 100 and 0.01 becomes 1.
    if (const auto* meters = static_cast<const float*>(options->getPluginData("FBX-AssetUnitMeter")))
        flags.settings.unitScaleFactor = *meters * 100.0f;
    return flags;
}

} // namespace

osgDB::ReaderWriter::WriteResult ReaderWriterFBX::writeNode(const osg::Node& node, const std::string& fileName,
                                                            const osgDB::Options* options) const
{
    if (!acceptsExtension(osgDB::getLowerCaseFileExtension(fileName)))
        return WriteResult::FILE_NOT_HANDLED;
    // A directory that cannot be made only gives a notice; whether the file opens decides below.
    if (!osgDB::getFilePath(fileName).empty() && !osgDB::makeDirectoryForFile(fileName))
        OSG_NOTICE << "Can't create directory for file '" << fileName << "'. FBX SDK may fail creating the file."
                   << std::endl;
    // readNode names the root after its file, so a scene read earlier leads back to the directory
    // of its source. An unnamed node falls back to the target's directory.
    const std::string source = osgDB::getFilePath(node.getName().empty() ? fileName : node.getName());
    std::ofstream stream(fileName, std::ios::binary);
    if (!stream)
        return WriteResult("Cannot open " + fileName);
    // Cloned so that the added search path does not remain in the caller's options.
    osg::ref_ptr<osgDB::Options> local =
        options ? static_cast<osgDB::Options*>(options->clone(osg::CopyOp())) : new osgDB::Options;
    local->getDatabasePathList().push_front(osgDB::getFilePath(fileName));
    const std::string directory = osgDB::getFilePath(fileName);
    // A bare file name has no directory part and means the current one. The stream overload passes
    // an empty string instead, as its output has no place on disk.
    return writeScene(node, stream, source, directory.empty() ? std::string(".") : directory, local.get());
}

osgDB::ReaderWriter::WriteResult ReaderWriterFBX::writeNode(const osg::Node& node, std::ostream& stream,
                                                            const osgDB::Options* options) const
{
    return writeScene(node, stream, osgDB::getFilePath(node.getName()), std::string(), options);
}

// Shared end of both writeNode overloads. Options may be null, which writeFlags takes as the
// defaults.
osgDB::ReaderWriter::WriteResult ReaderWriterFBX::writeScene(const osg::Node& node, std::ostream& stream,
                                                             const std::string& sourceDirectory,
                                                             const std::string& destinationDirectory,
                                                             const osgDB::Options* options) const
{
    try {
        const WriteFlags flags = writeFlags(options);
        WriterNodeVisitor writer(flags.settings, options, sourceDirectory, destinationDirectory);
        // Visitors need a node that is not const.
        osg::Node& root = const_cast<osg::Node&>(node);
        // The counterpart of UseFbxRoot when reading: the children are visited in place of the
        // group, which itself does not reach the writer.
        if (flags.useFbxRoot && isSimpleRootGroup(node)) {
            osg::Group& group = *root.asGroup();
            for (unsigned i = 0; i < group.getNumChildren(); ++i)
                group.getChild(i)->accept(writer);
        } else {
            root.accept(writer);
        }
        // Fetched after the visits, when the visitor has seen the whole scene.
        const fbxfile::File file = writer.file();
        // The output is encoded completely in memory first, so an exception up to this point
        // leaves nothing written to the stream.
        const std::string bytes = flags.text ? fbxfile::writeText(file) : fbxfile::writeBinary(file);
        if (!stream.write(bytes.data(), static_cast<std::streamsize>(bytes.size())))
            return WriteResult("Cannot write the FBX file");
        return WriteResult::FILE_SAVED;
    } catch (const std::exception& error) {
        OSG_FATAL << error.what() << std::endl;
        return WriteResult(error.what());
    }
}

// Creates a static object that adds the reader and writer to the osgDB registry when the plugin
// library is loaded.
REGISTER_OSGPLUGIN(fbx, ReaderWriterFBX)

} // namespace pluginfbx
