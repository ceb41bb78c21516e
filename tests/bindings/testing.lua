-- What the Lua tests share:
--   local t = require "testing"
--   t.case("what it shows", function() t.equal(1 + 1, 2) end)
--   t.finish()
local t = {}

local passed, failures = 0, {}

--- Runs one case; a failure does not stop the later ones.
function t.case(name, body)
  local ok, message = xpcall(body, debug.traceback)
  if ok then passed = passed + 1 else failures[#failures + 1] = name .. ": " .. tostring(message) end
end

function t.finish()
  if #failures > 0 or passed == 0 then
    error(("%d of %d cases failed\n%s"):format(#failures, passed + #failures, table.concat(failures, "\n\n")), 0)
  end
end

function t.equal(actual, expected)
  if actual ~= expected then error(("expected %s, got %s"):format(tostring(expected), tostring(actual)), 2) end
end

local function isNear(actual, expected, tolerance) return math.abs(actual - expected) <= (tolerance or 1e-9) end

function t.near(actual, expected, tolerance)
  if not isNear(actual, expected, tolerance) then error(("expected %s, got %s"):format(expected, actual), 2) end
end

--- Compares a vector or a quaternion with the list of its components.
function t.vector(actual, expected, tolerance)
  for i, number in ipairs(expected) do
    local name = ("xyzw"):sub(i, i)
    local component = actual[name](actual)
    if not isNear(component, number, tolerance) then
      error(("expected %s as %s, got %s"):format(number, name, component), 2)
    end
  end
end

--- The call must raise an error that contains the text.
function t.raises(text, f, ...)
  local ok, message = pcall(f, ...)
  if ok then error(("expected the error %q, got none"):format(text), 2) end
  if not tostring(message):find(text, 1, true) then
    error(("expected the error %q, got %q"):format(text, tostring(message)), 2)
  end
end

--- The method must fail its precondition.
function t.refuses(object, method, ...) return t.raises("precondition failed: ", object[method], object, ...) end

--- The Lua type of a bound value, such as "osg.Group".
function t.typeOf(value) return tostring(value):match("^[^:]*") end

--- Runs the collector until the finalisers of all that is unreachable have run.
function t.collect()
  collectgarbage()
  collectgarbage()
end

return t
