-- "sys": the interface version, the clock and calendar, and scripts that load scripts.
local t = require "testing"

t.case("the interface version is 1.1", function()
  t.equal(select("#", sys:apiversion()), 2)
  local major, minor = sys:apiversion()
  t.equal(major, 1)
  t.equal(minor, 1)
end)

t.case("time is now, in seconds since 1970", function()
  t.near(sys:time(), os.time(), 2)
end)

t.case("gmdate breaks a time down in UTC, into seven fields", function()
  local date = sys:gmdate(86400 + 3 * 3600 + 4 * 60 + 5)
  local expected = { year = 1970, month = 1, day = 2, hour = 3, min = 4, sec = 5, isdst = 0 }
  for key, value in pairs(expected) do t.equal(date[key], value) end
  for key in pairs(date) do t.equal(expected[key] ~= nil, true) end
  t.equal(sys:gmdate(4294967295).year, 2106)
end)

t.case("date is local time, of now unless given a time", function()
  local now, expected = sys:date(), os.date("*t")
  t.equal(now.year, expected.year)
  t.equal(now.month, expected.month)
  local given, local1970 = sys:date(86400), os.date("*t", 86400)
  t.equal(given.day, local1970.day)
  t.equal(given.hour, local1970.hour)
  for _, name in ipairs {"date", "gmdate"} do
    t.raises("Invalid arguments: got nqi.Sys:" .. name .. "(luastring__)\n  Possible overloads:\n" ..
      "     1. nqi.Sys:" .. name .. "() -> luatable__\n     2. nqi.Sys:" .. name .. "(unsigned attime) -> luatable__\n",
      sys[name], sys, "today")
  end
end)

t.case("load runs the script again on every call, in this VM", function()
  sys:load("scripts/counter.lua")
  sys:load("scripts/counter.lua")
  t.equal(loads, 2)
end)

t.case("load of a script that the package lacks does nothing", function()
  t.equal(select("#", sys:load("scripts/absent.lua")), 0)
end)

t.case("a failing script is an error of the caller, named after the file", function()
  t.raises("error: ", sys.load, sys, "scripts/broken.lua")
  t.raises("scripts/broken.lua", sys.load, sys, "scripts/broken.lua")
  t.raises("scripts/halfway.lua:3: stopped halfway", sys.load, sys, "scripts/halfway.lua")
  t.equal(halfway, true)
end)

t.case("scripts that load each other without end fail", function()
  t.raises("Scripts load each other more than 100 deep", sys.load, sys, "scripts/itself.lua")
  t.equal(depth, 100)
end)

t.finish()
