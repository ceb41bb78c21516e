local t = require "testing"

local I = osg.Image

local function rgba(width, height)
  local image = I()
  image:allocateImage(width, height, 1, GLenum.GL_RGBA, GLenum.GL_UNSIGNED_BYTE)
  return image
end

t.case("allocation takes GL constants or their numbers, with packing 1 by default", function()
  local image = I()
  t.equal(image:width() + image:height() + image:depth(), 0)
  image:allocateImage(4, 2, 1, 6408, 5121)
  t.equal(image:getPixelFormat(), GLenum.GL_RGBA)
  t.equal(image:getDataType(), GLenum.GL_UNSIGNED_BYTE)
  t.equal(image:computeNumComponents(), 4)
  t.equal(image:width() .. image:height() .. image:depth(), "421")
  t.raises("Invalid arguments", image.allocateImage, image, 4, 2, 1, 6408.5, 5121)
  t.raises("Invalid arguments", image.setPixelFormat, image, osg.StateAttribute.GL_BLEND)
  image:setInternalTextureFormat(GLenum.GL_RGBA8)
  t.equal(image:getInternalTextureFormat(), GLenum.GL_RGBA8)
end)

t.case("pixels are addressed by truncated indices or by texture coordinates", function()
  local image = rgba(4, 2)
  image:setColor(osg.Vec4(1, 0.5, 0.25, 1), 3, 1)
  t.vector(image:getColor(3, 1), {1, 127 / 255, 63 / 255, 1}, 1e-6)
  t.vector(image:getColor(3.9, 1.2), {1, 127 / 255, 63 / 255, 1}, 1e-6)
  t.vector(image:getColor(osg.Vec2(1, 1)), {1, 127 / 255, 63 / 255, 1}, 1e-6)
  image:setColor(osg.Vec4(0, 1, 0, 1), osg.Vec2(0, 0))
  t.vector(image:getColor(0, 0), {0, 1, 0, 1})
  image:flipVertical()
  t.vector(image:getColor(0, 1), {0, 1, 0, 1})
end)

t.case("a pixel outside the image or without data is refused", function()
  local empty, image = I(), rgba(4, 2)
  t.vector(empty:getColor(osg.Vec2(0.5, 0.5)), {1, 1, 1, 1})
  for _, call in ipairs {
    function() empty:getColor(0, 0) end,
    function() image:getColor(4, 0) end,
    function() image:getColor(0, 2) end,
    function() image:getColor(0, 0, 1) end,
    function() image:getColor(-1, 0) end,
    function() image:setColor(osg.Vec4(), 0, 5) end,
  } do
    t.raises("precondition failed: self has no data, or s, t or r lies outside it", call)
  end
end)

t.case("sizes, packing, formats and the allocation mode cannot outgrow the data", function()
  local image = rgba(4, 2)
  t.refuses(image, "allocateImage", -1, 2, 1, GLenum.GL_RGBA, GLenum.GL_UNSIGNED_BYTE)
  t.refuses(image, "allocateImage", 65536, 65536, 1, GLenum.GL_RGBA, GLenum.GL_UNSIGNED_BYTE)
  t.refuses(image, "allocateImage", 4, 2, 1, GLenum.GL_RGBA, GLenum.GL_UNSIGNED_BYTE, 3)
  t.refuses(image, "scaleImage", 2, -2, 1)
  t.refuses(image, "readPixels", 0, 0, -5, 5, GLenum.GL_RGBA, GLenum.GL_UNSIGNED_BYTE)
  t.refuses(image, "setAllocationMode", I.NO_DELETE)
  image:setPixelFormat(GLenum.GL_RGB)
  t.equal(image:computeNumComponents(), 3)
  t.refuses(image, "setPixelFormat", GLenum.GL_RGBA)
  t.equal(image:width(), 4)
  local empty = I()
  empty:setAllocationMode(I.USE_MALLOC_FREE)
  t.equal(empty:getAllocationMode(), I.USE_MALLOC_FREE)
end)

t.case("a data type once set stays", function()
  local image = rgba(4, 2)
  for _, type in ipairs {GLenum.GL_FLOAT, GLenum.GL_UNSIGNED_SHORT, GLenum.GL_UNSIGNED_BYTE} do
    image:setDataType(type)
    t.equal(image:getDataType(), GLenum.GL_UNSIGNED_BYTE)
  end
  local empty = I()
  empty:setDataType(GLenum.GL_FLOAT)
  t.equal(empty:getDataType(), GLenum.GL_FLOAT)
  empty:setDataType(GLenum.GL_UNSIGNED_BYTE)
  t.equal(empty:getDataType(), GLenum.GL_FLOAT)
end)

local function red(width, height)
  local image = rgba(width, height)
  for s = 0, width - 1 do for t_ = 0, height - 1 do image:setColor(osg.Vec4(1, 0, 0, 1), s, t_) end end
  return image
end

t.case("a sub-image lands inside the image; what the library ignores leaves it unchanged", function()
  local floats = I()
  floats:allocateImage(1, 1, 1, GLenum.GL_RGBA, GLenum.GL_FLOAT)
  floats:setColor(osg.Vec4(0, 0, 1, 1), 0, 0)
  local rgb = I()
  rgb:allocateImage(1, 1, 1, GLenum.GL_RGB, GLenum.GL_UNSIGNED_BYTE)
  local copies = {
    {"inside", 2, 0, red(2, 2), {{3, 1, {1, 0, 0, 1}}, {1, 1, {0, 0, 0, 0}}}},
    {"another data type", 1, 1, floats, {{1, 1, {0, 0, 1, 1}}, {0, 0, {0, 0, 0, 0}}}},
    {"a negative offset", -1, 0, red(2, 2), {{0, 0, {0, 0, 0, 0}}}},
    {"an offset past the width", 4, 0, red(1, 1), {{3, 0, {0, 0, 0, 0}}}},
    {"an offset past the height", 0, 2, red(1, 1), {{0, 1, {0, 0, 0, 0}}}},
    {"another pixel format", 0, 0, rgb, {{0, 0, {0, 0, 0, 0}}}},
    {"no source", 0, 0, nil, {{0, 0, {0, 0, 0, 0}}}},
  }
  for _, case in ipairs(copies) do
    local what, s, t_, source, pixels = unpack(case, 1, 5)
    local image = rgba(4, 2)
    for x = 0, 3 do for y = 0, 1 do image:setColor(osg.Vec4(0, 0, 0, 0), x, y) end end
    image:copySubImage(s, t_, 0, source)
    t.equal(what .. ": " .. image:width() .. image:height(), what .. ": 42")
    t.equal(image:getDataType(), GLenum.GL_UNSIGNED_BYTE)
    for _, pixel in ipairs(pixels) do t.vector(image:getColor(pixel[1], pixel[2]), pixel[3]) end
  end
  local image = rgba(4, 2)
  for _, overhang in ipairs {{3, 0, 0}, {0, 1, 0}, {3, 1, 0}} do
    t.refuses(image, "copySubImage", overhang[1], overhang[2], overhang[3], red(2, 2))
  end
  t.refuses(image, "copySubImage", 0, 0, 0, I())
  local fresh = I()
  fresh:copySubImage(1, 1, 0, red(2, 2))
  t.equal(fresh:width() .. fresh:height(), "33")
  t.vector(fresh:getColor(2, 2), {1, 0, 0, 1})
  -- The room for a source far inside would take more bytes than the library counts, or than an int holds.
  for _, offset in ipairs {{40000, 40000, 0}, {2147483647, 0, 0}, {30000, 0, 30000}} do
    local far = I()
    t.refuses(far, "copySubImage", offset[1], offset[2], offset[3], red(2, 2))
    t.equal(far:width() .. far:height(), "00")
  end
end)

t.case("swap exchanges pixels and sizes", function()
  local a, b = rgba(4, 2), rgba(1, 1)
  a:swap(b)
  t.equal(a:width(), 1)
  t.equal(b:width(), 4)
  t.refuses(a, "swap", nil)
end)

t.case("a sequence grows its list for a position past its end", function()
  local sequence = osg.ImageSequence()
  sequence:setImageFile(3, "b.png")
  sequence:setImageFile(0, "a.png")
  t.equal(sequence:getImageFile(0), "a.png")
  t.equal(sequence:getImageFile(1), "")
  t.equal(sequence:getImageFile(3), "b.png")
  t.equal(sequence:getImageFile(4), "")
  t.equal(sequence:getImage(0), nil)
  t.equal(sequence:getImage(-1), nil)
  t.refuses(sequence, "setImageFile", -1, "c.png")
  t.refuses(sequence, "setImage", 0, nil)
  local image = rgba(2, 2)
  sequence:setImage(1, image)
  t.equal(sequence:getImage(1), image)
  sequence:addImage(nil)
  t.equal(sequence:getImage(4), nil)
end)

t.case("a sequence never shows the pixels of an image it let go", function()
  local sequence, second = osg.ImageSequence(), rgba(3, 3)
  sequence:addImage(rgba(2, 2))
  t.equal(sequence:width(), 2)
  second:setColor(osg.Vec4(0, 0, 1, 1), 2, 2)
  sequence:setImage(0, second)
  t.collect()
  t.equal(sequence:width(), 3)
  t.vector(sequence:getColor(2, 2), {0, 0, 1, 1})
  second:allocateImage(5, 1, 1, GLenum.GL_RGBA, GLenum.GL_UNSIGNED_BYTE)
  t.equal(sequence:width(), 5)
  second:scaleImage(2, 1, 1)
  t.equal(sequence:width(), 2)
  local other = rgba(6, 6)
  second:swap(other)
  other = nil
  t.collect()
  t.equal(sequence:width(), 6)
end)

t.case("streams keep their state", function()
  local stream = cast(osg.ImageSequence(), osg.ImageStream)
  stream:play()
  t.equal(stream:getStatus(), osg.ImageStream.PLAYING)
  stream:pause()
  t.equal(stream:getStatus(), osg.ImageStream.PAUSED)
  stream:setLoopingMode(osg.ImageStream.NO_LOOPING)
  t.equal(stream:getLoopingMode(), osg.ImageStream.NO_LOOPING)
  t.equal(stream:createSuitableTexture(), nil)
  local sequence = osg.ImageSequence()
  sequence:setLength(2)
  sequence:setLength(0)
  t.equal(sequence:getLength(), 2)
  sequence:setMode(osg.ImageSequence.PAGE_AND_DISCARD_USED_IMAGES)
  t.equal(sequence:getMode(), osg.ImageSequence.PAGE_AND_DISCARD_USED_IMAGES)
  t.equal(t.typeOf(cast(osg.Image(), osg.BufferData)), "osg.BufferData")
end)

t.case("a state gives no context that it does not hold", function()
  local state = osg.State()
  t.equal(state:getGraphicsContext(), nil)
  t.equal(state:getContextID(), 0)
  state:setContextID(-1)
  t.equal(state:getContextID(), 4294967295)
  state:setShaderCompositionEnabled(true)
  t.equal(state:getShaderCompositionEnabled(), true)
  t.raises("Invalid arguments", osg.State, 1)
end)

t.finish()
