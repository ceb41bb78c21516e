local t = require "testing"

local function run(f, ...) return lanes.gen(f)(...) end

local function waitFor(lane, status)
  while lane.status ~= status do lanes.sleep(0.001) end
end

t.case("a lane gives its results, by number and by joining", function()
  local lane = lanes.configure().gen("*", function(a, b) return a + b, nil, {a} end)(1, 2)
  t.equal(lane[1], 3)
  t.equal(lane[0], nil)
  t.equal(lane.status, "done")
  t.equal(select("#", lane:join()), 3)
  t.equal(select(3, lane:join()), lane[3])
end)

t.case("an error is raised by a result and returned by joining", function()
  local lane = run(function() error({code = 7}) end)
  t.equal(select(2, lane:join()).code, 7)
  t.equal(lane.status, "error")
  t.raises("boom", function() return run(function() error("boom") end)[1] end)
  t.raises("A coroutine cannot be handed", function() return run(function() return coroutine.create(run) end)[1] end)
end)

t.case("tables keep their cycles and metatables, and functions their shared upvalues", function()
  local ring = setmetatable({text = "a\0b", [0.5] = -0.0}, {__index = function(_, key) return key .. "?" end})
  ring.next, ring[ring] = ring, 0 / 0
  local count, floor, vector = 10, math.floor, osg.Vec3
  local function increase() count = count + 1 end
  local function read() return count end
  local copy, counted, bound = run(function()
    increase()
    return ring, floor(read() + 0.5), vector(1, 2, 3)
  end):join()

  assert(copy ~= ring and copy.next == copy and copy[copy] ~= copy[copy])
  t.equal(copy.text, "a\0b")
  t.equal(copy.missing, "missing?")
  t.equal(counted, 11)
  t.equal(count, 10)
  t.vector(bound, {1, 2, 3})
end)

t.case("no depth of nesting is too much", function()
  local list
  for i = 1, 100000 do list = {i, next = list} end
  t.equal(run(function(head) return head.next end, list)[1][1], 99999)
end)

t.case("a lane has the libraries and globals that it is given", function()
  local function probe() return math ~= nil, io ~= nil, dofile ~= nil, osg ~= nil, answer end
  local hasMath, hasIo, hasDofile, hasOsg, given = lanes.gen("base, math", {globals = {answer = 42}}, probe)():join()
  assert(hasMath and not hasIo and not hasDofile and hasOsg and given == 42)
  t.raises("Bad library name: maths", lanes.gen, "maths", probe)
end)

t.case("what cannot cross is refused", function()
  local refused = {coroutine.create(print), io.stdout, std.stringstream(), run(print), ("x"):gmatch("x"),
                   require("ffi").new("int")}
  for _, value in ipairs(refused) do
    t.raises("cannot be handed to another lane", run, print, {nested = value})
  end
end)

t.case("a producer and a consumer keep their order through a narrow linda", function()
  local linda = lanes.linda()
  linda:limit("numbers", 2)
  local producer = run(function()
    for i = 1, 500 do assert(linda:send("numbers", i)) end
    linda:send("end", true)
  end)
  local consumer = run(function()
    for expected = 1, math.huge do
      assert(linda:count("numbers") <= 2)
      local key, value = linda:receive("numbers", "end")
      if key == "end" then return expected - 1 end
      assert(value == expected)
    end
  end)
  t.equal(consumer[1], 500)
  t.equal(producer:join(), nil)
  t.equal(run(function() return linda end)[1], linda)
end)

t.case("a linda times out, keeps a value that is set, and counts", function()
  local linda = lanes.linda()
  t.equal(linda:receive(0.01, "key"), nil)
  linda:limit(5, 1)
  t.equal(linda:send(nil, 5, "first"), true)
  t.equal(linda:send(0.01, 5, "second"), false)
  linda:set("key", {1})
  t.equal(linda:get("key")[1], 1)
  t.equal(linda:count("key"), 1)
  t.equal(linda:count()[5], 1)
  linda:set("key")
  t.equal(linda:get("key"), nil)
  t.raises("a key is", linda.send, linda, {}, 1)
  t.raises("lanes.linda expected", linda.send, run(print), "key", 1)
end)

t.case("a node that a lane builds is its starter's to attach", function()
  local root = osg.Group()
  local node = run(function(parent)
    local made = osg.MatrixTransform()
    made:setName("built for " .. parent:className())
    return made
  end, root)[1]
  root:addChild(node)
  t.equal(root:getChild(0):getName(), "built for Group")
  t.equal(node:referenceCount(), 2)
end)

t.case("a script and its lanes run with LuaJIT's compiler on", function()
  t.equal(jit.status(), true)
  t.equal(run(function() return jit.status() end)[1], true)
end)

local endless = {
  running = function() while true do pcall(function() while true do osg.Vec3d():length() end end) end end,
  waiting = function() while true do pcall(lanes.sleep, 1000) end end,
}

t.case("joining times out, and cancelling ends whatever the lane does", function()
  for status, body in pairs(endless) do
    local lane = run(body)
    waitFor(lane, status)
    t.equal(select(2, lane:join(0.01)), "timeout")
    t.equal(lane:cancel(60), true)
    t.equal(lane.status, "cancelled")
    t.equal(select(2, lane:join()), "cancelled")
  end
end)

t.case("values that wait in a linda count against the scripts' memory", function()
  -- More than the scripts may take, in blocks that each fit: the linda refuses one before the end.
  local sent = lanes.gen("*", function(linda)
    local block = ("x"):rep(8 * 1024 * 1024)
    for count = 1, 160 do
      local ok, message = pcall(linda.send, linda, "unread", block)
      if not ok then return count, message end
    end
    return 160
  end)(lanes.linda())
  local count, message = sent:join()
  t.equal(tostring(message):match("not enough memory$"), "not enough memory")
  t.equal(count < 160, true)
  sent = nil
  collectgarbage()
  -- Once the linda is gone, so is its charge: what it held left no room for a block twice as large.
  local again = lanes.gen("*", function(linda)
    linda:send("unread", ("y"):rep(16 * 1024 * 1024))
    return linda:count("unread")
  end)(lanes.linda())
  t.equal(again:join(), 1)
end)

t.finish()
