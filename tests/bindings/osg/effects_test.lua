local t = require "testing"

local function visitorCounting(seen)
  local visitor = osg.NodeVisitor(osg.NodeVisitor.TRAVERSE_ALL_CHILDREN)
  visitor:nodeHandler(function(node) seen[#seen + 1] = node:getName() end)
  return visitor
end

t.case("a Lua technique exists before its function runs", function()
  local kept
  local technique = osgfx.LuaTechnique(function(self) kept = self end)
  t.equal(t.typeOf(kept), "osgfx.LuaTechnique")
  t.equal(kept:getNumPasses(), 0)
  t.equal(technique:techniqueName(), "Default")
  t.equal(technique:techniqueDescription(), "This is the default technique")
  local failed
  t.raises("boom", osgfx.LuaTechnique, function(self) failed = self error("boom") end)
  t.collect()
  t.equal(failed:getNumPasses(), 0)
  t.raises("Possible overloads:", osgfx.LuaTechnique, nil)
end)

t.case("a Lua effect defines its techniques at its first traversal", function()
  local a, b = osgfx.LuaTechnique(function() end), osgfx.LuaTechnique(function() end)
  local effect = osgfx.LuaEffect(a)
  effect:addTechnique(b)
  effect:addTechnique(nil)
  t.equal(effect:getNumTechniques(), 1)
  effect:accept(osg.NodeVisitor(osg.NodeVisitor.TRAVERSE_ALL_CHILDREN))
  t.equal(effect:getNumTechniques(), 2)
  t.equal(t.typeOf(effect:getTechnique(0)), "osgfx.Technique")
  t.refuses(effect, "getTechnique", 2)
  t.refuses(effect, "getTechnique", -1)
  t.equal(effect:className() .. " " .. effect:libraryName(), "LuaEffect nqlua")
  t.equal(effect:isSameKindAs(osgfx.LuaEffect(nil)), true)
  t.equal(effect:isSameKindAs(osg.Group()), false)
  t.equal(effect:isSameKindAs(nil), false)
  t.raises("Possible overloads:", osgfx.LuaEffect)
end)

t.case("a traverse handler replaces the effect's traversal", function()
  local effect, child, calls = osgfx.LuaEffect(nil), osg.Group(), 0
  child:setName("child")
  effect:setName("effect")
  effect:addChild(child)
  effect:setTraverseHandler(function(fx, nv)
    calls = calls + 1
    t.equal(t.typeOf(fx), "osgfx.LuaEffect")
  end)
  local seen = {}
  effect:accept(visitorCounting(seen))
  t.equal(calls, 1)
  t.equal(table.concat(seen, " "), "effect")
  local plain = {}
  effect:inherited_traverse(visitorCounting(plain))
  t.equal(table.concat(plain, " "), "child")
  t.refuses(effect, "traverse", nil)
end)

t.case("a technique's traverse handler gets the technique, the visitor and the effect", function()
  local got = {}
  local technique = osgfx.LuaTechnique(function() end)
  technique:setTraverseHandler(function(tech, nv, fx) got = {t.typeOf(tech), t.typeOf(nv), t.typeOf(fx)} end)
  technique:traverse(osg.NodeVisitor(osg.NodeVisitor.TRAVERSE_NONE), osgfx.LuaEffect(nil))
  t.equal(table.concat(got, " "), "osgfx.LuaTechnique osg.NodeVisitor osgfx.LuaEffect")
  t.refuses(technique, "inheritedTraverse", nil, osgfx.LuaEffect(nil))
end)

t.case("an effect takes the node's places, but never its own", function()
  local a, b, node, effect = osg.Group(), osg.Group(), osg.Group(), osgfx.LuaEffect(nil)
  a:setName("a")
  b:setName("b")
  a:addChild(node)
  b:addChild(node)
  osgfx.replaceNodeWithEffect(node, effect)
  t.equal(node:getNumParents(), 1)
  t.equal(effect:getParent(0):getName() .. effect:getParent(1):getName(), "ba")
  t.equal(a:getChild(0):className(), "LuaEffect")
  local root = osg.Group()
  osgfx.replaceNodeWithEffect(root, osgfx.LuaEffect(nil))
  t.raises("precondition failed: ", osgfx.replaceNodeWithEffect, node, effect)
  local inner = osgfx.LuaEffect(nil)
  node:addChild(inner)
  t.raises("precondition failed: ", osgfx.replaceNodeWithEffect, node, inner)
  t.equal(node:getNumParents(), 1)
end)

t.finish()
