local t = require "testing"

local code = string.dump(function(a) return a + 1 end)
local damaged = code:sub(1, 8) .. ("\255"):rep(#code - 8)

local function reader(chunk)
  return function() local part = chunk chunk = nil return part end
end

t.case("every loader takes source text and refuses compiled code, damaged or not, whatever mode is asked", function()
  for _, load in ipairs({load, loadstring}) do
    t.equal(load("return ...")(7), 7)
    t.equal(load(reader("return 8"))(), 8)
    for _, chunk in ipairs({code, damaged}) do
      for _, mode in ipairs({"b", "bt", "t"}) do
        local f, message = load(chunk, "=chunk", mode)
        t.equal(f, nil)
        t.equal(message, "attempt to load chunk with wrong mode")
        t.equal((load(reader(chunk), "=chunk", mode)), nil)
      end
    end
  end
  -- A package's script has no loader of files.
  t.equal(loadfile, nil)
  t.equal(dofile, nil)
end)

t.case("the metatable of a program's object stays, that of the script's own values may change", function()
  local group = osg.Group()
  t.raises("The metatable of the program's object (userdata) cannot be changed", debug.setmetatable, group, nil)
  t.raises("cannot be changed", debug.setmetatable, group, {})
  t.equal(group:getNumChildren(), 0)
  local value = {}
  debug.setmetatable(value, {__index = {answer = 42}})
  t.equal(value.answer, 42)
end)

t.case("a finaliser's error, however the finaliser was set, is logged and fails no later call", function()
  local ffi = require "ffi"
  for _ = 1, 10 do
    ffi.gc(ffi.new("int[1]"), function() error("an ffi finaliser fails") end)
    debug.setmetatable(newproxy(), {__gc = function() error("a debug finaliser fails") end})
    getmetatable(newproxy(true)).__gc = function() error("a proxy finaliser fails") end
  end
  t.equal(pcall(collectgarbage), true)
  t.equal(pcall(collectgarbage), true)
  t.equal(select("#", {}), 1)
end)

-- The pixels of pictures and the elements of arrays that a script makes through the program count against its memory
-- budget while they live, as its own strings do.
local MB = 1024 * 1024
local side = 1024 -- A picture of 4 MiB.

local function picture(s, t)
  local image = osg.Image()
  image:allocateImage(s or side, t or side, 1, GLenum.GL_RGBA, GLenum.GL_UNSIGNED_BYTE)
  return image
end

--- Keeps what `make` gives until it is refused, or until there are `most`; gives what it kept and the refusal.
local function keepUntilRefused(make, most)
  local kept = {}
  while #kept < most do
    local ok, made = pcall(make)
    if not ok then return kept, made end
    kept[#kept + 1] = made
  end
  return kept, nil
end

-- What the script may take, measured in strings of 4 MiB.
local made = 0
local budget = #keepUntilRefused(function()
  made = made + 1
  return ("x"):rep(4 * MB - 64) .. made -- Each its own string.
end, 4096) * 4 * MB
t.collect()

t.case("pictures that a script keeps take its budget from its own allocations, until they are gone", function()
  local most = budget / (4 * MB) + 16
  for round = 1, 2 do
    local kept, refusal = keepUntilRefused(picture, most)
    t.equal(type(refusal), "string")
    t.equal(refusal:find("not enough memory", 1, true) ~= nil, true)
    t.near(#kept * 4 * MB, budget, 8 * MB)
    t.raises("not enough memory", string.rep, "y", 8 * MB)
    kept = nil
    t.collect()
    t.equal(#("y"):rep(8 * MB), 8 * MB)
  end
end)

local file = os.tmpname()
local written = file .. ".png"
osgDB.writeImageFile(picture(), written)
local source = picture()

-- Each makes about 4 MiB through another path of the program.
local makers = {
  {"allocateImage", picture},
  -- Without a graphics context the library reads nothing, but makes room for the pixels all the same.
  {"readPixels", function()
    local image = osg.Image()
    image:readPixels(0, 0, side, side, GLenum.GL_RGBA, GLenum.GL_UNSIGNED_BYTE)
    return image
  end},
  {"scaleImage", function() local image = picture(1, 1) image:scaleImage(side, side, 1) return image end},
  {"copySubImage into a picture without pixels", function()
    local image = osg.Image()
    image:copySubImage(0, 0, 0, source)
    return image
  end},
  {"osgDB.readImageFile", function() return osgDB.readImageFile(written) end},
  {"osgReader:readImageFile", function() return osgReader:readImageFile("pictures/gray.png") end},
  {"NQosgUtil.rotateImage", function() return NQosgUtil.rotateImage(source, NQosgUtil.ImageRotateAction.CLOCKWISE_90) end},
  {"an array's constructor", function() return osg.Vec3Array(4 * MB / 12) end},
  {"an array's resize", function() local array = osg.Vec3Array(1) array:resize(4 * MB / 12) return array end},
}

t.case("pixels and elements count against the budget, whichever way the program makes them", function()
  local uncounted = {}
  for _, maker in ipairs(makers) do
    local name, make = maker[1], maker[2]
    t.equal(make() ~= nil, true)
    -- Room for about four of them is left.
    local full = keepUntilRefused(picture, budget / (4 * MB) + 16)
    for _ = 1, 4 do table.remove(full) end
    t.collect()
    local kept, refusal = keepUntilRefused(make, 32)
    if #kept < 2 or #kept > 5 or not tostring(refusal):find("not enough memory", 1, true) then
      uncounted[#uncounted + 1] = ("%s: %d kept before the refusal %s"):format(name, #kept, tostring(refusal))
    end
    full, kept = nil, nil
    t.collect()
  end
  t.equal(table.concat(uncounted, "; "), "")
end)

t.case("an array that a script grows element by element is refused once its room would pass the budget", function()
  local full = keepUntilRefused(picture, budget / (4 * MB) + 16)
  for _ = 1, 4 do table.remove(full) end
  t.collect()
  local array, element = osg.Vec3Array(0), osg.Vec3(1, 2, 3)
  local ok, refusal = pcall(function()
    for _ = 1, 64 * MB / 12 do array:push_back(element) end
  end)
  t.equal(ok, false)
  t.equal(tostring(refusal):find("not enough memory", 1, true) ~= nil, true)
  -- It doubles its room: the last growth that was counted took it past half the 16 MiB left.
  t.equal(array:getNumElements() * 12 > 4 * MB and array:getNumElements() * 12 <= 16 * MB, true)
  full, array = nil, nil
  t.collect()
end)

t.case("pictures that a script drops are collected, and never fill its budget", function()
  for _ = 1, 3 * budget / (4 * MB) do picture() end
  for _ = 1, 3 * budget / (4 * MB) do NQosgUtil.rotateImage(source, NQosgUtil.ImageRotateAction.CLOCKWISE_180) end
end)

t.case("pictures that a lane keeps count against the budget that it shares", function()
  local fill = lanes.gen("*", function(side, most)
    local kept = {}
    while #kept < most do
      local ok, refusal = pcall(function()
        local image = osg.Image()
        image:allocateImage(side, side, 1, GLenum.GL_RGBA, GLenum.GL_UNSIGNED_BYTE)
        kept[#kept + 1] = image
      end)
      if not ok then return #kept, refusal end
    end
    return #kept
  end)(side, budget / (4 * MB) + 16)
  local kept, refusal = fill[1], fill[2]
  t.near(kept * 4 * MB, budget, 8 * MB)
  t.equal(tostring(refusal):find("not enough memory", 1, true) ~= nil, true)
end)

t.case("a swap of pixels moves their count", function()
  local full = keepUntilRefused(picture, budget / (4 * MB) + 16)
  local pixels = table.remove(full)
  t.collect()
  local empty = osg.Image()
  empty:swap(pixels)
  pixels = nil
  t.collect()
  -- The pixels live on in the other picture, and still count.
  t.raises("not enough memory", picture)
  empty = nil
  t.collect()
  t.equal(picture():width(), side)
  full = nil
  t.collect()
end)

os.remove(written)
os.remove(file)

t.finish()
