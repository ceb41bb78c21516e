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

t.finish()
