#include "scene/shaders/StatsHandler.h"

#include "scene/shaders/UniformSetVisitor.h"

#include <osg/Material>
#include <osgDB/FileUtils>

namespace NQosgViewer {
namespace {

constexpr char fontFile[] = "OpenSans-Regular.ttf";

/// Where Debian installs the font; the library's file search does not look there.
constexpr char systemFontFolder[] = "/usr/share/fonts/truetype/open-sans";

constexpr float opacity = 0.85f;

/// Empty, which stands for the library's default font, when the file is nowhere.
std::string findFont()
{
    const std::string deployed = osgDB::findDataFile(fontFile);
    return deployed.empty() ? osgDB::findFileInDirectory(fontFile, systemFontFolder) : deployed;
}

} // namespace

StatsHandler::StatsHandler(osgViewer::Viewer* viewer)
{
    _statsWidth = 1920;
    _statsHeight = 1080;
    _startBlocks = 220;
    _characterSize = 25;
    _font = findFont();
    setUpHUDCamera(viewer);
    setUpScene(viewer);

    const osg::ref_ptr material = new osg::Material;
    material->setDiffuse(osg::Material::FRONT_AND_BACK, {1, 1, 1, opacity});
    // The composed programs add the ambient colour even without lighting, which would wash the panels out.
    material->setAmbient(osg::Material::FRONT_AND_BACK, {0, 0, 0, 0});
    _camera->getOrCreateStateSet()->setAttributeAndModes(material);

    NQosgUtil::UniformSetVisitor visitor(false);
    _camera->accept(visitor);
}

} // namespace NQosgViewer
