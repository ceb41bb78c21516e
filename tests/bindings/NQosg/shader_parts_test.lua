local t = require "testing"

local S = NQosg.TextureUnitState

t.case("texture kinds and blend modes have names, with defaults for the unknown", function()
  for _, case in ipairs {
    { NQosg.textureIdByName, "Diffuse", 0 }, { NQosg.textureIdByName, "InstanceMatrices", 20 },
    { NQosg.textureIdByName, "diffuse", 9 }, { NQosg.textureIdByName, "", 9 },
    { NQosg.nameByTextureId, 20, "InstanceMatrices" }, { NQosg.nameByTextureId, 9, "" },
    { NQosg.nameByTextureId, -1, "" }, { NQosg.nameByTextureId, S.SHADOW_TEXTURE_ID, "Shadow" },
    { NQosg.blendModeByName, "Overlay", 30 }, { NQosg.blendModeByName, "overlay", 5 },
    { NQosg.nameByBlendMode, 3, "Normal" }, { NQosg.nameByBlendMode, S.SUBTRACT, "Subtract" },
  } do
    t.equal(case[1](case[2]), case[3])
  end
  t.raises("Invalid arguments", NQosg.textureIdByName, 1)
  t.equal(NQosg.MULTITEXCOORD_SHADER_COMPONENT(0), cast(101, osg.StateAttribute.Type))
  t.equal(NQosg.MULTITEXCOORD_SHADER_COMPONENT(7), cast(108, osg.StateAttribute.Type))
end)

t.case("context information is a value in single precision", function()
  local info = NQosg.GLContextInfo()
  t.equal(info:getVersionNumber(), 3.2000000476837158203125)
  t.equal(info:getMaxNumberOfVertexAttribs(), 16)
  local other = NQosg.GLContextInfo(3.3, 32)
  t.equal(other:getMaxNumberOfVertexAttribs(), 32)
  t.near(other:getVersionNumber(), 3.3, 1e-6)
  t.raises("     2. NQosg.GLContextInfo(double version, int maxNumOfVertexAttribs) -> void", NQosg.GLContextInfo, 3.3)
  t.equal(NQosg.GLContextInfo() == NQosg.GLContextInfo(), false)
  local operation = NQosg.RealizeOperation()
  local copy = operation:getContextInfo()
  copy:setVersionNumber(4)
  t.equal(operation:getVersionNumber(), 3.2000000476837158203125)
  operation:setMaxNumberOfVertexAttribs(8)
  t.equal(operation:getContextInfo():getMaxNumberOfVertexAttribs(), 8)
  t.raises("Invalid arguments", NQosg.RealizeOperation, 1)
end)

t.case("a texture unit state keeps its texture weakly and its matrix strongly", function()
  local state = S()
  t.equal(table.concat({ state:getUnit(), state:getType(), state:getLayer(), state:getBlendMode(), state:getAlpha() }, " "), "8 9 0 5 1")
  t.equal(state:getIsMap() or state:getIsMask(), false)
  t.equal(state:getTexture(), nil)
  state:setType(S.OPACITY_TEXTURE_ID)
  t.equal(state:getType(), 1)
  state:setUnit(-3)
  t.equal(state:getUnit(), -3)
  state:setAlpha(0.1)
  t.equal(state:getAlpha(), 0.10000000149011612)
  local texture = osg.Texture2D()
  state:setTexture(texture)
  t.equal(cast(state:getTexture(), osg.Texture2D), texture)
  state:setTexMat(osg.TexMat())
  texture = nil
  t.collect()
  t.equal(state:getTexture(), nil)
  t.equal(t.typeOf(state:getTexMat()), "osg.TexMat")
  t.equal(state:className() .. "." .. state:libraryName(), "TextureUnitState.NQosg")
end)

t.case("components compare their unit states, and need both", function()
  local a, b = NQosg.TextureShaderComponent(), NQosg.TextureShaderComponent()
  t.equal(a:getTextureUnitState(), nil)
  t.equal(a:compare(b), false)
  local state = S()
  a:setTextureUnitState(state)
  t.equal(a:textureUnitState(), state)
  t.equal(a:compare(b), false)
  t.equal(a:compare(nil), false)
  b:setTextureUnitState(S())
  t.equal(a:compare(b), true)
  state:setLayer(2)
  t.equal(a:compare(b), false)
  a:setTextureUnitState(nil)
  t.equal(a:getTextureUnitState(), nil)
end)

t.case("the alpha coefficient is an attribute of its own type", function()
  local attribute = NQosg.AlphaCoeffShaderAttribute()
  t.equal(attribute:getType(), NQosg.AlphaCoeffShaderAttribute(true):getType())
  t.equal(attribute:getType(), cast(30002, osg.StateAttribute.Type))
  t.raises("Invalid arguments", NQosg.AlphaCoeffShaderAttribute, "yes")
  t.raises("Invalid arguments", NQosg.TexMatUniformAnimationCallback, 0.1)
  t.equal(t.typeOf(NQosg.TexMatUniformAnimationCallback(0.1, 0)), "NQosg.TexMatUniformAnimationCallback")
end)

t.finish()
