local t = require "testing"

t.case("a string stream is read from its start and written at its end", function()
  local stream = std.stringstream("a\0b")
  stream:write("c")
  t.equal(stream:read(2), "a\0")
  t.equal(stream:good(), true)
  t.equal(stream:read(-1), "bc")
  t.equal(stream:good(), false)
  t.equal(stream:str(), "a\0bc")
end)

t.case("files keep every byte", function()
  local path, bytes = os.tmpname(), ("\r\n\0\255"):rep(50000)
  local output = std.ofstream(path)
  output:write(bytes)
  output:close()
  t.equal(std.ifstream(path):read(#bytes + 1) == bytes, true)
  os.remove(path)
  t.equal(std.ifstream(path):good(), false)
end)

t.case("the VM is that of a package script", function()
  t.equal(dofile or loadfile or getfenv or setfenv, nil)
  t.equal(arg[0]:match("[^/]*$"), "streams_test.lua")
end)

t.finish()
