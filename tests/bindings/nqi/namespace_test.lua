-- The free functions of "nqi", and the calling rules that every function of it follows.
local t = require "testing"

t.case("the version is 3.0, as exactly two numbers", function()
  t.equal(select("#", nqi.version()), 2)
  local major, minor = nqi.version()
  t.equal(major, 3)
  t.equal(minor, 0)
  t.raises("Invalid arguments", nqi.version, 1)
end)

t.case("the log functions take one string", function()
  for _, name in ipairs { "logdebug", "loginfo", "lognotice", "logwarn", "logerror", "logfatal" } do
    t.equal(select("#", nqi[name]("a record of " .. name)), 0)
  end
  t.raises("Too many arguments to `nqi.logwarn'", nqi.logwarn, "a", "b")
  t.raises("Invalid arguments", nqi.logwarn, 5)
end)

t.case("methods need their own kind of self", function()
  t.raises("Cannot call non-static member function without `self' argument", sys.time)
  t.raises("invalid self: expected nqi.Sys, got nqi.Platform", sys.time, platform)
end)

t.case("the built-in platform refuses every request", function()
  t.equal(platform:openInBrowser("https://example.org"), false)
  t.equal(platform:scanMediaFile("film.webm"), false)
  t.equal(platform:takeScreenshot(), false)
end)

t.finish()
