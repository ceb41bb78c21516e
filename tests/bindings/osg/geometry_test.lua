local t = require "testing"

local floatMax = 3.4028234663852886e38

local function vectorOf(count, value)
  local components = {}
  for i = 1, count do components[i] = value end
  return components
end

local function triangle()
  local vertices = osg.Vec3Array(0)
  vertices:push_back(osg.Vec3(0, 0, 0))
  vertices:push_back(osg.Vec3(1, 0, 0))
  vertices:push_back(osg.Vec3(0, 2, 0))
  local geometry = osg.Geometry()
  geometry:setVertexArray(vertices)
  return geometry, vertices
end

t.case("arrays store single precision, count from 0 and hand out copies", function()
  for _, case in ipairs {
    {osg.Vec2Array, osg.Vec2, {0.1, 2}},
    {osg.Vec3Array, osg.Vec3, {0.1, 2, 3}},
    {osg.Vec4Array, osg.Vec4, {0.1, 2, 3, 4}},
  } do
    local Array, Vector, components = case[1], case[2], case[3]
    local a = Array(2)
    t.vector(a:at(1), vectorOf(#components, 0), 0)
    a:set(1, Vector(unpack(components)))
    t.equal(a:at(1):x(), 0.10000000149011612)
    a:at(1):x(5)
    t.equal(a:at(1):x(), 0.10000000149011612)
    t.refuses(a, "at", 2)
    t.refuses(a, "set", -1, Vector())
    a:resize(5)
    t.equal(a:getNumElements(), 5)
    t.equal(a:at(1):y(), 2)
    t.equal(a:getTotalDataSize(), 5 * 4 * #components)
    a:clear()
    t.equal(a:getNumElements(), 0)
  end
end)

t.case("arrays refuse sizes that the memory cannot hold, and keep their elements", function()
  local a = osg.Vec4Array(1)
  t.refuses(a, "resize", -1)
  t.equal(a:getNumElements(), 1)
  t.raises("precondition failed: ", osg.Vec3Array, -1)
  t.raises("Too many arguments", osg.Vec3Array, 2, 3)
end)

t.case("draw arrays take a mode alone or with their range", function()
  local empty, three = osg.DrawArrays(osg.PrimitiveSet.TRIANGLES), osg.DrawArrays(4, 0, 3)
  t.equal(empty:getMode(), 4)
  t.equal(three:getType(), osg.PrimitiveSet.DrawArraysPrimitiveType)
  t.raises("Possible overloads:", osg.DrawArrays, 4, 0)
  three:setMode(-1)
  t.equal(three:getMode(), 4294967295)
end)

t.case("a geometry keeps its lists of arrays and primitive sets", function()
  local g = osg.Geometry()
  t.equal(g:getVertexArray(), nil)
  t.equal(g:getTexCoordArray(7), nil)
  t.equal(g:getVertexAttribNormalize(3), false)
  local coordinates = osg.Vec2Array(3)
  coordinates:setName("coordinates")
  g:setTexCoordArray(3, coordinates)
  t.equal(g:getTexCoordArray(2), nil)
  t.equal(g:getTexCoordArray(3):getName(), "coordinates")
  t.equal(t.typeOf(g:getTexCoordArray(3)), "osg.Array")
  t.refuses(g, "setTexCoordArray", -1, coordinates)
  t.refuses(g, "setVertexAttribArray", 256, coordinates)

  local p, q = osg.DrawArrays(4, 0, 3), osg.DrawArrays(1, 0, 2)
  t.equal(g:getPrimitiveSetIndex(p), 0)
  t.equal(g:insertPrimitiveSet(0, p), true)
  t.equal(g:insertPrimitiveSet(5, q), false)
  t.equal(g:addPrimitiveSet(q), true)
  t.equal(g:addPrimitiveSet(nil), false)
  t.equal(g:getPrimitiveSetIndex(q), 1)
  t.equal(g:removePrimitiveSet(0, 0), false)
  t.equal(g:removePrimitiveSet(1, -1), true)
  t.equal(g:getNumPrimitiveSets(), 1)
  t.equal(g:removePrimitiveSet(0, 4294967295), true)
  t.equal(g:getNumPrimitiveSets(), 0)
end)

t.case("a geode hands out its drawables as drawables, which know their geometry", function()
  local geode, g = osg.Geode(), triangle()
  t.refuses(g, "getParent", 0)
  t.equal(geode:addDrawable(g), true)
  t.equal(t.typeOf(geode:getDrawable(0)), "osg.Drawable")
  t.equal(t.typeOf(geode:getDrawable(0):asGeometry()), "osg.Geometry")
  geode:setName("geode")
  t.equal(t.typeOf(g:getParent(0)), "osg.Node")
  t.equal(g:getParent(0):getName(), "geode")
  t.equal(geode:removeDrawable(g), true)
  t.equal(geode:removeDrawable(g), false)
  t.raises("1. osg.Geometry() -> void", osg.Geometry, 1)
end)

t.case("the names that nodes and drawables share run the drawable's own wrappers", function()
  local geometry, pixels, state = osg.Geometry(), osg.DrawPixels(), osg.StateSet()
  local calls = {
    {"getBound"}, {"getNumParents"}, {"getParent", 0}, {"getStateSet"}, {"getOrCreateStateSet"},
    {"setStateSet", state}, {"removeStateSet"},
  }
  for _, call in ipairs(calls) do
    local name = call[1]
    for _, drawable in ipairs {geometry, pixels, geometry:asGeometry()} do
      t.raises("invalid self: expected osg.Drawable, got osg.Group", drawable[name], osg.Group(), unpack(call, 2))
      t.raises("Too many arguments to `osg.Drawable:" .. name .. "'", drawable[name], drawable, 1, 2)
    end
  end
  t.equal(geometry:getNumParents(), 0)
  geometry:setStateSet(state)
  t.equal(geometry:getStateSet(), state)
  geometry:removeStateSet()
  t.equal(geometry:getStateSet(), nil)
  t.equal(t.typeOf(pixels:getOrCreateStateSet()), "osg.StateSet")
end)

t.case("bounds come from the vertices that the primitive sets reach", function()
  local g = triangle()
  t.equal(g:getBoundingBox():valid(), false)
  g:addPrimitiveSet(osg.DrawArrays(osg.PrimitiveSet.TRIANGLES, 0, 3))
  g:dirtyBound()
  local box = g:getBoundingBox()
  t.vector(box:max(), {1, 2, 0})
  t.near(g:getBound():radius(), math.sqrt(5) / 2, 1e-6)

  local beyond = triangle()
  beyond:addPrimitiveSet(osg.DrawArrays(osg.PrimitiveSet.TRIANGLES, 1, 3))
  t.equal(beyond:getBoundingBox():valid(), false)
end)

t.case("the initial bound is an empty box in both precisions", function()
  local g = osg.Geometry()
  t.equal(g:getInitialBound():xMin(), floatMax)
  t.equal(g:getInitialBound():zMax(), -floatMax)
  g:setInitialBound(osg.BoundingBox(osg.Vec3(0.1, 0, 0), osg.Vec3(1, 1, 1)))
  t.equal(g:getInitialBound():xMin(), 0.10000000149011612)
  g:setInitialBound(osg.BoundingBox())
  t.equal(g:getInitialBound():valid(), false)
end)

t.case("pixels without an image have an empty bound", function()
  local pixels = osg.DrawPixels()
  pixels:setPosition(osg.Vec3(0.1, 0, 0))
  t.equal(pixels:getPosition():x(), 0.10000000149011612)
  t.equal(pixels:getBoundingBox():valid(), false)
  t.equal(pixels:getBound():radius(), -1)
  pixels:setUseSubImage(true)
  pixels:setSubImageDimensions(0, 0, 4, 4)
  t.equal(pixels:computeBoundingBox():valid(), false)
end)

t.case("pixels hold the image they are given, or none", function()
  local pixels, image = osg.DrawPixels(), osg.Image()
  t.equal(pixels:getImage(), nil)
  pixels:setImage(image)
  t.equal(pixels:getImage(), image)
  pixels:setImage(nil)
  t.equal(pixels:getImage(), nil)
end)

t.case("arrays and primitive sets are buffer data, but not each other", function()
  local array, set = osg.Vec3Array(0), osg.DrawArrays(osg.PrimitiveSet.POINTS)
  t.equal(t.typeOf(cast(array, osg.BufferData)), "osg.BufferData")
  t.equal(cast(cast(set, osg.BufferData), osg.PrimitiveSet), cast(set, osg.PrimitiveSet))
  t.equal(cast(cast(array, osg.BufferData), osg.Array), cast(array, osg.Array))
  t.raises("Possible overloads:", osg.Geometry().addPrimitiveSet, osg.Geometry(), array)
end)

t.finish()
