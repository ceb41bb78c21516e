// What a package's script puts in the running viewer: handlers of the user's clicks, films, texts and particles.

#include "Desktop.h"
#include "support/Ffmpeg.h"
#include "support/Files.h"
#include "support/HostileFiles.h"
#include "support/Packages.h"
#include "support/Wait.h"

#include <gmock/gmock.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <iostream>
#include <iterator>
#include <map>
#include <regex>
#include <sstream>
#include <vector>

using namespace test;
using testing::HasSubstr;
namespace fs = std::filesystem;

namespace {

/// Puts a node in front of the scene's camera, 10 units ahead, where every script here shows what it makes, after
/// painting it in its colour: the viewer's shaders take the colours of what scripts make from their visitor.
const char* const preamble = R"(
function onMarkerFound() end
local function inFront(node, x, y, z)
    local place = osg.MatrixTransform()
    place:setMatrix(osg.Matrix.translate(x or 0, y or 0, z or -10))
    place:addChild(node)
    place:accept(NQosgUtil.UniformSetVisitor())
    nqar:sceneRoot():addChild(place)
    return place
end
local function paint(node, r, g, b)
    local material = osg.Material()
    material:setAmbient(osg.Material.FRONT_AND_BACK, osg.Vec4(r, g, b, 1))
    material:setDiffuse(osg.Material.FRONT_AND_BACK, osg.Vec4(r, g, b, 1))
    node:getOrCreateStateSet():setAttributeAndModes(material)
end
)";

/// The pixels for which the test holds, and the rectangle around them.
struct Found {
    int pixels = 0;
    Region bounds{0, 0, 0, 0};
    int centreX() const { return bounds.x + bounds.width / 2; }
    int centreY() const { return bounds.y + bounds.height / 2; }
};

Found find(const Screenshot& shot, const std::function<bool(const Rgb&)>& test)
{
    int left = shot.width(), top = shot.height(), right = -1, bottom = -1;
    Found found;
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x)
            if (test(shot.at(x, y))) {
                left = std::min(left, x), right = std::max(right, x);
                top = std::min(top, y), bottom = std::max(bottom, y);
                ++found.pixels;
            }
    if (found.pixels > 0)
        found.bounds = {left, top, right - left + 1, bottom - top + 1};
    return found;
}

/// Colours by their hue alone, whatever the lights make of them; the overlay's oranges and the camera row's frame are
/// none of them.
bool reddish(const Rgb& c)
{
    return c.red > 80 && c.red > 3 * c.green && c.red > 3 * c.blue;
}
bool greenish(const Rgb& c)
{
    return c.green > 80 && c.green > 3 * c.red && c.green > 3 * c.blue;
}
bool yellowish(const Rgb& c)
{
    return c.red > 120 && c.green > 120 && c.blue * 3 < c.green && std::abs(c.red - c.green) < 40;
}
bool magentaish(const Rgb& c)
{
    return c.red > 120 && c.blue > 120 && c.green * 3 < c.red && std::abs(c.red - c.blue) < 40;
}

int occurrences(const std::string& text, const std::string& part)
{
    int found = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++found;
    return found;
}

/// What a script does wrong, after writing "mistake" to the log; and whether the viewer goes on drawing.
struct Mistake {
    enum Drawing {
        STOPS,     ///< The render thread is kept, or has ended on the failure.
        COUNTED,   ///< The script's counter of frames goes on.
        INTERFACE, ///< The on-screen interface goes on answering the pointer; the package's scripts are gone.
        UNPLUGGED, ///< The counter goes on once the camera's file is taken away, which ends the marker's appearance.
        ENDS       ///< The viewer closes by itself, in order, with the status that the script gave.
    };
    /// What becomes of the memory that the scripts may take (NQ_SCRIPT_MEMORY).
    enum Memory {
        UNBOUNDED,
        WHOLE_BUDGET,   ///< The script fills it and is refused; it logs "kept N MB" once it is refused.
        TENTH_OF_BUDGET, ///< The resident memory grows by a tenth of it at most: the script takes little for long.
        /// The resident memory grows by the budget and half as much again at most, the bound of what the viewer may
        /// take for the package besides its own, and a little over it that the guard may take to see it passed.
        WITHIN_BOUND,
        /// What the program keeps for the script is refused with "not enough memory" (the script logs "refused: "
        /// and the message) once the viewer's memory would pass the budget and a quarter of it again (128 MB at
        /// least) for the viewer's own; the resident memory grows by that much at most.
        WITHIN_BUDGET
    };
    const char* name;
    std::string script;
    Drawing drawing;
    bool tracked; ///< The camera replays the clip of a moving marker, whose poses reach the script.
    Memory memory = UNBOUNDED;
    const char* record = ""; ///< What the log shows besides, in time.
};

/// The status that the scripts that end the program give.
constexpr int scriptsStatus = 3;

/// Where the camera's file is, in the scripts that take it away.
const char* const cameraPlace = "@CAMERA@";

/// The megabytes of pictures that a script that drops them makes: half as much again as the scripts may take, so that
/// pictures that were never collected would have it refused on the way.
const char* const droppedPlace = "@DROPPED_MB@";
constexpr std::size_t scriptMemory = NQ_SCRIPT_MEMORY;
constexpr std::size_t megabyte = 1 << 20;
constexpr std::size_t droppedMemory = scriptMemory + scriptMemory / 2;

/// The bytes of a huge string that a script makes, which its budget holds many times: a tenth of it.
const char* const tenthPlace = "@TENTH@";
const std::string hugeMessageRecord =
    "[... cut: the message has " + std::to_string(scriptMemory / 10) + " bytes]";

/// Makes a picture of a few megabytes. Where it is written, every pixel is, so that all of it is in memory, except in
/// a sanitizer build, whose resident memory is not judged and which writes slowly; the pixels of an unwritten picture
/// take no memory until they are, and cost the machine no time, yet count in full.
const std::string pictures = std::string("local writesPixels = ") + (sanitized ? "false" : "true") + R"(
    local function picture(megabytes, written)
        local image = osg.Image()
        image:allocateImage(512, 512 * megabytes, 1, GLenum.GL_RGBA, GLenum.GL_UNSIGNED_BYTE)
        if written and writesPixels then image:flipVertical() end
        return image
    end
)";

void PrintTo(const Mistake& mistake, std::ostream* stream)
{
    *stream << mistake.name;
}

/// Writes to the log every tenth frame that the viewer draws, whatever becomes of the package's node and scene.
const char* const frameCounter = R"(
    local frames = 0
    viewer:addEventHandler(osgGA.GUIEventHandler(function(ea)
        if ea:getEventType() == osgGA.GUIEventAdapter.FRAME then
            frames = frames + 1
            if frames % 10 == 0 then nqi.loginfo("frames drawn") end
        end
        return false
    end))
)";

/// Compiled code and a damaged copy of it, and a function that hands each chunk to every loader, whole and in parts.
const std::string compiledCode = R"(
    local code = string.dump(function(a) return a + 1 end)
    local damaged = code:sub(1, 8) .. ("\255"):rep(#code - 8)
    local function loadEach(...)
        for _, load in ipairs({load, loadstring}) do
            for _, chunk in ipairs({...}) do
                local f = load(chunk)
                if f then f(1) end
                local left = chunk
                f = load(function() local part = left left = nil return part end)
                if f then f(1) end
            end
        end
    end
)";

/// What the script hears once the program is refused memory for it.
const char* const notEnoughMemory = "not enough memory";

/// Adds one more of what `make` makes every frame to what the script keeps, until it is refused or stopped.
const char* const keeper = R"(
    local function keepMaking(make)
        local kept, refused = {}, false
        nqar:handleEvents(2, function()
            if frames < 20 then return false end -- The viewer's own memory settles in its first frames.
            if #kept == 0 then nqi.loginfo("mistake") end
            local ok, made = pcall(make, #kept)
            if ok then
                kept[#kept + 1] = made
            elseif not refused then
                refused = true
                nqi.loginfo("refused: " .. tostring(made))
            end
            return false
        end)
    end
)";

/// A box in front of the camera, whose callbacks fail every time that they are called.
const char* const failingBox = R"(
    local box = osg.Geode()
    box:addDrawable(osg.ShapeDrawable(osg.Box(osg.Vec3(0, 0, 0), 1)))
    paint(box, 0, 1, 0)
    inFront(box)
    local function fail() nqi.loginfo("mistake") error("the callback fails") end
)";

const Mistake mistakes[] = {
    // Memory that the program keeps for a script outside its state, by whatever binding: the program's allocations in
    // the script's calls are refused once they would take the viewer past the budget and its own share.
    {"KeepsHeightFieldsWithoutEnd", keeper + std::string(R"(
        keepMaking(function()
            local field = osg.HeightField()
            field:allocate(8192, 8192)
            return field
        end))"),
     Mistake::COUNTED, false, Mistake::WITHIN_BUDGET, notEnoughMemory},
    {"KeepsNodesWithHugeNamesWithoutEnd", keeper + std::string(R"(
        local name = ("x"):rep(@TENTH@ / 2)
        keepMaking(function(count)
            local node = osg.Group()
            node:setName(name .. count)
            return node
        end))"),
     Mistake::COUNTED, false, Mistake::WITHIN_BUDGET, notEnoughMemory},
    {"KeepsUniformsOfManyElementsWithoutEnd", keeper + std::string(R"(
        keepMaking(function()
            local uniforms = {}
            for i = 1, 32 do uniforms[i] = osg.Uniform(osg.Uniform.FLOAT_MAT4, "u", 65536) end
            return uniforms
        end))"),
     Mistake::COUNTED, false, Mistake::WITHIN_BUDGET, notEnoughMemory},
    // A stream takes the refusal for a failed write, and goes on bad.
    {"WritesToAStreamWithoutEnd", keeper + std::string(R"(
        local stream, part = std.stringstream(), ("x"):rep(@TENTH@ / 4)
        keepMaking(function()
            stream:write(part)
            return true
        end))"),
     Mistake::COUNTED, false, Mistake::WITHIN_BUDGET, notEnoughMemory},
    // Many small objects, each with its own allocations.
    {"AddsChildrenWithoutEnd", keeper + std::string(R"(
        local group = osg.Group()
        keepMaking(function()
            for i = 1, 100000 do group:addChild(osg.Group()) end
            return true
        end))"),
     Mistake::COUNTED, false, Mistake::WITHIN_BUDGET, notEnoughMemory},
    {"BindsAttributesOfHugeNamesWithoutEnd", keeper + std::string(R"(
        local program, name = osg.Program(), ("a"):rep(@TENTH@ / 2)
        keepMaking(function(count)
            program:addBindAttribLocation(name .. count, 1)
            return true
        end))"),
     Mistake::COUNTED, false, Mistake::WITHIN_BUDGET, notEnoughMemory},
    {"AllocatesAHugeImageWithoutEnd", keeper + std::string(R"(
        keepMaking(function()
            local image = osg.Image()
            image:allocateImage(16384, 16384, 1, GLenum.GL_RGBA, GLenum.GL_UNSIGNED_BYTE)
            return image
        end))"),
     Mistake::COUNTED, false, Mistake::WITHIN_BUDGET, notEnoughMemory},
    {"ResizesVertexArraysWithoutEnd", keeper + std::string(R"(
        keepMaking(function()
            local vertices = osg.Vec3Array(1)
            vertices:resize(8000000)
            return vertices
        end))"),
     Mistake::COUNTED, false, Mistake::WITHIN_BUDGET, notEnoughMemory},
    {"AddsPrimitiveSetsWithoutEnd", keeper + std::string(R"(
        local geometry = osg.Geometry()
        keepMaking(function()
            for i = 1, 20000 do geometry:addPrimitiveSet(osg.DrawArrays(osg.PrimitiveSet.TRIANGLES, 0, 3)) end
            return true
        end))"),
     Mistake::COUNTED, false, Mistake::WITHIN_BUDGET, notEnoughMemory},
    {"AddsUniformsToAStateSetWithoutEnd", keeper + std::string(R"(
        local state = osg.StateSet()
        keepMaking(function(count)
            for i = 1, 5000 do state:addUniform(osg.Uniform.Float("u" .. count .. "_" .. i, 1)) end
            return true
        end))"),
     Mistake::COUNTED, false, Mistake::WITHIN_BUDGET, notEnoughMemory},
    {"ShowsHugeTextsIn3DWithoutEnd", keeper + std::string(R"(
        local letters = ("y"):rep(@TENTH@ / 100)
        keepMaking(function()
            local text = osgText.Text3D()
            text:setText(letters)
            return text
        end))"),
     Mistake::COUNTED, false, Mistake::WITHIN_BUDGET, notEnoughMemory},
    {"KeepsStatisticsWithoutEnd", keeper + std::string(R"(
        keepMaking(function()
            local stats = osg.Stats("stats")
            stats:allocate(1048576)
            return stats
        end))"),
     Mistake::COUNTED, false, Mistake::WITHIN_BUDGET, notEnoughMemory},
    // Texts laid out in the scene, where the one refused stays, and is drawn.
    {"ShowsHugeTextsWithoutEnd", keeper + std::string(R"(
        local texts, letters = osg.Geode(), ("y"):rep(@TENTH@ / 100)
        inFront(texts)
        keepMaking(function()
            local text = osgText.Text()
            texts:addDrawable(text)
            text:setText(letters)
            texts:removeDrawable(text)
            return text
        end))"),
     Mistake::COUNTED, false, Mistake::WITHIN_BUDGET, notEnoughMemory},
    // Particles that live long, emitted faster than the frames can draw them: those that would take the scripts
    // past their budget are not made.
    {"EmitsParticlesWithoutEnd", R"(
        local particle = osgParticle.Particle()
        particle:setLifeTime(1000)
        local system = osgParticle.ParticleSystem()
        system:setDefaultParticleTemplate(particle)
        local emitter = osgParticle.ModularEmitter()
        emitter:setParticleSystem(system)
        local counter = osgParticle.RandomRateCounter()
        counter:setRateRange(2000000, 2000000)
        emitter:setCounter(counter)
        nqar:sceneRoot():addChild(emitter)
        local cloud = osg.Geode()
        cloud:addDrawable(system)
        inFront(cloud)
        local updater = osgParticle.ParticleSystemUpdater()
        updater:addParticleSystem(system)
        nqar:sceneRoot():addChild(updater)
        nqi.loginfo("mistake"))",
     Mistake::COUNTED, false, Mistake::WITHIN_BOUND, "A particle system of a script makes no more particles than"},
    // Each kind of callback that a traversal of the viewer's frame runs: that traversal ends, the frames go on.
    {"FailsInANodesUpdateCallback", failingBox + std::string(R"(
        box:setUpdateCallback(osg.NodeCallback(fail)))"),
     Mistake::COUNTED, false, Mistake::UNBOUNDED, "that the update traversal called failed: main.lua:"},
    {"FailsInANodesCullCallback", failingBox + std::string(R"(
        box:setCullCallback(osg.NodeCallback(fail)))"),
     Mistake::COUNTED, false, Mistake::UNBOUNDED, "that the cull traversal called failed: main.lua:"},
    {"FailsInANodesEventCallback", failingBox + std::string(R"(
        box:setEventCallback(osg.NodeCallback(fail)))"),
     Mistake::COUNTED, false, Mistake::UNBOUNDED, "that the event traversal called failed: main.lua:"},
    {"FailsInAPlainCallback", failingBox + std::string(R"(
        box:setUpdateCallback(osg.Callback(function() fail() end)))"),
     Mistake::COUNTED, false, Mistake::UNBOUNDED, "that the update traversal called failed: main.lua:"},
    {"FailsInAnAttributesCallback", failingBox + std::string(R"(
        local material = osg.Material()
        material:setUpdateCallback(osg.StateAttributeCallback(fail))
        box:getOrCreateStateSet():setAttributeAndModes(material))"),
     Mistake::COUNTED, false, Mistake::UNBOUNDED, "that the update traversal called failed: main.lua:"},
    {"FailsInAnEventHandlerOfTheViewer", failingBox + std::string(R"(
        viewer:addEventHandler(osgGA.GUIEventHandler(fail)))"),
     Mistake::COUNTED, false, Mistake::UNBOUNDED, "that the event traversal called failed: main.lua:"},
    {"FailsInAnUpdateOperationOfTheViewer", failingBox + std::string(R"(
        viewer:addUpdateOperation(osg.Operation(fail, "failing", true)))"),
     Mistake::COUNTED, false, Mistake::UNBOUNDED, "that the update traversal called failed: main.lua:"},
    {"FailsInADrawablesUpdateCallback", failingBox + std::string(R"(
        box:getDrawable(0):setUpdateCallback(osg.Callback(function() fail() end)))"),
     Mistake::COUNTED, false, Mistake::UNBOUNDED, "that the update traversal called failed: main.lua:"},
    {"FailsInADrawablesCullCallback", failingBox + std::string(R"(
        box:getDrawable(0):setCullCallback(osg.Callback(function() fail() end)))"),
     Mistake::COUNTED, false, Mistake::UNBOUNDED, "that the cull traversal called failed: main.lua:"},
    {"FailsInTheCamerasCullCallback", failingBox + std::string(R"(
        viewer:getCamera():setCullCallback(osg.NodeCallback(fail)))"),
     Mistake::COUNTED, false, Mistake::UNBOUNDED, "that the cull traversal called failed: main.lua:"},
    {"FailsInTheCamerasUpdateCallback", failingBox + std::string(R"(
        viewer:getCamera():setUpdateCallback(osg.NodeCallback(fail)))"),
     Mistake::COUNTED, false, Mistake::UNBOUNDED, "that the update traversal called failed: main.lua:"},
    {"FailsInAnEventHandlerOfTheCamera", failingBox + std::string(R"(
        viewer:getCamera():addEventCallback(osgGA.GUIEventHandler(fail)))"),
     Mistake::COUNTED, false, Mistake::UNBOUNDED, "that the event traversal called failed: main.lua:"},
    {"FailsInAnEventHandlerOfANode", failingBox + std::string(R"(
        box:addEventCallback(osgGA.EventHandler(fail)))"),
     Mistake::COUNTED, false, Mistake::UNBOUNDED, "that the event traversal called failed: main.lua:"},
    {"FailsInACaptureOfTheScreen", failingBox + std::string(R"(
        local capture = osgViewer.ScreenCaptureHandler(osgViewer.ScreenCaptureHandler.CaptureOperation(fail))
        viewer:addEventHandler(capture)
        nqar:handleEvents(2, function() capture:captureNextFrame(viewer) return false end))"),
     Mistake::COUNTED, false, Mistake::UNBOUNDED, "that the cull or draw traversal called failed: main.lua:"},
    {"FailsInASwapOfTheBuffers", failingBox + std::string(R"(
        viewer:getCamera():getGraphicsContext():setSwapCallback(osg.GraphicsContext.SwapCallback(fail)))"),
     Mistake::COUNTED, false, Mistake::UNBOUNDED, "that the cull or draw traversal called failed: main.lua:"},
    {"FailsInAVisitorThatAFrameFunctionRuns", failingBox + std::string(R"(
        local visitor = osg.NodeVisitor(osg.NodeVisitor.TRAVERSE_ALL_CHILDREN)
        visitor:nodeHandler(fail)
        nqar:handleEvents(2, function() box:accept(visitor) return false end))"),
     Mistake::COUNTED, false, Mistake::UNBOUNDED, "The per-frame function of main.lua:"},
    {"BusyInANodesUpdateCallback", failingBox + std::string(R"(
        box:setUpdateCallback(osg.NodeCallback(function()
            nqi.loginfo("mistake")
            while true do nqar:sceneRoot() end
        end)))"),
     Mistake::STOPS, false},
    {"RemovesItsOwnNodeInAFrameFunction", R"(
        nqar:handleEvents(2, function()
            nqi.loginfo("mistake")
            local node = nqar:sceneRoot():getParent(0)
            node:getParent(0):removeChild(node)
            return false
        end))",
     Mistake::INTERFACE, false},
    {"ReplacesTheScenesDataInAFrameFunction", R"(
        nqar:handleEvents(2, function()
            nqi.loginfo("mistake")
            viewer:setSceneData(osg.Group())
            return false
        end))",
     Mistake::COUNTED, false},
    {"TakesMemoryWithoutEndInAFrameFunction", R"(
        local once = true
        nqar:handleEvents(2, function()
            if once then
                once = false
                nqi.loginfo("mistake")
                local all = {}
                while true do all[#all + 1] = ("x"):rep(1000000) .. #all end
            end
            return false
        end))",
     Mistake::COUNTED, false},
    {"TakesMemoryWithoutEndWhileLoading", R"(
        nqi.loginfo("mistake")
        local all = {}
        while true do all[#all + 1] = ("x"):rep(1000000) .. #all end)",
     Mistake::STOPS, false},
    // Loops that LuaJIT compiles, which the stop reaches where they call the program or allocate.
    {"NeverReturnsWhileLoading", R"(
        nqi.loginfo("mistake")
        while true do nqar:sceneRoot() end)",
     Mistake::STOPS, false},
    {"NeverReturnsFromAFrameFunction", R"(
        nqar:handleEvents(2, function()
            nqi.loginfo("mistake")
            local n = 0
            while true do n = n + 1 made = {n} end
        end))",
     Mistake::STOPS, false},
    {"NeverReturnsFromAFrameFunctionThatCallsTheProgram", R"(
        nqar:handleEvents(2, function()
            nqi.loginfo("mistake")
            while true do nqar:sceneRoot() end
        end))",
     Mistake::STOPS, false},
    // Waits of the render thread's own for what never comes, which the close ends.
    {"WaitsForALindaInAFrameFunction", R"(
        local linda = lanes.linda()
        nqar:handleEvents(2, function()
            nqi.loginfo("mistake")
            linda:receive("k")
        end))",
     Mistake::STOPS, false},
    {"JoinsALaneThatNeverEndsInAFrameFunction", R"(
        local linda = lanes.linda()
        nqar:handleEvents(2, function()
            nqi.loginfo("mistake")
            lanes.gen("*", function() linda:receive("never") end)():join()
        end))",
     Mistake::STOPS, false},
    {"JoinsALaneWithoutATimeoutInAFrameFunction", R"(
        local linda = lanes.linda()
        nqar:handleEvents(2, function()
            nqi.loginfo("mistake")
            lanes.gen("*", function() linda:receive("never") end)():join(nil)
        end))",
     Mistake::STOPS, false},
    {"WaitsForOneOfManyLindaKeysInAFrameFunction", R"(
        local linda = lanes.linda()
        nqar:handleEvents(2, function()
            nqi.loginfo("mistake")
            linda:receive(nil, "a", "b", "c")
        end))",
     Mistake::STOPS, false},
    {"SleepsForEverWhileLoading", R"(
        nqi.loginfo("mistake")
        lanes.sleep(1e9))",
     Mistake::STOPS, false},
    // Every allocation of its own fails, and is caught; the program's values for its handlers still go in.
    {"FillsItsMemoryAndKeepsItFull", R"(
        local hoard = {}
        local function add(make) hoard[#hoard + 1] = make() end
        local function big() return ("x"):rep(1000000) .. #hoard end
        local function small() return ("y"):rep(1000) .. #hoard end
        local function empty() return {} end
        function onMarkerFound()
            return function() poses = (poses or 0) + 1 end, function() end
        end
        nqar:handleEvents(2, function()
            if #hoard == 0 then
                nqi.loginfo("mistake")
                for _, make in ipairs({big, small, empty}) do
                    while pcall(add, make) do end
                end
            end
            return false
        end))",
     Mistake::COUNTED, true},
    {"MakesObjectsWhoseFinalisersFailInAFrameFunction", R"(
        local warned = false
        nqar:handleEvents(2, function()
            if not warned then warned = true nqi.loginfo("mistake") end
            for _ = 1, 20 do
                getmetatable(newproxy(true)).__gc = function() error("a finaliser fails") end
            end
            return false
        end))",
     Mistake::COUNTED, true},
    {"EndsTheProgramInALane", R"(
        nqi.loginfo("mistake")
        ending = lanes.gen("*", function(status) os.exit(status) end)(3))",
     Mistake::ENDS, false},
    {"EndsTheProgramInAFrameFunction", R"(
        nqar:handleEvents(2, function()
            nqi.loginfo("mistake")
            os.exit(3)
        end))",
     Mistake::ENDS, false},
    // Standard input is open, and nothing comes: only the close's cancellation ends the wait, by leaving the lane.
    {"WaitsForInputInALane", R"(
        reading = lanes.gen("*", function() return io.read() end)()
        nqi.loginfo("mistake"))",
     Mistake::COUNTED, false},
    // Error values whose conversion to text fails in each way: the report falls back on the value's type.
    {"RaisesAValueWhoseToStringNeverEndsInAPoseFunction", R"(
        function onMarkerFound()
            return function()
                       nqi.loginfo("mistake")
                       error(setmetatable({}, {__tostring = function(s) return tostring(s) end}))
                   end,
                   function() end
        end)",
     Mistake::COUNTED, true},
    {"RaisesValuesWhoseToStringFailsInAFrameFunction", R"(
        local shapes = {
            function(s) error(s) end,
            function(s) return {} end,
            function(s) coroutine.yield() end,
            function(s) local x = "x" while true do x = x .. x end end, -- Until the script's memory is full.
            function(s) error(("y"):rep(10000000)) end,
        }
        -- Each once, then the cheap ones over and over.
        local turn = 0
        nqar:handleEvents(2, function()
            nqi.loginfo("mistake")
            turn = turn + 1
            error(setmetatable({}, {__tostring = shapes[turn] or shapes[turn % 3 + 1]}))
        end))",
     Mistake::COUNTED, false},
    {"RaisesAHugeMessageInAFrameFunction", R"(
        local huge
        nqar:handleEvents(2, function()
            nqi.loginfo("mistake")
            huge = huge or ("x"):rep(100000000)
            error(huge, 0) -- As it is: no place is prefixed, which would copy it.
        end))",
     Mistake::COUNTED, false},
    // Raised with the place of its caller, which is not put before it: that would copy all of it on every raise.
    {"RaisesAHugeMessageInAPoseFunction", R"(
        local huge = ("x"):rep(@TENTH@)
        function onMarkerFound()
            return function()
                       nqi.loginfo("mistake")
                       error(huge)
                   end,
                   function() end
        end)",
     Mistake::COUNTED, true, Mistake::UNBOUNDED, hugeMessageRecord.c_str()},
    // LuaJIT runs compiled code unverified: damaged code, or any, is refused by every loader.
    {"LoadsDamagedCompiledCodeInAFrameFunction", compiledCode + R"(
        nqar:handleEvents(2, function()
            nqi.loginfo("mistake")
            loadEach(code, damaged)
            return false
        end))",
     Mistake::COUNTED, false},
    {"LoadsDamagedCompiledCodeInALane", compiledCode + R"(
        loading = lanes.gen("*", function(...)
            loadEach(...)
        end)(code, damaged)
        nqi.loginfo("mistake"))",
     Mistake::COUNTED, false},
    // Pictures of 1 to 6 MB: those kept are refused once they would take the scripts past their budget, each frame
    // again; those dropped are collected in time, and never refused.
    {"KeepsPicturesWithoutEndInAFrameFunction", pictures + R"(
        local kept, taken, refused = {}, 0, false
        nqar:handleEvents(2, function()
            if taken == 0 then nqi.loginfo("mistake") end
            for _ = 1, refused and 1 or 16 do
                local size = #kept % 6 + 1
                local ok, message = pcall(function() kept[#kept + 1] = picture(size) end)
                if ok then
                    taken = taken + size
                elseif not refused then
                    refused = true
                    nqi.loginfo(("kept %d MB, then refused: %s"):format(taken, message))
                end
                if not ok then break end
            end
            return false
        end))",
     Mistake::COUNTED, false, Mistake::WHOLE_BUDGET, "then refused: "},
    {"DropsPicturesWithoutEndInAFrameFunction", pictures + R"(
        local taken, failed = 0, false
        nqar:handleEvents(2, function()
            if taken == 0 then nqi.loginfo("mistake") end
            for _ = 1, 16 do
                local size = taken % 6 + 1
                local ok, message = pcall(picture, size, true)
                if not ok and not failed then failed = true nqi.loginfo("refused: " .. message) end
                taken = taken + size
            end
            if not failed and taken >= @DROPPED_MB@ and taken < @DROPPED_MB@ + 16 * 6 then
                nqi.loginfo("dropped more than the budget")
            end
            return false
        end))",
     Mistake::COUNTED, false, Mistake::TENTH_OF_BUDGET, "dropped more than the budget"},
    // Garbage of a collector that the script stopped is collected before anything is refused.
    {"StopsTheCollectorAndDropsStringsInAFrameFunction", R"(
        local dropped, failed = 0, false
        nqar:handleEvents(2, function()
            if dropped == 0 then nqi.loginfo("mistake") collectgarbage("stop") end
            local ok, message = pcall(function()
                local frame = {} -- Dropped with the frame.
                for i = 1, 16 do frame[i] = ("x"):rep(1000000) .. dropped dropped = dropped + 1 end
            end)
            if not ok and not failed then failed = true nqi.loginfo("refused: " .. message) end
            if not failed and dropped >= @DROPPED_MB@ and dropped < @DROPPED_MB@ + 16 then
                nqi.loginfo("dropped more than the budget")
            end
            return false
        end))",
     Mistake::COUNTED, false, Mistake::WITHIN_BOUND, "dropped more than the budget"},
    // The marker is tracked when its camera goes; the script hears it lost, though no frame comes any more.
    {"HasItsCameraPulledOutWhileAMarkerIsTracked", R"(
        local posed = false
        function onMarkerFound()
            return function()
                       if not posed then posed = true nqi.loginfo("mistake") end
                   end,
                   function()
                       if not io.open("@CAMERA@") then nqi.loginfo("lost once the camera went") end
                   end
        end)",
     Mistake::UNPLUGGED, true},
};

/// The viewer on a camera that sees an empty desk, with a package of the sample's configuration and a script of the
/// test's.
class Script : public testing::Test {
protected:
    Script()
    {
        writeFile(folder / "camera.png", ffmpeg("-f lavfi -i color=c=gray:s=640x480 -frames:v 1 -c:v png -f image2"));
    }

    /// Makes the package with the script and any further files, starts the viewer on it, with the camera's file (the
    /// empty desk's by default), and presses its start button.
    void start(const std::string& script, PackageFiles files = {}, fs::path camera = {})
    {
        if (camera.empty())
            camera = folder / "camera.png";
        PackageFiles sample = sampleFiles("dashdot", preamble + script);
        files.merge(sample); // The test's own files stand.
        makeDirectoryPackage(folder / "package", files);

        viewer = std::make_unique<RunningViewer>(std::vector<std::string>{(folder / "package").string()},
                                                 std::map<std::string, std::string>{{"NQ_CAMERAS", camera.string()}},
                                                 program);
        Found play;
        ASSERT_TRUE(waitUntil([&] {
            play = find(desktop.shoot(), [](const Rgb& c) {
                return std::abs(c.red - playTriangle.red) <= 6 && std::abs(c.green - playTriangle.green) <= 6 &&
                       std::abs(c.blue - playTriangle.blue) <= 6;
            });
            return play.pixels > visible || !viewer->running();
        })) << viewer->log();
        ASSERT_TRUE(viewer->running()) << "Ended with status " << viewer->waitForExit(std::chrono::seconds(0)) << "\n"
                                       << viewer->log();
        ASSERT_THAT(viewer->log(), HasSubstr(ready));
        desktop.click(play.centreX(), play.centreY());
    }

    /// Waits until the screen shows what the test looks for; keeps the last picture under the name.
    Found waitFor(const std::string& name, const std::function<bool(const Rgb&)>& test, int pixels = visible)
    {
        Found found;
        const bool shown = waitUntil([&] {
            last = std::make_unique<Screenshot>(desktop.shoot());
            found = find(*last, test);
            return found.pixels > pixels || !viewer->running();
        });
        last->save(buildDir() / "test-output/nqi_viewer" / (name + ".png"));
        EXPECT_TRUE(shown && viewer->running()) << name << "\n" << viewer->log();
        return found;
    }

    bool logged(const std::string& text, std::chrono::seconds patience = test::patience) const
    {
        return waitUntil([&] { return viewer->log().find(text) != std::string::npos; }, patience);
    }

    TemporaryDirectory folder;
    Desktop desktop;
    fs::path program; ///< What start() runs; the build's viewer where empty.
    std::unique_ptr<RunningViewer> viewer;
    std::unique_ptr<Screenshot> last;
};

TEST_F(Script, AClickReachesTheScriptsEventHandlerAndPickObserverWithTheNodeUnderIt)
{
    start(R"(
        local E = osgGA.GUIEventAdapter
        local box = osg.Geode()
        box:setName("target")
        local shape = osg.ShapeDrawable(osg.Box(osg.Vec3(0, 0, 0), 1))
        box:addDrawable(shape)
        paint(box, 0, 1, 0)
        inFront(box, 2, 0)
        viewer:addEventHandler(osgGA.GUIEventHandler(function(ea, aa)
            local kind = ea:getEventType()
            if kind == E.PUSH or kind == E.RELEASE then
                nqi.loginfo(("%s at %d %d of %d %d"):format(kind == E.PUSH and "pressed" or "released",
                    ea:getX(), ea:getY(), ea:getWindowWidth(), ea:getWindowHeight()))
            end
            return false
        end))
        local picker = NQosgGA.PickHandler()
        local observer = NQosgGA.PickHandler.Observer()
        observer:setOnClickCb(function(node)
            nqi.loginfo("picked " .. (node and node:getName() or "nothing"))
            return true
        end)
        picker:registerObserver(observer)
        viewer:addEventHandler(picker)
    )");
    const Found box = waitFor("click-target", greenish);
    ASSERT_GT(box.pixels, visible);
    const Region window = desktop.windowGeometry(title);
    const std::regex released("released at (-?\\d+) (-?\\d+) of (\\d+) (\\d+)");
    const auto releases = [&] {
        const std::string log = viewer->log();
        std::vector<std::array<int, 4>> found;
        for (auto at = std::sregex_iterator(log.begin(), log.end(), released); at != std::sregex_iterator(); ++at)
            found.push_back({std::stoi((*at)[1]), std::stoi((*at)[2]), std::stoi((*at)[3]), std::stoi((*at)[4])});
        return found;
    };
    // The start button's own click is not the script's.
    const std::size_t before = releases().size();
    ASSERT_EQ(occurrences(viewer->log(), "picked target"), 0) << viewer->log();

    desktop.click(box.centreX(), box.centreY());
    ASSERT_TRUE(waitUntil([&] { return releases().size() > before; })) << viewer->log();
    ASSERT_TRUE(logged("picked target")) << viewer->log();
    // The handler has the click where it was, in the view's pixels from its lower left; the view fills the window
    // below its menu.
    const auto click = releases().back();
    const int viewTop = window.y + window.height - click[3];
    EXPECT_NEAR(click[0], box.centreX() - window.x, 1) << viewer->log();
    EXPECT_NEAR(click[1], click[3] - 1 - (box.centreY() - viewTop), 1) << viewer->log();
    EXPECT_EQ(click[2], window.width);

    // A click beside the box reaches the handler, but picks no target.
    desktop.click(box.bounds.x - box.bounds.width / 2, box.centreY());
    ASSERT_TRUE(waitUntil([&] { return releases().size() > before + 1; })) << viewer->log();
    EXPECT_EQ(occurrences(viewer->log(), "picked target"), 1) << viewer->log();
    EXPECT_EQ(viewer->close(), 0) << viewer->log();
}

TEST_F(Script, AFilmFromThePackagePlaysOnAModel)
{
    // A second of red and a second of green, over and over.
    const std::string film = ffmpeg("-f lavfi -i 'color=c=red:s=32x32:r=10:d=1 [r]; color=c=lime:s=32x32:r=10:d=1 [g];"
                                    " [r][g] concat=n=2' -c:v libvpx -f webm");
    start(R"(
        local stream = std.stringstream()
        archive:loadFile("film.webm", stream)
        film = NQosgAV.WebMImageStream(stream)
        local screen = osg.Geode()
        screen:addDrawable(osg.createTexturedQuadGeometry(osg.Vec3(-1, -1, 0), osg.Vec3(2, 0, 0), osg.Vec3(0, 2, 0)))
        screen:getOrCreateStateSet():setTextureAttributeAndModes(0, film:createSuitableTexture())
        inFront(screen)
        film:setLoopingMode(osg.ImageStream.LOOPING)
        film:play()
    )",
          {{"film.webm", film}});
    const Found red = waitFor("film-red", reddish);
    const Found green = waitFor("film-green", greenish);
    EXPECT_LT(find(*last, reddish).pixels, visible); // The picture has changed where it was.
    EXPECT_NEAR(green.centreX(), red.centreX(), 2);
    EXPECT_NEAR(green.centreY(), red.centreY(), 2);
    EXPECT_NEAR(green.pixels, red.pixels, red.pixels / 10.0);
    waitFor("film-red-again", reddish);
    EXPECT_EQ(viewer->close(), 0) << viewer->log();
}

/// A film or a sound that the viewer cannot play is told once, by its name and why, and without holding up the
/// frames: a sound by the length its header gives or by chunks that its library would loop on, a film without a
/// picture track it decodes, and a damaged film that loops once for each pass of its damaged frames.
TEST_F(Script, MediaThatCannotPlayAreToldByNameAndWhyOnce)
{
    const std::string over = ffmpeg("-f lavfi -i anullsrc=r=8000:cl=mono -t 3601 -c:a libvorbis -f ogg");
    std::string wide = ffmpeg("-f lavfi -i color=c=red:s=256x256:r=10:d=0.3 -c:v libvpx -f webm");
    wide.replace(wide.find("\xb0\x82\x01\x00"), 4, "\xb0\x82\xff\xff"); // 65535 pixels wide.
    const std::string mute = ffmpeg("-f lavfi -i sine=d=0.3 -c:a libvorbis -f webm");
    const std::string clear =
        ffmpeg("-f lavfi -i color=c=red@0.5:s=32x32:r=10:d=0.3,format=yuva420p -c:v libvpx-vp9 -f webm");
    const std::string deep = ffmpeg("-f lavfi -i color=c=red:s=32x32:r=10:d=0.3 -c:v libvpx-vp9 -pix_fmt yuv420p10le "
                                    "-f webm");
    // Every frame a key frame, and the start code of the third and the sixth broken.
    std::string damaged = ffmpeg("-f lavfi -i color=c=red:s=32x32:r=10:d=1 -c:v libvpx -g 1 -f webm");
    for (std::size_t at = 0, frame = 0; (at = damaged.find("\x9d\x01\x2a", at)) != std::string::npos; ++at)
        if (++frame == 3 || frame == 6)
            damaged[at] = 'x';
    start(R"(
        local function file(name)
            local stream = std.stringstream()
            archive:loadFile(name, stream)
            return stream
        end
        nqi.loginfo("over an hour: " .. tostring(NQosgAV.createAudioSource(file("over.ogg"))))
        nqi.loginfo("nearly 4 GiB: " .. tostring(NQosgAV.createAudioSource(file("list.wav"))))
        wide = NQosgAV.WebMImageStream(file("wide.webm"))
        mute = NQosgAV.WebMImageStream(file("mute.webm"))
        clear = NQosgAV.WebMImageStream(file("clear.webm"))
        deep = NQosgAV.WebMImageStream(file("deep.webm"))
        deep:setLoopingMode(osg.ImageStream.LOOPING)
        deep:play()
        film = NQosgAV.WebMImageStream(file("damaged.webm"))
        local screen = osg.Geode()
        screen:addDrawable(osg.createTexturedQuadGeometry(osg.Vec3(-1, -1, 0), osg.Vec3(2, 0, 0), osg.Vec3(0, 2, 0)))
        screen:getOrCreateStateSet():setTextureAttributeAndModes(0, film:createSuitableTexture())
        inFront(screen)
        film:setLoopingMode(osg.ImageStream.LOOPING)
        film:play()
    )",
          {{"over.ogg", over},
           {"list.wav", readFile(sourceDir() / "tests/fuzz/regressions/sound/list-part-of-nearly-4-gib")},
           {"wide.webm", wide},
           {"mute.webm", mute},
           {"clear.webm", clear},
           {"deep.webm", deep},
           {"damaged.webm", damaged}});
    EXPECT_TRUE(logged("Cannot create audio source! \"over.ogg\": it lasts 3601 s, more than the 3600 s"))
        << viewer->log();
    EXPECT_TRUE(logged("over an hour: nil"));
    EXPECT_TRUE(logged("Cannot create audio source! \"list.wav\": it is no RIFF WAVE file whose chunks lie"));
    EXPECT_TRUE(logged("nearly 4 GiB: nil"));
    for (const char* film : {"\"wide.webm\" shows nothing", "\"mute.webm\" shows nothing",
                             "\"clear.webm\" plays opaque: the viewer does not show the transparency of a film",
                             "\"deep.webm\" leaves out pictures that the viewer does not show: they have more than 8 "
                             "bits a sample"})
        EXPECT_TRUE(logged(film)) << film;
    EXPECT_TRUE(logged("Video decoding error! \"damaged.webm\": 2 frames of pass 3 did not decode")) << viewer->log();
    waitFor("damaged-film-drawn-on", reddish); // Between its damaged frames.
    const std::string log = viewer->log();
    for (const char* once : {"\"wide.webm\" shows nothing", "\"clear.webm\" plays opaque", "\"deep.webm\" leaves out",
                             "of pass 1 did not decode", "of pass 2 did not decode"}) {
        const std::size_t first = log.find(once);
        EXPECT_NE(first, std::string::npos) << once;
        EXPECT_EQ(log.find(once, first + 1), std::string::npos) << once;
    }
    EXPECT_EQ(viewer->close(), 0) << viewer->log();
}

/// The most records of one text from one place that a run of that many seconds writes: one a second, and one with the
/// count of those left out.
int mostRecordsIn(std::chrono::steady_clock::duration run)
{
    return 2 * static_cast<int>(run / std::chrono::seconds(1) + 1);
}

TEST_F(Script, RecordsMadeEveryFrameAreWrittenOnceASecondWithTheirCount)
{
    const auto began = std::chrono::steady_clock::now();
    start(R"(
        local quads = 0
        viewer:addEventHandler(osgGA.GUIEventHandler(function(ea)
            if ea:getEventType() == osgGA.GUIEventAdapter.FRAME then
                quads = quads + 1
                local geode = osg.Geode()
                local quad = osg.createTexturedQuadGeometry(osg.Vec3(0, 0, 0), osg.Vec3(0.2, 0, 0), osg.Vec3(0, 0.2, 0))
                quad:getOrCreateStateSet():setTextureAttributeAndModes(0, osg.Texture2D())
                geode:addDrawable(quad)
                inFront(geode, quads % 20 / 5 - 2, 0)
                nqi.loginfo("quads added: " .. quads)
            end
            return false
        end))
    )");
    ASSERT_TRUE(logged("quads added: 150")) << viewer->log();
    // The count of those left out follows once a second has passed.
    ASSERT_TRUE(logged("Cannot find UserData (key = texunit0|type) [left out ")) << viewer->log();
    const std::string log = viewer->log();
    const int most = mostRecordsIn(std::chrono::steady_clock::now() - began);
    // A texture that a script makes has no values of the FBX reader: the record stays, but not once a quad.
    const int missing = occurrences(log, "Cannot find UserData (key = texunit0|type)");
    EXPECT_GE(missing, 1) << log;
    EXPECT_LE(missing, most) << log;
    EXPECT_EQ(viewer->close(), 0) << viewer->log();
}

TEST_F(Script, ASetDoneViewerClosesInOrder)
{
    start(R"(
        nqar:handleEvents(2, function()
            nqi.loginfo("setting the viewer done")
            viewer:setDone(true)
            return false
        end))");
    EXPECT_EQ(viewer->waitForExit(closingPatience), 0) << viewer->log();
    EXPECT_THAT(viewer->log(), HasSubstr("setting the viewer done"));
    EXPECT_THAT(viewer->log(), HasSubstr("[nq_nqi.nqi_wx.RenderThread] [info] Destroyed!")) << viewer->log();
}

TEST_F(Script, AStatusThatAFinaliserAsksForAsTheViewerClosesIsItsExitStatus)
{
    // LuaJIT runs the finalisers of a closing state without hooks, so the stop does not end this one.
    start(R"(
        keep = newproxy(true)
        getmetatable(keep).__gc = function() os.exit(3) end
        nqi.loginfo("finaliser set")
    )");
    ASSERT_TRUE(logged("finaliser set")) << viewer->log();
    viewer->terminate();
    EXPECT_EQ(viewer->waitForExit(closingPatience), scriptsStatus) << viewer->log();
    EXPECT_THAT(viewer->log(), HasSubstr("A script called os.exit(3): the program closes"));
}

/// The milliseconds of the day of a record's time, "[2026-01-31 12:34:56.789]".
long recordTime(const std::smatch& record)
{
    return ((std::stol(record[1]) * 60 + std::stol(record[2])) * 60 + std::stol(record[3])) * 1000 +
           std::stol(record[4]);
}

TEST_F(Script, TheLogIsOneStreamOfWholeRecordsEachAtMostOnceASecond)
{
    // Standard output and standard error go to one file, as a user's redirection puts them.
    program = folder / "one-stream";
    writeFile(program, "#!/bin/sh\nexec 1>&2\nexec '" + (buildDir() / "nqi_viewer").string() + "' \"$@\"\n");
    fs::permissions(program, fs::perms::owner_all);
    const fs::path clip = folder / "desk.avi";
    fs::copy_file(buildDir() / "examples/dashdot.avi", clip);
    start(R"(
        function onMarkerFound()
            return function() error(setmetatable({}, {__tostring = function(s) return tostring(s) end})) end,
                   function() end
        end
        local huge = ("x"):rep(10000000)
        nqar:handleEvents(2, function() error(huge) end)
        lanes.gen("*", function() error(huge) end)()
    )",
          {}, clip);
    // The script's errors name their function, its file and line, and the marker, with the message cut.
    const std::string preambleLines = std::to_string(std::count(preamble, preamble + std::strlen(preamble), '\n'));
    EXPECT_TRUE(logged("[nq_nqi.nqi.LuaInstanceHandler] [error] The pose function of main.lua:" +
                       std::to_string(std::stoi(preambleLines) + 3) +
                       " of marker 1 failed: (error object is a table value) | stack traceback:"))
        << viewer->log().substr(0, 20000);
    EXPECT_TRUE(logged("[... cut: the message has 100000")) << viewer->log().substr(0, 20000);
    EXPECT_TRUE(logged("[left out ")) << viewer->log().substr(0, 20000);
    EXPECT_TRUE(waitUntil([&] { return occurrences(viewer->log(), "[left out ") >= 4; }))
        << viewer->log().substr(0, 20000);
    EXPECT_EQ(viewer->close(), 0) << viewer->log().substr(0, 20000);
    writeFile(buildDir() / "test-output/nqi_viewer/one-stream.log", viewer->log());

    const std::regex head(
        R"(^\[\d{4}-\d\d-\d\d (\d\d):(\d\d):(\d\d)\.(\d{3})\] \[[^\] ]+\] \[(info|warning|error|critical)\] )");
    const std::regex count(R"( \[left out \d+ more within 1 s\]$)");
    std::map<std::string, long> lastWritten;
    std::istringstream lines(viewer->log());
    std::size_t longest = 0;
    bool closed = false;
    for (std::string line; std::getline(lines, line);) {
        longest = std::max(longest, line.size());
        const std::string start = line.substr(0, 200);
        std::smatch record;
        if (!std::regex_search(start, record, head)) {
            ADD_FAILURE() << "Not a whole record: " << line.substr(0, 2000);
            continue;
        }
        std::string key = line.substr(record[0].length() - record[5].length() - 3);
        const auto counted = key.rfind(" [left out ");
        if (counted != std::string::npos && std::regex_search(key.substr(counted), count))
            key.erase(counted);
        // The script's errors, made every frame, once a second; their counts are all written at the exit, which
        // follows the render thread's end.
        if (line.find("[nq_nqi.nqi_wx.RenderThread] [info] Destroyed!") != std::string::npos)
            closed = true;
        if (closed || (key.find("[nq_nqi.nqi_core.NQAR] [error] The per-frame function") != 0 &&
                       key.find("[nq_nqi.nqi.LuaInstanceHandler] [error]") != 0))
            continue;
        const long time = recordTime(record);
        const auto [last, first] = lastWritten.try_emplace(key, time);
        // Less than the window apart only where the lock that orders the records held one back.
        EXPECT_TRUE(first || time - last->second > 900)
            << time - last->second << " ms after the last: " << line.substr(0, 300);
        last->second = time;
    }
    // The traceback and the note of the cut are all that a message adds to its few kilobytes.
    EXPECT_LT(longest, 20000u);
}

/// Records that differ each time, from one function or from many places, and bytes that a terminal would act on.
TEST_F(Script, TheLogKeepsItsBoundsWhateverTheScriptsWrite)
{
    const auto began = std::chrono::steady_clock::now();
    start(R"(
        local frames = 0
        -- Each warning is another; each failure's text holds the address of its value.
        nqar:handleEvents(2, function()
            frames = frames + 1
            for i = 1, 200 do nqi.logwarn(("warning %d of frame %d"):format(i, frames)) end
            if frames % 10 == 0 then nqi.loginfo("frames drawn " .. frames) end
            if frames == 1 then
                nqi.logwarn("a\0b \27[2J")
                error("c\0d \27[2J", 0)
            end
            return false
        end)
        nqar:handleEvents(2, function() error(osg.Vec3(1, 2, 3)) end)
        viewer:addEventHandler(osgGA.GUIEventHandler(function() error(osg.Vec4(1, 2, 3, 4)) end))
    )");
    ASSERT_TRUE(logged("The log left out ")) << viewer->log().substr(0, 20000);
    ASSERT_TRUE(logged("frames drawn ")) << viewer->log().substr(0, 20000);
    EXPECT_TRUE(waitUntil([&] { return occurrences(viewer->log(), "The log left out ") >= 3; }));
    const std::string log = viewer->log();
    const int most = mostRecordsIn(std::chrono::steady_clock::now() - began);
    const int perFrame = occurrences(log, "[error] The per-frame function of main.lua:");
    const int handler = occurrences(log, "that the event traversal called failed: ");
    EXPECT_GE(perFrame, 1) << log.substr(0, 20000);
    EXPECT_LE(perFrame, most) << log.substr(0, 20000);
    EXPECT_GE(handler, 1) << log.substr(0, 20000);
    EXPECT_LE(handler, most) << log.substr(0, 20000);
    EXPECT_THAT(log, HasSubstr("[warning] a\\x00b \\x1b[2J\n"));
    EXPECT_THAT(log, HasSubstr(" failed: c\\x00d \\x1b[2J | stack traceback:"));
    EXPECT_EQ(log.find('\x1b'), std::string::npos);

    // The bytes of the records from the first of the script's warnings on, and the seconds that they span, by their
    // times; over three seconds at least.
    const auto measure = [&] {
        const std::regex head(R"(^\[\d{4}-\d\d-\d\d (\d\d):(\d\d):(\d\d)\.(\d{3})\] )");
        std::istringstream lines(viewer->log());
        long first = -1, last = -1;
        std::size_t bytes = 0;
        for (std::string line; std::getline(lines, line);) {
            std::smatch record;
            if (!std::regex_search(line, record, head))
                continue;
            const long time = recordTime(record);
            if (first < 0 && line.find("warning 1 of frame 1") != std::string::npos)
                first = time;
            if (first >= 0) {
                bytes += line.size() + 1;
                last = time;
            }
        }
        return std::pair(bytes, first < 0 ? 0.0 : (last - first) / 1000.0);
    };
    ASSERT_TRUE(waitUntil([&] { return measure().second >= 3; })) << viewer->log().substr(0, 20000);
    const auto [bytes, seconds] = measure();
    std::cout << bytes << " bytes of log in " << seconds << " s\n";
    // What the log takes at once and in a second, as the viewer promises.
    constexpr double burst = 256 * 1024, rate = 32 * 1024;
    EXPECT_LE(bytes, burst + (seconds + 1) * rate);
    EXPECT_EQ(viewer->close(), 0) << viewer->log().substr(0, 20000);
}

TEST_F(Script, AScriptThatLoadsItselfIsReportedWhereItFails)
{
    const auto began = std::chrono::steady_clock::now();
    start(R"(sys:load("main.lua"))");
    std::vector<std::string> dialogs;
    ASSERT_TRUE(waitUntil([&] { return !(dialogs = desktop.windowsBesides(title)).empty(); })) << viewer->log();
    for (const std::string& dialog : dialogs)
        desktop.typeInto(dialog, "Return");
    EXPECT_EQ(viewer->waitForExit(closingPatience), 1);
    const std::string log = viewer->log();
    // Each of the hundred loads fails; the failure is told where it arose, and not again by every load around it.
    EXPECT_THAT(log, HasSubstr("Scripts load each other more than 100 deep"));
    EXPECT_LE(occurrences(log, "[nq_nqi.nqi_core.nqiinterfaces]"),
              mostRecordsIn(std::chrono::steady_clock::now() - began) + 1)
        << log.substr(0, 20000);
}

TEST_F(Script, TextAndParticlesOfTheScriptAreShown)
{
    start(R"(
        local text = osgText.Text()
        text:setText("HELLO")
        text:setCharacterSize(0.6, 1)
        text:setAlignment(osgText.TextBase.CENTER_CENTER)
        text:setColor(osg.Vec4(1, 1, 0, 1))
        local label = osg.Geode()
        label:addDrawable(text)
        inFront(label, 0, 1)

        local particle = osgParticle.Particle()
        particle:setSizeRange(0.15, 0.15)
        particle:setLifeTime(1000)
        local system = osgParticle.ParticleSystem()
        system:setDefaultParticleTemplate(particle)
        local emitter = osgParticle.ModularEmitter()
        emitter:setParticleSystem(system)
        local counter = osgParticle.RandomRateCounter()
        counter:setRateRange(100, 100)
        emitter:setCounter(counter)
        local placer = osgParticle.BoxPlacer()
        placer:setXRange(-2, 2)
        placer:setYRange(-1.5, -0.5)
        placer:setZRange(-10, -10)
        emitter:setPlacer(placer)
        local shooter = osgParticle.RadialShooter()
        shooter:setInitialSpeedRange(0, 0)
        emitter:setShooter(shooter)
        nqar:sceneRoot():addChild(emitter)
        local cloud = osg.Geode()
        cloud:addDrawable(system)
        -- The viewer's shaders take the particles' colour from the material, not from the template.
        paint(cloud, 1, 0, 1)
        inFront(cloud, 0, 0, 0)
        local updater = osgParticle.ParticleSystemUpdater()
        updater:addParticleSystem(system)
        nqar:sceneRoot():addChild(updater)
    )");
    const Found text = waitFor("text-and-particles", yellowish, 200);
    // The particles come at random places of their box, so their spread grows until it reaches both sides of the
    // view's middle, where the text is.
    Found particles;
    EXPECT_TRUE(waitUntil([&] {
        particles = find(desktop.shoot(), magentaish);
        return particles.pixels > visible && particles.bounds.x < text.centreX() &&
               text.centreX() < particles.bounds.x + particles.bounds.width;
    })) << particles.bounds.x
        << "+" << particles.bounds.width << " " << text.centreX() << "\n"
        << viewer->log();
    // The text above the particles.
    EXPECT_LT(text.bounds.y + text.bounds.height, particles.bounds.y) << viewer->log();
    EXPECT_GT(text.bounds.width, 2 * text.bounds.height);
    EXPECT_EQ(viewer->close(), 0) << viewer->log();
}

/// A text in a font of the package, whose glyphs the reading process draws, is shown as wide as its letters.
TEST_F(Script, TextInAFontOfThePackageIsShown)
{
    start(R"(
        local text = osgText.Text()
        text:setFont(osgReader:readFontFile("fonts/sans.ttf"))
        text:setText("HELLO")
        text:setCharacterSize(0.6, 1)
        text:setAlignment(osgText.TextBase.CENTER_CENTER)
        text:setColor(osg.Vec4(1, 1, 0, 1))
        local label = osg.Geode()
        label:addDrawable(text)
        inFront(label, 0, 0)
    )",
          {{"fonts/sans.ttf", readFile("/usr/share/fonts/truetype/open-sans/OpenSans-Regular.ttf")}});
    const Found text = waitFor("text-in-a-package-font", yellowish, 200);
    EXPECT_GT(text.bounds.width, 2 * text.bounds.height) << viewer->log();
    EXPECT_THAT(viewer->log(), Not(HasSubstr("sans.ttf"))) << "no record about the font";
    EXPECT_EQ(viewer->close(), 0) << viewer->log();
}

/// Files of the package that lie to their readers are refused, each in a record that names it and says why, and the
/// package draws on: read directly, as the texture of a model, and as what a model names.
TEST_F(Script, HostileFilesAreRefusedByNameAndThePackageDrawsOn)
{
    const auto littleEndian = [](std::uint32_t value) {
        return std::string{char(value), char(value >> 8), char(value >> 16), char(value >> 24)};
    };
    // 60000 by 60000 pixels of 24 bits, in 118 bytes.
    const std::string bmp = "BM" + littleEndian(118) + littleEndian(0) + littleEndian(54) + littleEndian(40) +
                            littleEndian(60000) + littleEndian(60000) + std::string("\1\0\x18\0", 4) +
                            std::string(24, '\0') + std::string(64, '\x80');
    const std::string header = "#Ascii Scene\n#Version 161\n#Generator OpenSceneGraph 3.6.5\n\n";
    const auto proxy = [&](const std::string& name) {
        return header + "osg::ProxyNode {\n  UniqueID 1\n  FileNames 1 {\n    \"" + name +
               "\"\n  }\n  CenterMode USER_DEFINED_CENTER\n  UserCenter 0 0 0 -1\n}\n";
    };
    std::string nested = header;
    for (int i = 0; i < 30000; ++i)
        nested += "osg::Group {\n  UniqueID " + std::to_string(i + 1) + "\n  Children 1 {\n";
    std::string doubling = "#define A0 gl_FragColor\n";
    for (int i = 1; i <= 40; ++i)
        doubling += "#define A" + std::to_string(i) + " A" + std::to_string(i - 1) + " A" + std::to_string(i - 1) + "\n";
    const std::string textured = header +
                                 "osg::Geode {\n  UniqueID 1\n  StateSet TRUE {\n    osg::StateSet {\n"
                                 "      UniqueID 2\n      TextureAttributeList 1 {\n        Data 1 {\n"
                                 "          osg::Texture2D {\n            UniqueID 3\n            Image TRUE {\n"
                                 "              ClassName osg::Image\n              UniqueID 4\n"
                                 "              FileName \"claims.bmp\"\n              WriteHint 0 2\n"
                                 "            }\n          }\n          Value OFF\n        }\n      }\n    }\n"
                                 "  }\n}\n";
    start(R"(
        for _, name in ipairs({"claims.bmp", "tiff.tif"}) do
            nqi.loginfo(name .. " read: " .. tostring(osgReader:readImageFile(name)))
            nqi.loginfo(name .. " as an object: " .. tostring(osgReader:readObjectFile(name)))
        end
        for _, name in ipairs({"faces.obj", "count.osgt", "nested.osgt", "binary.osgb", "cycle.osgt", "past.osgt",
                               "field.osgt"}) do
            nqi.loginfo(name .. " read: " .. tostring(osgReader:readNodeFile(name)))
        end
        nqi.loginfo("doubling.frag read: " .. tostring(osgReader:readShaderFile("doubling.frag")))
        nqi.loginfo("masks.bmp read: " .. tostring(osgReader:readImageFile("masks.bmp")))
        for _, name in ipairs({"scans.jpg", "cmyk.jpg"}) do
            nqi.loginfo(name .. " read: " .. tostring(osgReader:readImageFile(name)))
        end
        for _, name in ipairs({"never-closes.osgt", "without-text.osgt"}) do
            nqi.loginfo(name .. " read: " .. tostring(osgReader:readNodeFile(name)))
        end

        -- An image sequence that the script makes reads no picture from the disk.
        local sequence = osg.ImageSequence()
        sequence:addImageFile("/etc/passwd.png")
        local sequenced = osg.Geode()
        sequenced:addDrawable(osg.createTexturedQuadGeometry(osg.Vec3(-1, -1, 0), osg.Vec3(2, 0, 0), osg.Vec3(0, 2, 0)))
        local texture = osg.Texture2D()
        texture:setImage(sequence)
        sequenced:getOrCreateStateSet():setTextureAttributeAndModes(0, texture)
        nqar:sceneRoot():addChild(sequenced)
        local textured = osgReader:readNodeFile("textured.osgt")
        nqi.loginfo("textured.osgt read: " .. tostring(textured ~= nil))
        local self = osgReader:readNodeFile("self.osgt")
        nqi.loginfo("self.osgt read: " .. tostring(self ~= nil))

        -- A node that the script makes names an address for the pager.
        local deferred = osg.ProxyNode()
        deferred:setLoadingExternalReferenceMode(osg.ProxyNode.DEFER_LOADING_TO_DATABASE_PAGER)
        deferred:setFileName(0, "http://127.0.0.1:9/model.osgt")
        nqar:sceneRoot():addChild(deferred)

        local square = osg.Geode()
        square:addDrawable(osg.createTexturedQuadGeometry(osg.Vec3(-1, -1, 0), osg.Vec3(2, 0, 0), osg.Vec3(0, 2, 0)))
        paint(square, 1, 0, 0)
        inFront(square)
    )",
          {{"claims.bmp", bmp},
           {"tiff.tif", std::string("II*\0\x08\0\0\0", 8)},
           {"faces.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 2147483647\n"},
           {"count.osgt", header + "osg::Geometry {\n  UniqueID 1\n  VertexArray TRUE {\n    osg::Vec3Array {\n"
                                   "      UniqueID 2\n      Binding BIND_PER_VERTEX\n      vector 2147483647 {\n"
                                   "        0 0 0\n      }\n    }\n  }\n}\n"},
           {"nested.osgt", nested},
           {"binary.osgb", std::string("\x6c\x69\x1a\x0e", 4)},
           {"doubling.frag", doubling + "void main() { A40; }\n"},
           {"textured.osgt", textured},
           {"self.osgt", proxy("self.osgt")},
           // The library's readers crash, loop or take gigabytes on these; their screen lets them through.
           {"cycle.osgt", header + "osg::Group {\n  UniqueID 1\n  Children 1 {\n    osg::Group {\n      UniqueID 1\n"
                                   "    }\n  }\n}\n"},
           {"past.osgt", header + "osg::Geode {\n  UniqueID 1\n  Drawables 1 {\n    osg::Geometry {\n      UniqueID 2\n"
                                  "      PrimitiveSetList 1 {\n        osg::DrawArrays {\n          UniqueID 3\n"
                                  "          Mode TRIANGLES\n          First 0\n          Count 2000000001\n        }\n"
                                  "      }\n      VertexArray TRUE {\n        osg::Vec3Array {\n          UniqueID 4\n"
                                  "          Binding BIND_PER_VERTEX\n          vector 3 {\n            0 0 0\n"
                                  "            1 0 0\n            0 1 0\n          }\n        }\n      }\n    }\n"
                                  "  }\n}\n"},
           {"field.osgt", header + "osg::HeightField {\n  UniqueID 1\n  Area 30000 30000\n  XInterval 1\n"
                                   "  YInterval 1\n}\n"},
           {"masks.bmp", "BM" + littleEndian(74) + littleEndian(0) + littleEndian(66) + littleEndian(40) +
                             littleEndian(2) + littleEndian(2) + std::string("\1\0\x10\0\3\0\0\0", 8) +
                             std::string(32, '\0') + std::string(8, '\x5a')},
           {"scans.jpg", progressiveJpeg(8192, 1, 2000)},
           {"cmyk.jpg", progressiveJpeg(64, 4, 3)},
           {"never-closes.osgt", modelOfATextThatNeverCloses()},
           {"without-text.osgt", textModel("      Text")}});
    // The lights wash the square's red out to a pink.
    waitFor("package-draws-on", [](const Rgb& c) { return c.red > 200 && c.red > c.green + 30 && c.red > c.blue + 30; });
    const std::pair<const char*, const char*> records[] = {
        {"Cannot read 'claims.bmp': the picture claims 60000 by 60000 pixels", "claims.bmp read: nil"},
        {"Cannot read 'tiff.tif': files of the kind '.tif' are not read", "tiff.tif as an object: nil"},
        {"Cannot read 'faces.obj': line 4 of the model names '2147483647'", "faces.obj read: nil"},
        {"Cannot read 'count.osgt': a block of the model claims 2147483647 items", "count.osgt read: nil"},
        {"Cannot read 'nested.osgt': the model nests more than 256 blocks", "nested.osgt read: nil"},
        {"Cannot read 'binary.osgb': files of the kind '.osgb' are not read", "binary.osgb read: nil"},
        {"Cannot read 'doubling.frag': the shader's macros expand to more than", "doubling.frag read: nil"},
        {"Cannot read 'claims.bmp': the picture claims 60000", "textured.osgt read: true"},
        {"Cannot read 'self.osgt': the file names itself", "self.osgt read: true"},
        {"The deferred file 'http://127.0.0.1:9/model.osgt' is not read", "textured.osgt read: true"},
        {"Cannot read 'cycle.osgt': ", "cycle.osgt read: nil"},
        {"Cannot read 'past.osgt': a set of primitives draws 2000000001 vertices", "past.osgt read: nil"},
        {"Cannot read 'field.osgt': ", "field.osgt read: nil"},
        {"Cannot read 'masks.bmp': ", "masks.bmp read: nil"},
        {"The picture '/etc/passwd.png' of an image sequence is not read", "masks.bmp read: nil"},
        // Its work, or on a loaded machine its time, runs out first.
        {"Cannot read 'scans.jpg': its reader takes more than the ", "scans.jpg read: nil"},
        {"Cannot read 'cmyk.jpg': its reader makes nothing of it", "cmyk.jpg read: nil"},
        {"Cannot read 'never-closes.osgt': a quoted text of the model is not closed", "never-closes.osgt read: nil"},
        {"Cannot read 'without-text.osgt': ", "without-text.osgt read: nil"},
    };
    for (const auto& [record, result] : records) {
        EXPECT_TRUE(logged(record)) << record << "\n" << viewer->log();
        EXPECT_TRUE(logged(result)) << result;
    }
    EXPECT_EQ(viewer->close(), 0) << viewer->log();
}

/// What a script reads by name without the package's options, or from a stream, is read from the package and through
/// the reading process only: the disk's files, in the package's folder or beside it, are not opened, no parser of the
/// library is loaded into the viewer.
TEST_F(Script, ReadsByNameAndFromStreamsGoOnlyThroughThePackage)
{
    const std::string header = "#Ascii Scene\n#Version 161\n#Generator OpenSceneGraph 3.6.5\n\n";
    const std::string model = header + "osg::Group {\n  UniqueID 1\n  Name \"outside\"\n}\n";
    writeFile(folder / "outside.osgt", model);
    const auto littleEndian = [](std::uint32_t value) {
        return std::string{char(value), char(value >> 8), char(value >> 16), char(value >> 24)};
    };
    // 2 by 2 pixels of 24 bits, each row padded to 8 bytes.
    const std::string bmp = "BM" + littleEndian(70) + littleEndian(0) + littleEndian(54) + littleEndian(40) +
                            littleEndian(2) + littleEndian(2) + std::string("\1\0\x18\0", 4) + std::string(24, '\0') +
                            std::string(16, '\x40');
    const std::string sans = readFile("/usr/share/fonts/truetype/open-sans/OpenSans-Regular.ttf");
    const std::string outside = folder.path().string();
    const std::string font = "/usr/share/fonts/truetype/open-sans/OpenSans-Regular.ttf";
    start(R"(
        local function says(what, value) nqi.loginfo(what .. ": " .. tostring(value)) end
        says("absolute model", osgDB.readNodeFile(")" + outside + R"(/outside.osgt"))
        says("model above", osgDB.readNodeFile("../outside.osgt"))
        says("model with options of its own", osgDB.readNodeFile(")" + outside + R"(/outside.osgt", osgDB.Options()))
        says("hostile model", osgDB.readNodeFile("cycle.osgt"))
        says("model of the package", osgDB.readNodeFile("good.osgt") ~= nil)
        says("absolute picture", osgDB.readImageFile(")" + outside + R"(/camera.png"))
        says("picture above", osgDB.readImageFile("../camera.png"))
        says("hostile picture", osgDB.readImageFile("claims.bmp"))
        says("picture of the package", osgDB.readImageFile("good.bmp") ~= nil)
        says("system font", osgText.readFontFile("OpenSans-Regular.ttf"))
        says("font path", osgText.readFontFile(")" + font + R"("))
        local text = osgText.Text()
        text:setFontFile(")" + font + R"(")
        says("font of the package", osgText.readFontFile("fonts/sans.ttf") ~= nil)
        local function stream(name)
            local bytes = std.stringstream()
            archive:loadFile(name, bytes)
            return bytes
        end
        says("stream of a damaged font", osgText.readFontStream(stream("damaged.ttf")))
        says("stream of a font", osgText.readFontStream(stream("fonts/sans.ttf")) ~= nil)

        local square = osg.Geode()
        square:addDrawable(osg.createTexturedQuadGeometry(osg.Vec3(-1, -1, 0), osg.Vec3(2, 0, 0), osg.Vec3(0, 2, 0)))
        paint(square, 1, 0, 0)
        inFront(square)
    )",
          {{"good.osgt", model},
           {"cycle.osgt", header + "osg::Group {\n  UniqueID 1\n  Children 1 {\n    osg::Group {\n      UniqueID 1\n"
                                   "    }\n  }\n}\n"},
           {"good.bmp", bmp},
           {"claims.bmp", "BM" + littleEndian(118) + littleEndian(0) + littleEndian(54) + littleEndian(40) +
                              littleEndian(60000) + littleEndian(60000) + std::string("\1\0\x18\0", 4) +
                              std::string(24, '\0') + std::string(64, '\x80')},
           {"fonts/sans.ttf", sans},
           {"damaged.ttf", sans.substr(0, 200)}});
    waitFor("package-draws-on-after-reads-by-name", [](const Rgb& c) {
        return c.red > 200 && c.red > c.green + 30 && c.red > c.blue + 30;
    });
    const std::pair<std::string, std::string> records[] = {
        {"The package has no file `" + outside + "/outside.osgt' to read", "absolute model: nil"},
        {"The package has no file `../outside.osgt' to read", "model above: nil"},
        {"The package has no file `" + outside + "/outside.osgt' to read", "model with options of its own: nil"},
        {"Cannot read 'cycle.osgt': ", "hostile model: nil"},
        {"", "model of the package: true"},
        {"The package has no file `" + outside + "/camera.png' to read", "absolute picture: nil"},
        {"The package has no file `../camera.png' to read", "picture above: nil"},
        {"Cannot read 'claims.bmp': the picture claims 60000 by 60000 pixels", "hostile picture: nil"},
        {"", "picture of the package: true"},
        {"The package has no file `OpenSans-Regular.ttf' to read as a font", "system font: nil"},
        {"The package has no file `" + font + "' to read as a font", "font path: nil"},
        {"", "font of the package: true"},
        {"Cannot read the font of a stream: ", "stream of a damaged font: nil"},
        {"", "stream of a font: true"},
    };
    for (const auto& [record, result] : records) {
        EXPECT_TRUE(logged(record)) << record << "\n" << viewer->log();
        EXPECT_TRUE(logged(result)) << result << "\n" << viewer->log();
    }
    // The font reader is not among them: the viewer has it loaded before any package.
    const std::string maps = viewer->memoryMaps();
    for (const char* parser : {"osgdb_osg.so", "osgdb_serializers_osg", "osgdb_bmp"})
        EXPECT_EQ(maps.find(parser), std::string::npos) << "the viewer loaded " << parser;
    EXPECT_EQ(viewer->close(), 0) << viewer->log();
}

/// A box whose cull callback fails in every frame is left out; the rest of the scene is drawn anew, frame by frame.
TEST_F(Script, TheSceneBesidesACullCallbackThatFailsEveryFrameIsDrawnAnew)
{
    start(failingBox + std::string(R"(
        box:setCullCallback(osg.NodeCallback(fail))
        local moving = osg.Geode()
        moving:addDrawable(osg.ShapeDrawable(osg.Box(osg.Vec3(0, 0, 0), 1)))
        paint(moving, 1, 0, 0)
        local place = inFront(moving)
        local frames = 0
        nqar:handleEvents(2, function()
            frames = frames + 1
            place:setMatrix(osg.Matrix.translate(math.floor(frames / 20) % 2 == 0 and -3 or 3, 0, -10))
            return false
        end))"));
    const Region window = desktop.windowGeometry(title);
    for (int turn = 0; turn < 4; ++turn) {
        const bool left = turn % 2 == 0;
        EXPECT_TRUE(waitUntil([&] {
            const Found red = find(desktop.shoot(), reddish);
            return red.pixels > visible && (red.centreX() < window.x + window.width / 2) == left;
        })) << "turn " << turn << "\n" << viewer->log();
    }
    EXPECT_TRUE(logged("that the cull traversal called failed: main.lua:")) << viewer->log();
    EXPECT_EQ(find(desktop.shoot(), greenish).pixels, 0);
    EXPECT_EQ(viewer->close(), 0) << viewer->log();
}

TEST_F(Script, FramesStartedFromInsideTheViewersFrameAreRefused)
{
    start(R"(
        local function tryFrame(where, target)
            local ok, message = pcall(function() target:frame() end)
            nqi.loginfo(where .. (ok and " went through" or " refused: " .. message))
        end
        tryFrame("own viewer at load", viewer)
        local tried = false
        nqar:handleEvents(2, function()
            if not tried then
                tried = true
                tryFrame("own viewer per frame", viewer)
                tryFrame("new viewer per frame", osgViewer.Viewer())
            end
            return false
        end)
    )");
    for (const char* where : {"own viewer at load", "own viewer per frame", "new viewer per frame"})
        EXPECT_TRUE(logged(std::string(where) + " refused: ")) << where << "\n" << viewer->log();
    EXPECT_THAT(viewer->log(), Not(HasSubstr("went through")));
    EXPECT_TRUE(viewer->running());
    EXPECT_EQ(viewer->close(), 0) << viewer->log();
}

/// A mistake, and whether the close button ends the viewer (of the dialog that is open, if one is) or the system.
class ScriptMistake : public Script, public testing::WithParamInterface<std::tuple<Mistake, bool>> {
protected:
    /// What the mistake did with the scripts' memory: refused where it filled the budget, or the viewer's peak of
    /// resident memory, over what it took before the mistake, within its bound.
    void checkMemory(const Mistake& mistake, std::size_t ownMemory) const
    {
        if (mistake.memory == Mistake::WHOLE_BUDGET) {
            std::smatch kept;
            const std::string log = viewer->log();
            ASSERT_TRUE(std::regex_search(log, kept, std::regex("kept (\\d+) MB, then refused: .*not enough memory")))
                << log;
            // Refused once the pictures had filled what the scripts may take, less the program's reserve and a
            // picture.
            EXPECT_GE(std::stoul(kept[1]) * megabyte, scriptMemory - 16 * megabyte) << log;
            EXPECT_LE(std::stoul(kept[1]) * megabyte, scriptMemory) << log;
        }
        if (mistake.memory == Mistake::WITHIN_BUDGET) {
            const std::string log = viewer->log();
            EXPECT_TRUE(std::regex_search(log, std::regex("refused: [^\n]*not enough memory"))) << log;
            // The guard never had to stop the scripts.
            EXPECT_THAT(log, Not(HasSubstr("The package's scripts made the program take "))) << log;
        }
        if (mistake.memory == Mistake::UNBOUNDED || mistake.memory == Mistake::WHOLE_BUDGET)
            return;
        const std::size_t peak = viewer->residentBytes(RunningViewer::ResidentMemory::Peak);
        const std::size_t growth = peak > ownMemory ? peak - ownMemory : 0;
        std::cout << mistake.name << ": resident memory " << ownMemory / megabyte << " MB before, at most "
                  << peak / megabyte << " MB; the scripts may take " << scriptMemory / megabyte << " MB\n";
        // A sanitizer keeps memory of its own for what the program touches and frees, which is no part of the bound.
        if (!sanitized) {
            // The allocator keeps a little more of the system's memory than it hands out.
            const std::size_t viewersOwn = std::max(scriptMemory / 4, 128 * megabyte) + scriptMemory / 16;
            const std::size_t most = mistake.memory == Mistake::TENTH_OF_BUDGET ? scriptMemory / 10
                                     : mistake.memory == Mistake::WITHIN_BUDGET ? scriptMemory + viewersOwn
                                                                                : scriptMemory * 3 / 2 + scriptMemory / 4;
            EXPECT_LE(growth, most) << viewer->log();
        }
    }
};

TEST_P(ScriptMistake, NeitherCrashesTheViewerNorKeepsItFromEnding)
{
    const auto& [mistake, closeButton] = GetParam();
    const fs::path clip = folder / "desk.avi";
    if (mistake.tracked)
        fs::copy_file(buildDir() / "examples/dashdot.avi", clip);
    std::string script = std::string(frameCounter) + mistake.script;
    for (auto at = script.find(cameraPlace); at != std::string::npos; at = script.find(cameraPlace))
        script.replace(at, std::strlen(cameraPlace), clip.string());
    for (auto at = script.find(droppedPlace); at != std::string::npos; at = script.find(droppedPlace))
        script.replace(at, std::strlen(droppedPlace), std::to_string(droppedMemory / megabyte));
    for (auto at = script.find(tenthPlace); at != std::string::npos; at = script.find(tenthPlace))
        script.replace(at, std::strlen(tenthPlace), std::to_string(scriptMemory / 10));
    start(script, {}, mistake.tracked ? clip : fs::path());
    // What the viewer takes for itself, package included, before the mistake; read where it is judged, since a
    // viewer that a mistake ends has no memory to read.
    const bool judged = mistake.memory != Mistake::UNBOUNDED && mistake.memory != Mistake::WHOLE_BUDGET;
    // The viewer's own memory grows over its first frames, more slowly on a loaded machine: read before them, 110 to
    // 140 MB of it counted as the script's. A script that keeps what it makes starts at the twentieth frame, and what
    // the viewer takes for itself is read after the tenth.
    if (mistake.memory == Mistake::WITHIN_BUDGET) {
        ASSERT_TRUE(logged("frames drawn")) << viewer->log();
    }
    const std::size_t ownMemory = judged ? viewer->residentBytes(RunningViewer::ResidentMemory::Now) : 0;
    ASSERT_TRUE(logged("mistake")) << viewer->log();
    // Filling the budget by many small objects takes a sanitizer build minutes of the script's own work, more on a
    // loaded machine.
    const bool fillsByManyCalls = mistake.memory == Mistake::WITHIN_BUDGET && sanitized;
    EXPECT_TRUE(logged(mistake.record, fillsByManyCalls ? 3 * patience : patience))
        << mistake.record << "\n" << viewer->log();
    const auto drawsOn = [&] {
        const int drawn = occurrences(viewer->log(), "frames drawn");
        EXPECT_TRUE(waitUntil([&] { return occurrences(viewer->log(), "frames drawn") > drawn + 2; })) << viewer->log();
    };
    if (mistake.drawing == Mistake::ENDS) {
        EXPECT_EQ(viewer->waitForExit(closingPatience), scriptsStatus) << viewer->log();
        EXPECT_THAT(viewer->log(), HasSubstr("A script called os.exit(3): the program closes")) << viewer->log();
        EXPECT_THAT(viewer->log(), HasSubstr("[nq_nqi.nqi_wx.RenderThread] [info] Destroyed!")) << viewer->log();
        return;
    }
    if (mistake.drawing == Mistake::COUNTED) {
        drawsOn();
    } else if (mistake.drawing == Mistake::UNPLUGGED) {
        fs::remove(clip);
        EXPECT_TRUE(logged("lost once the camera went")) << viewer->log();
        drawsOn();
        EXPECT_EQ(occurrences(viewer->log(), "delivers no more frames"), 1) << viewer->log();
    } else if (mistake.drawing == Mistake::INTERFACE) {
        // The full-screen button shows while the pointer moves; its arrows are the lightest pixels at the bottom.
        EXPECT_TRUE(logged("[nq_nqi.nqi_core.AREngine] [info] Destroyed!")) << viewer->log();
        desktop.moveTo(300, 300);
        desktop.moveTo(320, 310);
        EXPECT_TRUE(waitUntil([&] {
            const Screenshot shot = desktop.shoot();
            return shot.count({240, 240, 240}, {shot.width() / 4, 400, shot.width() / 2, 140}, 40) > 100;
        })) << viewer->log();
    }
    ASSERT_TRUE(viewer->running()) << viewer->log();
    checkMemory(mistake, ownMemory);

    const auto asked = std::chrono::steady_clock::now();
    if (closeButton) {
        const std::vector<std::string> dialogs = desktop.windowsBesides(title);
        desktop.pressCloseButton(dialogs.empty() ? desktop.windowOf(title) : dialogs.front());
    } else {
        viewer->terminate();
    }
    // A mistake that the viewer survives leaves it no failure to report.
    if (mistake.drawing == Mistake::STOPS || mistake.drawing == Mistake::INTERFACE)
        EXPECT_THAT(viewer->waitForExit(closingPatience), testing::AnyOf(0, 1)) << viewer->log();
    else
        EXPECT_EQ(viewer->waitForExit(closingPatience), 0) << viewer->log();
    EXPECT_LT(std::chrono::steady_clock::now() - asked, closingPatience);
    // Whatever the script was doing, it was stopped and the viewer closed in order.
    EXPECT_THAT(viewer->log(), HasSubstr("[nq_nqi.nqi_wx.RenderThread] [info] Destroyed!")) << viewer->log();
    EXPECT_THAT(viewer->log(), Not(HasSubstr("has not ended within"))) << viewer->log();
}

/// Whether the mistake takes the viewer's memory up to what the scripts may take, a gigabyte and more: only a few of
/// those run at once (see tests/nqi_viewer/CMakeLists.txt).
bool fillsMemory(const Mistake& mistake)
{
    return mistake.memory == Mistake::WHOLE_BUDGET || mistake.memory == Mistake::WITHIN_BOUND ||
           mistake.memory == Mistake::WITHIN_BUDGET;
}

std::vector<Mistake> mistakesThat(bool fill)
{
    std::vector<Mistake> chosen;
    std::copy_if(std::begin(mistakes), std::end(mistakes), std::back_inserter(chosen),
                 [fill](const Mistake& mistake) { return fillsMemory(mistake) == fill; });
    return chosen;
}

std::string mistakeCaseName(const testing::TestParamInfo<ScriptMistake::ParamType>& info)
{
    const std::string name = std::get<0>(info.param).name;
    return name + (std::get<1>(info.param) ? "_CloseButton" : "_Terminated");
}

INSTANTIATE_TEST_SUITE_P(Script, ScriptMistake,
                         testing::Combine(testing::ValuesIn(mistakesThat(false)), testing::Bool()), mistakeCaseName);
INSTANTIATE_TEST_SUITE_P(FillingMemory, ScriptMistake,
                         testing::Combine(testing::ValuesIn(mistakesThat(true)), testing::Bool()), mistakeCaseName);

/// Loops that LuaJIT has compiled, and that neither call the program nor allocate, run no hook: the stop never reaches
/// them. Each waits out the viewer's patience, so each is a case of its own.
struct UnstoppableLoop {
    const char* where;
    const char* script;
};

void PrintTo(const UnstoppableLoop& loop, std::ostream* stream)
{
    *stream << loop.where;
}

const UnstoppableLoop unstoppableLoops[] = {
    {"WhileLoading", R"(
        nqi.loginfo("mistake")
        while true do end)"},
    {"InAFrameFunction", R"(
        nqar:handleEvents(2, function()
            nqi.loginfo("mistake")
            local n = 0
            while true do n = n + 1 end
        end))"},
};

class ScriptThatCannotBeStopped : public Script, public testing::WithParamInterface<UnstoppableLoop> {};

TEST_P(ScriptThatCannotBeStopped, EndsTheViewerWithARecordOfWhy)
{
    start(GetParam().script);
    ASSERT_TRUE(logged("mistake")) << viewer->log();
    viewer->terminate();
    // The patience of the viewer, longer in a sanitizer build, and time to spare. A stop that comes before LuaJIT has
    // compiled the loop still reaches it, and the viewer closes in order.
    const int status = viewer->waitForExit(closingPatience);
    EXPECT_THAT(status, testing::AnyOf(0, 1)) << viewer->log();
    EXPECT_THAT(viewer->log(), HasSubstr(status == 1 ? "[critical] The render thread has not ended within "
                                                     : "Scripts are stopped, since the program is closing"));
}

INSTANTIATE_TEST_SUITE_P(Script, ScriptThatCannotBeStopped, testing::ValuesIn(unstoppableLoops),
                         [](const testing::TestParamInfo<ScriptThatCannotBeStopped::ParamType>& info) {
                             return std::string(info.param.where);
                         });

TEST_F(Script, AFailureReportedWhileTheAboutBoxIsOpenClosesTheViewerOnceConfirmed)
{
    const fs::path trigger = folder / "fail-now";
    // The script's own callbacks fail without ending the viewer: this one fails while its package loads.
    start(R"(
        while not io.open(")" +
          trigger.string() + R"(") do end
        error("the script fails")
    )");
    desktop.click(62, 12);
    ASSERT_TRUE(waitUntil([&] { return !desktop.windowsBesides(title).empty(); }));
    desktop.click(75, 40);
    ASSERT_TRUE(waitUntil([&] { return desktop.hasWindow("About Zanthe"); })) << viewer->log();
    writeFile(trigger, "");
    ASSERT_TRUE(waitUntil([&] { return desktop.hasWindow("Message"); })) << viewer->log();
    desktop.typeInto(desktop.windowOf("Message"), "Return");
    EXPECT_EQ(viewer->waitForExit(closingPatience), 1) << viewer->log();
    EXPECT_THAT(viewer->log(), HasSubstr("the script fails"));
}

} // namespace
