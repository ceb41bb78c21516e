-- "NQosgUtil": searches of a scene graph, groups put above nodes, and the conversion for the composed programs.
local t = require "testing"

local function named(node, name)
  node:setName(name)
  return node
end

--- Nodes are told apart by name, as a node looks unlike itself through two of its Lua types.
local function nameOf(node) return node and node:getName() end

local function group(name, ...)
  local g = named(osg.Group(), name)
  for _, child in ipairs { ... } do g:addChild(child) end
  return g
end

t.case("a search by name goes depth first and takes the first match", function()
  local early, late = group("twin", group("mark")), group("twin")
  local root = group("root", group("left", early), late)
  t.equal(NQosgUtil.findNamedNode("twin", root):asGroup():getNumChildren(), 1)
  t.equal(NQosgUtil.findNamedNodeInCycledGraph("twin", root):asGroup():getNumChildren(), 1)
  t.equal(nameOf(NQosgUtil.findNamedNode("root", root)), "root")
  t.equal(NQosgUtil.findNamedNode("absent", root), nil)
  t.equal(NQosgUtil.findNamedNode("twin", nil), nil)
end)

t.case("a search by class passes over a node of another class, and goes on below it", function()
  local root = group("root", group("x", named(osg.MatrixTransform(), "x")))
  t.equal(NQosgUtil.findNamedClassNode("x", root, "MatrixTransform"):className(), "MatrixTransform")
  t.equal(NQosgUtil.findNamedClassNode("x", root, ""):className(), "Group")
  t.equal(NQosgUtil.findNamedClassNode("x", root, "Group"):className(), "Group")
end)

t.case("findSameNode and findTargetNode", function()
  local target = named(osg.MatrixTransform(), "cube.Target")
  local root = group("root", group("inner", target), group("plain.Target"))
  t.equal(nameOf(NQosgUtil.findSameNode(target, root)), "cube.Target")
  t.equal(NQosgUtil.findSameNode(root, target), nil)
  t.equal(nameOf(NQosgUtil.findTargetNode("cube", root)), "cube.Target")
  t.equal(NQosgUtil.findTargetNode("plain", root), nil)
end)

t.case("findModelViewMatrix inverts the camera node's placement", function()
  local camera = named(osg.PositionAttitudeTransform(), "camera")
  camera:setPosition(osg.Vec3(1, 2, 3))
  local root = group("root", camera, group("flat"))
  local matrix = NQosgUtil.findModelViewMatrix("camera", root)
  t.vector(matrix:getTrans(), { -1, -2, -3 })
  t.raises('error: NQosgUtil/findModelViewMatrix: can\'t find node with name"lens"', NQosgUtil.findModelViewMatrix,
           "lens", root)
  t.raises("camera node isn't PositionAttitudeTransform", NQosgUtil.findModelViewMatrix, "flat", root)
end)

t.case("findNearestCommonParent looks above the children of a new group", function()
  local b, c = group("b"), group("c")
  local a = group("a", b, c)
  local scene = group("scene", a)
  t.equal(nameOf(NQosgUtil.findNearestCommonParent(group("holder", b, c), nil)), "a")
  t.equal(NQosgUtil.findNearestCommonParent(group("holder", b), nil), nil)
  t.equal(NQosgUtil.findNearestCommonParent(nil, scene), nil)
end)

t.case("insertNode puts the group between a node and its parent", function()
  local node = group("node")
  local parent = group("parent", group("before"), node)
  local inserted = group("inserted", group("first"))
  NQosgUtil.insertNode(inserted, node)
  t.equal(nameOf(parent:getChild(1)), "inserted")
  t.equal(nameOf(inserted:getChild(1)), "node")
  t.equal(node:getNumParents(), 1)
  t.equal(nameOf(node:getParent(0)), "inserted")

  local orphan, holder = group("orphan"), group("holder")
  NQosgUtil.insertNode(holder, orphan)
  t.equal(nameOf(holder:getChild(0)), "orphan")
  t.equal(holder:getNumParents(), 0)

  local only, onlyParent, other = group("only"), group("onlyParent"), group("other")
  onlyParent:addChild(only)
  NQosgUtil.insertNodeIndex(other, only, 1)
  t.equal(nameOf(onlyParent:getChild(0)), "only")
  t.equal(nameOf(other:getChild(0)), "only")
end)

t.case("insertNode refuses nil and any group that would end up inside itself", function()
  local node = group("node")
  local parent = group("parent", node)
  t.raises("precondition failed", NQosgUtil.insertNode, nil, node)
  t.raises("precondition failed", NQosgUtil.insertNode, group("g"), nil)
  t.raises("precondition failed", NQosgUtil.insertNode, parent, node)
  local below = group("below")
  node:addChild(below)
  t.raises("precondition failed", NQosgUtil.insertNode, below, node)
  t.equal(nameOf(parent:getChild(0)), "node")
  t.equal(below:getNumChildren(), 0)
end)

t.case("a uniform set visitor serves one conversion of one graph", function()
  local root = group("root", osg.Geode())
  local visitor = NQosgUtil.UniformSetVisitor()
  t.equal(t.typeOf(visitor), "NQosgUtil.UniformSetVisitor")
  root:accept(visitor)
  t.raises("error: Uniform Set Visitor: reuse is not allowed!", root.accept, root, visitor)
  root:accept(NQosgUtil.UniformSetVisitor(true))
  t.raises("Invalid arguments", NQosgUtil.UniformSetVisitor, "yes")
  visitor:setTraversalMask(1)
  t.equal(visitor:getTraversalMask(), 1)
end)

t.case("image rotations are values of their own kind", function()
  local action = NQosgUtil.ImageRotateAction
  t.equal(t.typeOf(action.CLOCKWISE_90), "NQosgUtil.ImageRotateAction")
  t.equal(action.CLOCKWISE_180 == action.CLOCKWISE_180, true)
  t.equal(action.CLOCKWISE_90 == action.COUNTER_CLOCKWISE_90, false)
end)

t.case("an image turns by a quarter into a copy or in place", function()
  local action = NQosgUtil.ImageRotateAction
  local image = osg.Image()
  image:allocateImage(3, 2, 1, GLenum.GL_RGBA, GLenum.GL_UNSIGNED_BYTE)
  local corner = osg.Vec4(1, 0, 0, 1)
  for s = 0, 2 do for t0 = 0, 1 do image:setColor(osg.Vec4(0, 0, 0, 1), s, t0, 0) end end
  image:setColor(corner, 2, 0, 0)
  local turned = NQosgUtil.rotateImage(image, action.CLOCKWISE_90)
  t.equal(turned:width(), 2)
  t.equal(turned:height(), 3)
  t.equal(turned:getColor(0, 0, 0):x(), 1)
  t.equal(image:width(), 3)
  NQosgUtil.rotateImageInPlace(image, action.COUNTER_CLOCKWISE_90)
  t.equal(image:width(), 2)
  t.equal(image:getColor(1, 2, 0):x(), 1)
  t.equal(NQosgUtil.rotateImage(osg.Image(), action.CLOCKWISE_180):width(), 0)
  t.raises("precondition failed", NQosgUtil.rotateImage, nil, action.CLOCKWISE_90)
  t.raises("precondition failed", NQosgUtil.rotateImageInPlace, nil, action.CLOCKWISE_90)
end)

t.finish()
