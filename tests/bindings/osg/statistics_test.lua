local t = require "testing"

t.case("a record keeps a window of frames", function()
  local stats = osg.Stats("stats")
  t.equal(stats:setAttribute(0, "x", 1), true)
  t.equal(select(2, stats:getAttribute(0, "x")), 1)
  t.equal(stats:getAttribute(0, "y"), false)
  t.equal(stats:setAttribute(30, "x", 2), true)
  t.equal(stats:getEarliestFrameNumber(), 6)
  t.equal(stats:setAttribute(5, "x", 3), false)
  t.equal(stats:getAttribute(0, "x"), false)
  t.raises("Possible overloads:", osg.Stats)
end)

t.case("averages count the frames of the range inside the window", function()
  local stats = osg.Stats("stats")
  stats:setAttribute(1, "x", 1)
  stats:setAttribute(2, "x", 3)
  t.equal(select(2, stats:getAveragedAttribute("x")), 2)
  t.equal(select(2, stats:getAveragedAttribute("x", true)), 1.5)
  t.equal(select(2, stats:getAveragedAttribute(5, 1, "x")), 2)
  t.equal(select(2, stats:getAveragedAttribute(0, -1, "x")), 2)
  t.equal(stats:getAveragedAttribute(3, 4, "x"), false)
end)

t.case("a jump far ahead and the last frame number cost nothing and break nothing", function()
  local stats = osg.Stats("stats", 3)
  t.equal(stats:setAttribute(4000000000, "x", 7), true)
  t.equal(stats:getLatestFrameNumber(), 4000000000)
  t.equal(select(2, stats:getAttribute(4000000000, "x")), 7)
  t.equal(stats:getAttribute(3999999999, "x"), false)
  t.refuses(stats, "setAttribute", -1, "x", 1)
  t.raises("precondition failed: ", osg.Stats, "none", 0)
  t.refuses(stats, "allocate", 0)
end)

t.case("allocate empties the window and keeps the latest frame, each frame of the window with a slot of its own", function()
  for _, case in ipairs {{latest = 40, frames = 10}, {latest = 7, frames = 10}, {latest = 0, frames = 3}, {latest = 99, frames = 1}} do
    local stats = osg.Stats("stats")
    stats:setAttribute(case.latest, "x", -1)
    stats:allocate(case.frames)
    t.equal(stats:getLatestFrameNumber(), case.latest)
    t.equal(stats:getAttribute(case.latest, "x"), false)
    local earliest = math.max(0, case.latest - case.frames + 1)
    t.equal(stats:getEarliestFrameNumber(), earliest)
    for frame = earliest, case.latest do t.equal(stats:setAttribute(frame, "x", frame), true) end
    for frame = earliest, case.latest do t.equal(select(2, stats:getAttribute(frame, "x")), frame) end
    t.equal(stats:getLatestFrameNumber(), case.latest)
  end
end)

t.case("attribute maps keep their record and find their slot at each call", function()
  local stats = osg.Stats("stats")
  local map = stats:getAttributeMap(3)
  stats = nil
  t.collect()
  t.equal(map:get("missing"), 0)
  t.equal(map:count("missing"), 1)
  t.equal(map:size(), 1)

  local record = osg.Stats("record")
  record:setAttribute(3, "y", 1)
  local slot = record:getAttributeMap(3)
  record:setAttribute(28, "y", 5)
  t.equal(slot:get("y"), 5)
  local outside = record:getAttributeMap(100)
  outside:get("z")
  t.equal(record:getAttributeMap(200):count("z"), 1)
  record:allocate(2)
  t.refuses(slot, "get", "y")
end)

t.case("two views of one frame's map are equal, of another frame or record not", function()
  local stats, other = osg.Stats("stats", 5), osg.Stats("other", 5)
  stats:setAttribute(7, "x", 1)
  local cases = {
    {stats:getAttributeMap(7), stats:getAttributeMap(7), true},
    {stats:getAttributeMap(2), stats:getAttributeMap(100), true}, -- both outside the window
    {stats:getAttributeMap(7), stats:getAttributeMap(6), false},
    {stats:getAttributeMap(7), other:getAttributeMap(7), false},
    {stats:getAttributeMap(100), stats:getAttributeMap(200), true},
    {stats:getAttributeMap(100), stats:getAttributeMap(7), false},
    {stats:getAttributeMap(100), other:getAttributeMap(100), false},
  }
  for i, case in ipairs(cases) do
    local a, b, equal = unpack(case)
    if (a == b) ~= equal then error(("case %d: expected %s"):format(i, tostring(equal))) end
  end
end)

t.case("collection switches start off", function()
  local stats = osg.Stats("stats")
  t.equal(stats:collectStats("frame_rate"), false)
  stats:collectStats("frame_rate", true)
  t.equal(stats:collectStats("frame_rate"), true)
end)

t.finish()
