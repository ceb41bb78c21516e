-- "archive", the package of the script (its folder here), and the in-place archives that scripts build.
local t = require "testing"

local function content(archive, name)
  local stream = std.stringstream()
  archive:loadFile(name, stream)
  return stream:str()
end

local function contains(list, wanted)
  for _, name in ipairs(list) do if name == wanted then return true end end
  return false
end

t.case("the package lists, tests and copies its files", function()
  t.equal(contains(archive:getFilesList(), "scripts/counter.lua"), true)
  t.equal(archive:hasFile("scripts/counter.lua"), true)
  t.equal(archive:hasFile("scripts/absent.lua"), false)
  local file = io.open(arg[0]:match("^(.*/)") .. "scripts/counter.lua", "rb")
  t.equal(content(archive, "scripts/counter.lua"), file:read("*a"))
  file:close()
  t.raises("precondition failed", archive.loadFile, archive, "scripts/counter.lua", nil)
  t.raises("Invalid arguments", archive.hasFile, archive, 1)
end)

t.case("saving an archive always fails", function()
  t.equal(archive:save("copy.zip"), false)
end)

t.case("an in-place archive keeps the first content of a name", function()
  local inplace = nqi.InplaceArchive()
  t.equal(#inplace:getFilesList(), 0)
  t.equal(inspect(inplace):find("nqi.FilesArchive:getFilesList() -> luatable__\n", 1, true) ~= nil, true)
  inplace:addNewFile("first", "a.txt")
  inplace:addNewFile("second", "a.txt")
  inplace:addNewFile(std.stringstream("from a stream"), "b.txt")
  t.equal(inplace:hasFile("a.txt"), true)
  t.equal(content(inplace, "a.txt"), "first")
  t.equal(content(inplace, "b.txt"), "from a stream")
  t.raises("precondition failed", inplace.addNewFile, inplace, nil, "c.txt")
  t.raises("invalid self: expected nqi.InplaceArchive, got nqi.FilesArchive", inplace.addNewFile, archive, "x", "y")
end)

t.case("an in-place archive is a files archive, and only an in-place one turns back", function()
  local inplace = nqi.InplaceArchive()
  local asFiles = cast(inplace, nqi.FilesArchive)
  t.equal(t.typeOf(asFiles), "nqi.FilesArchive")
  cast(asFiles, nqi.InplaceArchive):addNewFile("back", "back.txt")
  t.equal(inplace:hasFile("back.txt"), true)
  t.equal(cast(archive, nqi.InplaceArchive), nil)
  t.raises("Invalid arguments", nqi.InplaceArchive, 1)
end)

t.case("an in-place archive reads a disk file whenever it is loaded", function()
  local path = os.tmpname()
  local inplace = nqi.InplaceArchive()
  inplace:addExistingFile(path, "disk.txt")
  local file = io.open(path, "wb")
  file:write("written later")
  file:close()
  t.equal(content(inplace, "disk.txt"), "written later")
  os.remove(path)
  t.raises("error: ", content, inplace, "disk.txt")
  local names = inplace:getFilesList()
  t.equal(#names, 1)
  t.equal(names[1], "disk.txt")
end)

t.case("a stream that Lua and an archive share outlives either", function()
  local stream = std.stringstream("shared")
  local inplace = nqi.InplaceArchive()
  inplace:addNewFile(stream, "s.txt")
  stream = nil
  t.collect()
  t.equal(content(inplace, "s.txt"), "shared")
  local kept = std.stringstream("kept")
  inplace:addNewFile(kept, "k.txt")
  inplace = nil
  t.collect()
  t.equal(kept:str(), "kept")
end)

t.case("an XML writer writes a new file of the archive", function()
  local inplace = nqi.InplaceArchive()
  local writer = inplace:getXmlWriterToNewFile("doc.xml")
  t.equal(t.typeOf(writer), "nqxml.Writer")
  writer:element("root")
  writer:attr("test", "1 < 2 & 3")
  writer:comment("made by a script")
  writer:textElement("child", "a<b")
  writer:element("open")
  writer:text("left open")
  writer:done()
  writer:done()
  writer:element("late")
  local document = content(inplace, "doc.xml")
  t.equal(document:find('<?xml version="1.0" encoding="UTF-8" standalone="yes"?>', 1, true), 1)
  for _, part in ipairs { 'test="1 &lt; 2 &amp; 3"', "<!--made by a script-->", "<child>a&lt;b</child>",
                          "left open</open>", "</root>" } do
    t.equal(document:find(part, 1, true) ~= nil, true)
  end
  t.equal(document:find("late", 1, true), nil)
  t.raises("Invalid arguments", writer.attr, writer, "number", 5)
end)

t.case("a writer that a script drops is finished by the collector", function()
  local inplace = nqi.InplaceArchive()
  local writer = inplace:getXmlWriterToNewFile("dropped.xml")
  writer:element("dropped")
  writer = nil
  t.collect()
  t.equal(content(inplace, "dropped.xml"):find("<dropped/>", 1, true) ~= nil, true)
end)

t.case("a writer may outlive its archive", function()
  local inplace = nqi.InplaceArchive()
  local writer = inplace:getXmlWriterToNewFile("orphan.xml")
  inplace = nil
  t.collect()
  writer:element("still")
  writer:done()
end)

t.case("a second writer of one name writes nowhere", function()
  local inplace = nqi.InplaceArchive()
  inplace:addNewFile("<kept/>", "twice.xml")
  local writer = inplace:getXmlWriterToNewFile("twice.xml")
  writer:element("lost")
  writer:done()
  t.equal(content(inplace, "twice.xml"), "<kept/>")
end)

t.finish()
