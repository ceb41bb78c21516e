local t = require "testing"

local U = osg.Uniform

--- The nearest single-precision number: what a float field keeps of a double.
local function single(x)
  local m, e = math.frexp(x)
  return math.floor(m * 2 ^ 24 + 0.5) / 2 ^ 24 * 2 ^ e
end

t.case("each factory makes one element of its type, rounding the float kinds only", function()
  for _, case in ipairs {
    {U.Float("f", 0.1), U.FLOAT, "getFloat", single(0.1)},
    {U.Double("d", 0.1), U.DOUBLE, "getDouble", 0.1},
    {U.Int("i", 2.7), U.INT, "getInt", 2},
    {U.Unsigned("u", 4294967295), U.UNSIGNED_INT, "getUnsigned", 4294967295},
    {U.Bool("b", true), U.BOOL, "getBool", true},
  } do
    local uniform, type, getter, value = unpack(case)
    t.equal(uniform:getType(), type)
    t.equal(uniform:getNumElements(), 1)
    t.equal(uniform[getter](uniform), value)
  end
  t.vector(U.Vec3f("v", osg.Vec3(0.1, 0.2, 0.3)):getVec3f(), {single(0.1), single(0.2), single(0.3)}, 0)
  t.vector(U.Vec4d("v", osg.Vec4(0.1, 0.2, 0.3, 0.4)):getVec4d(), {0.1, 0.2, 0.3, 0.4}, 0)
  t.equal(U.getTypename(U.Matrix("m", osg.Matrix()):getType()), "dmat4")
  t.raises("Invalid arguments", U.Bool, "b", 1)
  t.raises("Too many arguments", U.Bool4, "b", true, true, true, true, true)
end)

t.case("several values keep their order", function()
  local a, b, c, d = U.Int4("i", 1, 2, 3, 4):getInt4()
  t.equal(a .. b .. c .. d, "1234")
  local x, y = U.Bool2("b", false, true):getBool2()
  t.equal(x, false)
  t.equal(y, true)
  local u = U.Unsigned3("u", 7, 8, 9)
  u:setUnsigned3(9, 8, 7)
  t.equal(select(3, u:getUnsigned3()), 7)
  t.raises("Invalid arguments", u.setUnsigned3, u, 1, 2)
end)

t.case("a value of another type reads as the default and is not written", function()
  local u = U.Vec3f("v", osg.Vec3(1, 2, 3))
  t.vector(u:getVec3d(), {0, 0, 0})
  t.equal(u:getFloat(), 0)
  u:setVec3d(osg.Vec3(4, 5, 6))
  t.vector(u:getVec3f(), {1, 2, 3})
  local sampler = U(U.SAMPLER_2D, "tex")
  sampler:setInt(3)
  t.equal(sampler:getInt(), 3)
  t.equal(sampler:getBool(), true)
  local matrix = U(U.FLOAT_MAT4, "m")
  matrix:setMatrix(osg.Matrix.translate(0.1, 0, 0))
  t.equal(matrix:getMatrix():getItem(3, 0), single(0.1))
end)

t.case("type and element count are set once, and a count must be sane", function()
  local u = U()
  t.equal(u:getType(), U.UNDEFINED)
  t.equal(u:getNumElements(), 0)
  u:setType(U.FLOAT)
  u:setFloat(2.5)
  u:setType(U.INT)
  t.equal(u:getType(), U.FLOAT)
  t.equal(u:getFloat(), 2.5)
  local array = U(U.FLOAT, "a", 4)
  array:setFloat(1)
  t.equal(array:getNumElements(), 4)
  t.equal(array:getFloat(), 0)
  t.equal(U(5126, "f"):getNumElements(), 1)
  t.raises("precondition failed: numElements is not from 0 to 65536", U, U.FLOAT, "a", -1)
  t.raises("precondition failed: numElements is not from 0 to 65536", U, U.FLOAT, "a", 2 ^ 31)
  t.refuses(U(), "setNumElements", -1)
  t.raises("Invalid arguments", U, U.FLOAT)
end)

t.case("names: the factories stop at a zero byte, the constructor keeps it", function()
  t.equal(U.Float("a\0b", 1):getName(), "a")
  t.equal(U(U.FLOAT, "a\0b"):getName(), "a\0b")
end)

t.case("type queries", function()
  t.equal(U.getTypeId("vec3"), U.FLOAT_VEC3)
  t.equal(U.getTypeId("no such type"), U.UNDEFINED)
  t.equal(U.getTypename(U.BOOL_VEC2), "bvec2")
  t.equal(U.getGlApiType(U.BOOL_VEC3), U.INT_VEC3)
  t.equal(U.getInternalArrayType(U.FLOAT_MAT3), GLenum.GL_FLOAT)
  t.equal(U.getInternalArrayType(U.SAMPLER_2D), GLenum.GL_INT)
end)

t.case("the small matrices make uniforms of their own types", function()
  t.equal(U.Matrix2("m", osg.Matrix2(0.1, 2, 3, 4)):getType(), U.FLOAT_MAT2)
  t.equal(U.Matrix3("m", osg.Matrix3(osg.Matrix3())):getType(), U.FLOAT_MAT3)
  t.equal(t.typeOf(U.Float("f", 1):getMatrix2()), "osg.Matrix2")
  t.raises("Invalid arguments", osg.Matrix2, 1, 2, 3)
end)

t.finish()
