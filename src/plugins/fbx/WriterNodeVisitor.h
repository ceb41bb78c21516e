#pragma once

#include "plugins/fbx/format/Format.h"

#include <osg/Geometry>
#include <osg/Material>
#include <osg/NodeVisitor>
#include <osg/Texture>
#include <osgDB/ExternalFileWriter>
#include <osgDB/Options>

#include <map>
#include <memory>

namespace pluginfbx {

/// How a scene is written.
struct WriteSettings {
    bool embedTextures = false;
    int version = fbxfile::DEFAULT_VERSION;
    double unitScaleFactor = 1.0; ///< Centimetres per scene unit.
};

/// Walks a scene graph and builds the FBX scene of it: a model per group, transform, geode and loose drawable,
/// a mesh of triangles per geode with its normals, first UV set and a material per state set, and the texture of
/// unit 0 of each material. Textures are copied beside the file, or embedded.
class WriterNodeVisitor : public osg::NodeVisitor {
public:
    /// `destinationDirectory` empty means that textures are embedded.
    WriterNodeVisitor(const WriteSettings& settings, const osgDB::Options* options, const std::string& sourceDirectory,
                      const std::string& destinationDirectory);
    ~WriterNodeVisitor() override;

    using NodeVisitor::apply;
    void apply(osg::Group& group) override;
    void apply(osg::Transform& transform) override;
    void apply(osg::Geode& geode) override;
    void apply(osg::Drawable& drawable) override;

    /// The file of everything visited so far.
    fbxfile::File file() const;

private:
    struct Material;
    struct Triangle;

    int64_t addModel(const std::string& name, const osg::Matrixd& matrix);
    void leaveModel(int64_t previous);
    void traverseWithState(osg::Node& node);
    void enterStateSet(const osg::StateSet* stateSet);
    void leaveStateSet(const osg::StateSet* stateSet);
    void collectTriangles(const osg::Geometry& geometry, unsigned drawableNumber, std::vector<Triangle>& triangles,
                          bool& texcoords);
    const Material* materialFor(const osg::StateSet& stateSet);
    int64_t textureFor(const osg::Texture& texture);
    void buildMesh(const std::string& name, const std::vector<const osg::Geometry*>& geometries);

    WriteSettings settings_;
    osg::ref_ptr<const osgDB::Options> options_;
    std::unique_ptr<osgDB::ExternalFileWriter> externalFiles_;
    std::vector<osg::ref_ptr<osg::StateSet>> stateStack_;
    osg::ref_ptr<osg::StateSet> currentState_;
    int64_t currentModel_ = 0;
    int64_t nextId_ = 1000;
    std::vector<fbxfile::Element> objects_;
    std::vector<fbxfile::Element> connections_;
    std::map<std::pair<const osg::Material*, const osg::Texture*>, std::unique_ptr<Material>> materials_;
    std::map<const osg::Image*, int64_t> textures_;
};

/// The versions that can be asked for by name, as "FBX201400", and the file version of each.
const std::vector<std::pair<std::string, int>>& exportVersions();

} // namespace pluginfbx
