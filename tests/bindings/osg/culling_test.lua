local t = require "testing"

local function box(min, max) return osg.BoundingBox(osg.Vec3(min, min, min), osg.Vec3(max, max, max)) end

t.case("a new cull stack answers from empty stacks", function()
  local stack = osg.CullStack()
  local first = stack:getModelViewMatrix()
  first:setName("identity")
  t.equal(stack:getModelViewMatrix():getName(), "identity")
  t.equal(stack:getWindowMatrix():isIdentity(), true)
  t.vector(stack:getReferenceViewPoint(), {0, 0, 0})
  stack:popReferenceViewPoint()
  stack:popReferenceViewPoint()
  stack:popViewport()
  t.vector(stack:getReferenceViewPoint(), {0, 0, 0})
  t.equal(stack:isCulled(box(1, 0)), false)
  stack:pushReferenceViewPoint(osg.Vec3(0.1, 0, 0))
  t.equal(stack:getReferenceViewPoint():x(), 0.10000000149011612)
end)

t.case("queries, pushes and pops refuse a cull stack without the state that they need", function()
  local stack = osg.CullStack()
  for _, call in ipairs {
    {"isCulled", box(0, 1)}, {"isCulled", osg.BoundingSphere(osg.Vec3(), 1)}, {"isCulled", osg.Group()},
    {"pixelSize", osg.Vec3(), 1}, {"clampedPixelSize", osg.BoundingSphere(osg.Vec3(), 1)},
    {"pushCurrentMask"}, {"popCurrentMask"}, {"pushCullingSet"}, {"popCullingSet"},
    {"popProjectionMatrix"}, {"popModelViewMatrix"}, {"getUpLocal"}, {"getLookVectorLocal"},
    {"pushModelViewMatrix", osg.RefMatrix(), osg.Transform.RELATIVE_RF}
  } do
    t.refuses(stack, unpack(call))
  end
  t.refuses(stack, "pushProjectionMatrix", nil)
  stack:pushProjectionMatrix(osg.RefMatrix())
  t.refuses(stack, "pushProjectionMatrix", osg.RefMatrix())
  t.refuses(stack, "pushCullingSet")
  t.refuses(stack, "isCulled", nil)
  t.equal(stack:isCulled(box(0, 1)), false)
  stack:pushCurrentMask()
  stack:popCurrentMask()
  stack:popProjectionMatrix()
  t.refuses(stack, "popCullingSet")
end)

t.case("a cull stack hands back the very viewport on top, nil once it is popped", function()
  local stack, viewport = osg.CullStack(), osg.Viewport(0, 0, 64, 48)
  stack:pushViewport(viewport)
  t.equal(stack:getViewport(), viewport)
  t.equal(stack:getWindowMatrix():isIdentity(), false)
  stack:popViewport()
  t.equal(stack:getViewport(), nil)
  t.refuses(stack, "pushViewport", nil)
  t.equal(stack:getViewport(), nil)
end)

t.case("a copied cull stack keeps only the settings", function()
  local stack = osg.CullStack()
  stack:setCullMask(-1)
  stack:setCullingMode(osg.CullSettings.VIEW_FRUSTUM_CULLING)
  stack:pushProjectionMatrix(osg.RefMatrix())
  local copy = osg.CullStack(stack)
  t.equal(copy:getCullMask(), 4294967295)
  t.equal(copy:getCullingMode(), 7)
  t.refuses(copy, "popProjectionMatrix")
end)

t.case("the bounds visitor refuses to pop an empty matrix stack", function()
  local visitor = osg.ComputeBoundsVisitor()
  t.equal(visitor:getBoundingBox():xMin(), 3.4028234663852886e38)
  t.refuses(visitor, "popMatrix")
end)

t.finish()
