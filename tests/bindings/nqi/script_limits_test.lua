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

t.finish()
