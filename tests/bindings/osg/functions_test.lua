local t = require "testing"

local corner, w, h = osg.Vec3(0, 0, 0), osg.Vec3(1, 0, 0), osg.Vec3(0, 1, 0)

t.case("versions are fixed numbers", function()
  t.equal(table.concat({osg.version()}, " "), "1 2")
  t.equal(table.concat({osg.nativeVersion()}, " "), "3 4 0")
  t.raises("osg.version() -> std.string", osg.version, 1)
end)

t.case("textured quads span their corner and edges", function()
  local geode = osg.createTexturedQuad(corner, w, h)
  t.equal(t.typeOf(geode), "osg.Geode")
  t.equal(geode:getNumDrawables(), 1)
  local box = geode:getDrawable(0):getBoundingBox()
  t.vector(box:max(), {1, 1, 0})
  t.equal(geode:getDrawable(0):asGeometry():getTexCoordArray(0):getNumElements(), 4)
  local geometry = osg.createTexturedQuadGeometry(corner, w, h, 0.1, 0, 2, 2)
  t.equal(t.typeOf(geometry), "osg.Geometry")
  t.equal(geometry:getVertexArray():getNumElements(), 4)
  t.raises("Possible overloads:", osg.createTexturedQuadGeometry, corner, w, h, 0, 0, 1)
  t.raises("Too many arguments", osg.createTexturedQuad, corner, w, h, 1)
end)

t.finish()
