// Scripts' drawables drawn by a real viewer: what a script got wrong is skipped, and what it got right is drawn.

#include "bindings/SceneNamespaces.h"
#include "bindings/osg/Conversions.h"
#include "lua/LibraryIndex.h"
#include "lua/VM.h"
#include "support/ColorMatchers.h"
#include "support/OffscreenViewer.h"

#include <gmock/gmock.h>

#include <sstream>

namespace {

/// Runs the script with the group as the global "scene", in which it puts what it makes.
osg::ref_ptr<osg::Group> buildByScript(const std::string& script)
{
    auto index = std::make_shared<nqlua::LibraryIndex>();
    nqlua::registerSceneNamespaces(*index);
    const auto vm = nqlua::makeVM();
    vm->addLibrary(index);
    osg::ref_ptr scene = new osg::Group;
    vm->setGlobal("scene", scene.get());
    std::istringstream source(script);
    vm->runChunk(source, "=script");
    return scene;
}

constexpr const char* triangles = R"(
    local vertices, colors = osg.Vec3Array(0), osg.Vec4Array(1)
    vertices:push_back(osg.Vec3(-1, -1, 0))
    vertices:push_back(osg.Vec3(1, -1, 0))
    vertices:push_back(osg.Vec3(0, 1, 0))
    colors:set(0, osg.Vec4(1, 1, 1, 1))
    local geometry = osg.Geometry()
    geometry:setVertexArray(vertices)
    geometry:setColorArray(colors)
    geometry:addPrimitiveSet(osg.DrawArrays(osg.PrimitiveSet.TRIANGLES, 0, 3))
    geometry:addPrimitiveSet(osg.DrawArrays(osg.PrimitiveSet.TRIANGLES, 1, 3000000))
    local geode = osg.Geode()
    geode:addDrawable(geometry)
    geode:addDrawable(osg.DrawPixels())
    scene:addChild(geode)
)";

TEST(ScriptDrawing, DrawsTheRangesThatFitAndSkipsTheOthers)
{
    for (const auto pipeline : {test::Pipeline::glsl150, test::Pipeline::glsl110}) {
        SCOPED_TRACE(static_cast<int>(pipeline));
        test::OffscreenViewer viewer(pipeline);
        viewer.scene().addChild(buildByScript(triangles));
        const test::Picture picture = viewer.draw();
        EXPECT_THAT(picture.centre(), test::IsColor(1, 1, 1));
        EXPECT_THAT(picture.at(1, picture.height() - 2), test::IsColor(0, 0, 0, 0));
    }
}

} // namespace
