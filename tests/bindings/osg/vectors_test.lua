local t = require "testing"

t.case("a setter changes the userdata in place, and no copy", function()
  local v = osg.Vec4(1, 2, 3, 4)
  local same, copy = v, osg.Vec4(v)
  v:z(0.1)
  t.vector(same, {1, 2, 0.1, 4}, 0)
  t.vector(copy, {1, 2, 3, 4})
end)

t.case("normalize returns the old length and leaves a zero vector alone", function()
  local v, zero = osg.Vec2(3, 4), osg.Vec3()
  t.equal(v:normalize(), 5)
  t.vector(v, {0.6, 0.8})
  t.equal(zero:normalize(), 0)
  t.vector(zero, {0, 0, 0})
end)

t.case("products and operators keep the order of their operands", function()
  local x, y = osg.Vec3(1, 0, 0), osg.Vec3(0, 2, 0)
  t.vector(osg.Vec3.cross(x, y), {0, 0, 2})
  t.equal(osg.Vec4.dot(osg.Vec4(1, 2, 3, 4), osg.Vec4(5, 6, 7, 8)), 70)
  t.vector((x - y) * 3 / 2, {1.5, -3, 0})
  t.raises("No operator `*' for types luanumber__ and osg.Vec3", function() return 2 * x end)
  t.raises("No operator `*' for types osg.Vec2 and luanumber__", function() return osg.Vec2() * 2 end)
end)

t.finish()
