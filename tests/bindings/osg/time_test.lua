local t = require "testing"

t.case("deltas between ticks keep their sign", function()
  local early = osg.Timer.tick()
  local timer = osg.Timer()
  local late = timer:tick()
  t.equal(osg.Timer.delta_s(early, early), 0)
  t.equal(timer:delta_s(late, early) <= 0, true)
  t.equal(timer:delta_s(late, early), -timer:delta_s(early, late))
  t.equal(early == early, true)
  t.raises("Possible overloads:", osg.Timer.delta_s, 1, 2)
  t.raises("Possible overloads:", osg.Timer.tick, nil)
end)

t.case("a script's timer restarts apart from the process-wide one", function()
  local timer = osg.Timer()
  osg.Timer.start()
  local spin = os.clock() + 0.01
  while os.clock() < spin do end
  local before = timer:time_s()
  timer:start()
  t.equal(timer:time_s() < before, true)
  t.equal(osg.Timer.time_s() >= 0.009, true)
end)

t.case("a frame stamp keeps its number as unsigned and its times as they are", function()
  local stamp = osg.FrameStamp()
  t.equal(stamp:getFrameNumber() + stamp:getReferenceTime() + stamp:getSimulationTime(), 0)
  stamp:setFrameNumber(2.9)
  t.equal(stamp:getFrameNumber(), 2)
  stamp:setFrameNumber(-1)
  t.equal(stamp:getFrameNumber(), 4294967295)
  stamp:setSimulationTime(0.1)
  t.equal(stamp:getSimulationTime(), 0.1)
end)

t.finish()
