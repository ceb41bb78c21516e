local t = require "testing"

local function named(Type, name)
  local node = Type()
  node:setName(name)
  return node
end

local function valuesOf(switch, count)
  local values = {}
  for i = 0, count - 1 do values[#values + 1] = tostring(switch:getValue(i)) end
  return table.concat(values, " ")
end

t.case("a switch keeps one value per child and the default for new ones", function()
  local s = osg.Switch()
  t.equal(s:getValue(0), false)
  t.raises("Possible overloads:", s.addChild, s, osg.Group())
  t.equal(s:addChild(nil, true), false)
  local a, b, c = named(osg.Group, "a"), named(osg.Group, "b"), named(osg.Group, "c")
  t.equal(s:addChild(a, false), true)
  t.equal(s:getChildValue(a), false)
  s:setAllChildrenOff()
  s:insertChild(0, b)
  s:insertChild(100, c, true)
  t.equal(valuesOf(s, 3), "false false true")
  t.equal(s:getChild(2):getName(), "c")
  t.equal(s:setSingleChildOn(1), true)
  t.equal(valuesOf(s, 3), "false true false")
  t.equal(s:getChildValue(osg.Group()), false)
end)

t.case("a switch's values stay with their children when the value list is the longer", function()
  local s = osg.Switch()
  s:addChild(osg.Group(), true)
  s:addChild(osg.Group(), true)
  s:setValue(5, true)
  t.equal(valuesOf(s, 6), "true true true true true true")
  local late = osg.Group()
  s:setAllChildrenOff()
  s:insertChild(100, late, true)
  t.equal(s:getChildValue(late), true)
  s:addChild(osg.Group(), true)
  t.equal(s:getValue(3), true)
  t.refuses(s, "setValue", -1, true)
  t.refuses(s, "setSingleChildOn", -1)
end)

t.case("switch removal cuts a count that wraps at the end of the list", function()
  local s = osg.Switch()
  for _, value in ipairs {true, false, true} do s:addChild(osg.Group(), value) end
  t.equal(s:removeChildren(5, 1), false)
  t.equal(s:removeChildren(2, -1), true)
  t.equal(s:getNumChildren(), 2)
  t.equal(s:removeChildren(1, 10), true)
  t.equal(valuesOf(s, 1), "true")
end)

t.case("a group refuses to contain itself", function()
  local s = osg.Switch()
  t.refuses(s, "addChild", s, true)
  t.refuses(s, "insertChild", 0, s)
  local lod = osg.LOD()
  t.refuses(lod, "addChild", lod, 0, 1)
end)

t.case("LOD ranges are single precision and read only for children that have them", function()
  local lod = osg.LOD()
  t.equal(lod:addChild(osg.Group(), 10, 100), nil)
  t.equal(lod:getMinRange(0), 10)
  t.equal(lod:getMaxRange(0), 100)
  lod:setRange(0, 0.1, 50)
  t.equal(lod:getMinRange(0), 0.10000000149011612)
  lod:setRange(5, 10, 20)
  t.raises("precondition failed: childNo is 5, not below self:getNumChildren(), which is 1", lod.getMaxRange, lod, 5)
  t.refuses(lod, "getMinRange", 1)
  t.refuses(lod, "setRange", -1, 0, 1)
  lod:insertChild(0, osg.Group())
  t.equal(lod:getNumChildren(), 2)
  local short = osg.LOD()
  short:insertChild(0, osg.Group())
  t.refuses(short, "getMinRange", 0)
end)

t.case("setting a LOD's centre makes it user-defined", function()
  local lod = osg.LOD()
  t.equal(lod:getCenterMode(), osg.LOD.USE_BOUNDING_SPHERE_CENTER)
  lod:setCenter(osg.Vec3(0.1, 2, 3))
  t.equal(lod:getCenterMode(), osg.LOD.USER_DEFINED_CENTER)
  t.equal(lod:getCenter():x(), 0.10000000149011612)
end)

t.case("billboard positions follow their drawables and are checked against their list", function()
  local b = osg.Billboard()
  local g = osg.Geometry()
  t.refuses(b, "getPosition", 0)
  t.equal(b:addDrawable(g), true)
  b:setPosition(0, osg.Vec3(0.1, 0, 0))
  t.equal(b:getPosition(0):x(), 0.10000000149011612)
  t.refuses(b, "setPosition", 1, osg.Vec3())
  t.equal(b:removeDrawable(g), true)
  t.refuses(b, "getPosition", 0)
  t.equal(t.typeOf(b:asGroup()), "osg.Group")
  t.equal(b:asGroup():asGeode(), cast(b, osg.Geode))
  t.equal(cast(b, osg.Group), nil)
  t.equal(b:getMode(), osg.Billboard.AXIAL_ROT)
end)

t.case("a geode takes only drawables as children, however a script reaches it", function()
  local function reached()
    local geode, geometry = osg.Geode(), osg.Geometry()
    geode:addDrawable(geometry)
    local fromVisitor
    local visitor = osg.NodeVisitor(osg.NodeVisitor.TRAVERSE_ALL_CHILDREN)
    visitor:groupHandler(function(node) fromVisitor = node end)
    geode:accept(visitor)
    return geometry, {
      {"asGroup", geode:asGroup()},
      {"a visitor's group handler", fromVisitor},
      {"a drawable's parent", geometry:getParent(0):asGroup()},
    }
  end
  local changes = {
    {"addChild", function(group, child) return group:addChild(child) end},
    {"insertChild", function(group, child) return group:insertChild(0, child) end},
    {"replaceChild", function(group, child, drawable) return group:replaceChild(drawable, child) end},
  }
  for _, change in ipairs(changes) do
    local name, apply = unpack(change)
    local _, ways = reached()
    for _, way in ipairs(ways) do
      local what, group = unpack(way)
      t.equal(name .. " through " .. what .. ": " .. t.typeOf(group), name .. " through " .. what .. ": osg.Group")
      local drawable, count = group:getChild(0), group:getNumChildren()
      t.raises("precondition failed: the child of a geode is not a drawable", apply, group, osg.Group(), drawable)
      t.raises("precondition failed: the child of a geode is not a drawable", apply, group, osg.MatrixTransform(), drawable)
      t.equal(group:getNumChildren(), count)
      t.equal(apply(group, osg.Geometry(), drawable), true)
    end
  end
  local geometry, ways = reached()
  local geode = ways[1][2]
  local effect = osgfx.LuaEffect(nil)
  t.raises("precondition failed: the child of a geode is not a drawable", osgfx.replaceNodeWithEffect, geometry, effect)
  t.equal(geode:getNumChildren(), 1)
  t.equal(cast(geode:getChild(0), osg.Geometry), geometry)
  t.equal(effect:getNumChildren(), 0)
end)

t.case("clip planes come and go with or without a state set", function()
  local clip = osg.ClipNode()
  clip:createClipBox(osg.BoundingBox(osg.Vec3(0, 0, 0), osg.Vec3(1, 1, 1)), 2)
  t.equal(clip:getNumClipPlanes(), 6)
  t.equal(clip:removeClipPlane(6), false)
  clip:removeStateSet()
  t.equal(clip:removeClipPlane(0), true)
  t.equal(clip:getNumClipPlanes(), 5)
  t.equal(clip:getStateSet(), nil)
end)

t.case("a clip node holds each plane once, by position", function()
  local clip, p, q = osg.ClipNode(), osg.ClipPlane(0), osg.ClipPlane(1)
  t.equal(clip:addClipPlane(p), true)
  t.equal(clip:addClipPlane(p), false)
  t.equal(clip:addClipPlane(nil), false)
  t.equal(clip:addClipPlane(q), true)
  t.equal(clip:getClipPlane(1), q)
  t.refuses(clip, "getClipPlane", 2)
  t.refuses(clip, "getClipPlane", -1)
  t.equal(clip:removeClipPlane(osg.ClipPlane(0)), false)
  t.equal(clip:removeClipPlane(nil), false)
  clip:removeStateSet()
  t.equal(clip:removeClipPlane(p), true)
  t.equal(clip:getNumClipPlanes(), 1)
  t.equal(clip:getClipPlane(0), q)
  t.equal(clip:getStateSet(), nil)
end)

t.case("a proxy node keeps its file names and single-precision centre", function()
  local proxy = osg.ProxyNode()
  t.equal(proxy:getCenterMode(), osg.ProxyNode.USER_DEFINED_CENTER)
  t.equal(proxy:getRadius(), -1)
  proxy:setFileName(2, "model.osgt")
  t.equal(proxy:getNumFileNames(), 3)
  t.equal(proxy:getFileName(0), "")
  t.equal(proxy:getFileName(2), "model.osgt")
  t.refuses(proxy, "getFileName", 3)
  t.refuses(proxy, "setFileName", -1, "x")
  proxy:setDatabasePath("models\\")
  t.equal(proxy:getDatabasePath(), "models/")
  proxy:setCenter(osg.Vec3(1, 2, 3))
  proxy:setRadius(5)
  t.vector(proxy:computeBound():center(), {1, 2, 3})
  t.equal(proxy:getDatabaseOptions(), nil)
end)

t.case("a sequence pauses only when started", function()
  local s = osg.Sequence()
  t.equal(s:getMode(), osg.Sequence.STOP)
  s:setMode(osg.Sequence.PAUSE)
  t.equal(s:getMode(), osg.Sequence.STOP)
  s:setMode(osg.Sequence.START)
  s:setMode(osg.Sequence.PAUSE)
  s:setMode(osg.Sequence.RESUME)
  t.equal(s:getMode(), osg.Sequence.START)
  s:setSpeed(0.1)
  t.equal(s:getSpeed(), 0.10000000149011612)
end)

t.case("occluders copy their polygons", function()
  local polygon, occluder, node = osg.ConvexPlanarPolygon(), osg.ConvexPlanarOccluder(), osg.OccluderNode()
  polygon:add(osg.Vec3(0, 0, 0))
  occluder:setOccluder(polygon)
  occluder:addHole(polygon)
  polygon:add(osg.Vec3(1, 0, 0))
  t.equal(polygon == polygon, true)
  t.equal(osg.ConvexPlanarPolygon() == osg.ConvexPlanarPolygon(), false)
  t.equal(node:getOccluder(), nil)
  occluder:setName("occluder")
  node:setOccluder(occluder)
  t.equal(node:getOccluder():getName(), "occluder")
  node:setOccluder(nil)
  t.equal(node:getOccluder(), nil)
end)

t.case("visitors meet the new kinds of node as what they are", function()
  local root, seen = osg.Group(), {}
  for _, node in ipairs {osg.ClipNode(), osg.TexGenNode(), osg.Sequence(), osg.LOD(), osg.OccluderNode(), osg.Switch(), osg.ProxyNode()} do
    root:addChild(node)
  end
  local visitor = osg.NodeVisitor(osg.NodeVisitor.TRAVERSE_ALL_CHILDREN)
  for _, kind in ipairs {"clipNode", "texGenNode", "sequence", "lod", "occluderNode", "switch"} do
    visitor[kind .. "Handler"](visitor, function(node) seen[#seen + 1] = t.typeOf(node) end)
  end
  visitor:groupHandler(function(node) if node:className() == "ProxyNode" then seen[#seen + 1] = "proxy as " .. t.typeOf(node) end end)
  root:accept(visitor)
  t.equal(table.concat(seen, " "), "osg.ClipNode osg.TexGenNode osg.Sequence osg.LOD osg.OccluderNode osg.Switch proxy as osg.Group")
end)

t.case("reference frames and texture units keep what they are given", function()
  local clip, texGen = osg.ClipNode(), osg.TexGenNode()
  clip:setReferenceFrame(osg.ClipNode.ABSOLUTE_RF)
  t.equal(clip:getReferenceFrame(), osg.ClipNode.ABSOLUTE_RF)
  texGen:setTextureUnit(3)
  t.equal(texGen:getTextureUnit(), 3)
  texGen:setReferenceFrame(osg.TexGenNode.ABSOLUTE_RF)
  t.equal(texGen:getReferenceFrame(), osg.TexGenNode.ABSOLUTE_RF)
end)

t.case("a texgen node always holds a texgen, the one it is made with or given", function()
  local node, texGen = osg.TexGenNode(), osg.TexGen()
  t.equal(t.typeOf(node:getTexGen()), "osg.TexGen")
  node:setTexGen(texGen)
  t.equal(node:getTexGen(), texGen)
  t.refuses(node, "setTexGen", nil)
  t.equal(node:getTexGen(), texGen)
  local madeWith = osg.TexGen()
  t.equal(osg.TexGenNode(madeWith):getTexGen(), madeWith)
  t.raises("precondition failed: ", osg.TexGenNode, nil)
  t.raises("  Possible overloads:\n     1. osg.TexGenNode() -> void\n     2. osg.TexGenNode(osg.TexGen texgen) -> void\n", osg.TexGenNode, 1)
  t.raises("osg.TexGenNode:setReferenceFrame(osg.TexGenNode.ReferenceFrame ref) -> void", node.setReferenceFrame, node, 0.5)
  t.raises("osg.TexGenNode:setTextureUnit(unsigned unit) -> void", node.setTextureUnit, node, "1")
end)

t.case("a node handed back as one of its bases equals only userdata of that base", function()
  local parent, child, state = osg.MatrixTransform(), osg.Geode(), osg.StateSet()
  parent:addChild(child)
  parent:setStateSet(state)
  t.equal(t.typeOf(child:getParent(0)), "osg.Group")
  local cases = {
    {child:getParent(0), parent, false},
    {parent, child:getParent(0), false},
    {state:getParent(0), parent, false},
    {cast(parent, osg.Node), parent, false},
    {cast(parent, osg.Object), cast(parent, osg.Node), false},
    {child:getParent(0), osg.MatrixTransform(), false},
    {cast(child:getParent(0), osg.MatrixTransform), parent, true},
    {child:getParent(0), state:getParent(0), false},
    {cast(state:getParent(0), osg.Group), child:getParent(0), true},
    {cast(parent, osg.Node), cast(child:getParent(0), osg.Node), true},
  }
  for i, case in ipairs(cases) do
    local a, b, equal = unpack(case)
    if (a == b) ~= equal then error(("case %d: expected %s"):format(i, tostring(equal))) end
  end
end)

t.case("a visitor's path is as it was after a traversal that failed inside its handler", function()
  local root, a, b, bad, deep = osg.Group(), osg.Group(), osg.Group(), osg.Group(), osg.Group()
  for name, node in pairs {root = root, a = a, b = b, bad = bad, deep = deep} do node:setName(name) end
  root:addChild(a)
  root:addChild(b)
  bad:addChild(deep)
  local visitor, seen = osg.NodeVisitor(osg.NodeVisitor.TRAVERSE_ALL_CHILDREN), {}
  local function path()
    local names = {}
    for _, node in ipairs(visitor:getNodePath()) do names[#names + 1] = node:getName() end
    return table.concat(names, "/")
  end
  visitor:groupHandler(function(node)
    if node == deep then error("deep fails") end
    local before = path()
    if node == a then t.equal(pcall(bad.accept, bad, visitor), false) end
    seen[#seen + 1] = before == path() and before or before .. " became " .. path()
  end)
  root:accept(visitor)
  t.equal(table.concat(seen, ", "), "root, root/a/bad, root/a, root/b")
  t.equal(path(), "")
end)

t.finish()
