local t = require "testing"

t.case("operations keep a name and a keep flag, false unless given", function()
  for _, Operation in ipairs {osg.Operation, osg.GraphicsOperation} do
    local plain, kept = Operation(function() end, "plain"), Operation(function() end, "kept", true)
    t.equal(plain:getKeep(), false)
    t.equal(kept:getKeep(), true)
    t.equal(kept:getName(), "kept")
    plain:setName("renamed")
    plain:setKeep(true)
    t.equal(plain:getName() .. tostring(plain:getKeep()), "renamedtrue")
    plain:release()
    t.raises("Possible overloads:", Operation, function() end)
    t.raises("Possible overloads:", Operation, nil, "name")
  end
end)

t.case("a state-attribute callback is its own type and calls its function only for an attribute", function()
  local calls = 0
  local callback = osg.StateAttributeCallback(function() calls = calls + 1 end)
  t.equal(t.typeOf(callback), "osg.StateAttributeCallback")
  t.equal(callback:className(), "StateAttributeCallback")
  t.equal(callback:run(nil, nil), false)
  t.equal(callback:run(osg.Group(), osg.NodeVisitor(osg.NodeVisitor.TRAVERSE_NONE)), true)
  t.equal(calls, 0)
end)

t.case("an attribute's callbacks are called with that attribute, which keeps them", function()
  local got = {}
  local callback = osg.StateAttributeCallback(function(attribute, nv)
    got = {attribute, t.typeOf(attribute), t.typeOf(nv)}
  end)
  local material, visitor = osg.Material(), osg.NodeVisitor(osg.NodeVisitor.TRAVERSE_NONE)
  material:setUpdateCallback(callback)
  material:setEventCallback(callback)
  t.equal(material:getEventCallback(), callback)
  callback = nil
  t.collect()
  t.equal(material:getUpdateCallback():run(material, visitor), true)
  t.equal(got[1], cast(material, osg.StateAttribute))
  t.equal(got[2] .. " " .. got[3], "osg.StateAttribute osg.NodeVisitor")
  material:setUpdateCallback(nil)
  t.equal(material:getUpdateCallback(), nil)
  t.equal(t.typeOf(material:getEventCallback()), "osg.StateAttributeCallback")
  t.raises("Possible overloads:", material.setUpdateCallback, material, osg.NodeCallback(function() end))
end)

t.finish()
