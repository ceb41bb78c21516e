local t = require "testing"

local width, height = 160, 120

local function newViewer()
  local viewer = osgViewer.Viewer()
  viewer:setThreadingModel(osgViewer.ViewerBase.SingleThreaded)
  viewer:setUpViewInWindow(0, 0, width, height)
  viewer:realize()
  return viewer
end

t.case("a viewer's window answers for itself", function()
  local viewer = newViewer()
  local windows = viewer:getWindows()
  t.equal(windows:size(), 1)
  local window = windows:get(0)
  t.equal(window:valid(), true)
  t.equal(window:className() .. "." .. window:libraryName(), "GraphicsWindowX11.osgViewer")
  window:setWindowName("scripted")
  t.equal(window:getWindowName(), "scripted")
  local x, y, w, h = window:getWindowRectangle()
  t.equal(w .. "x" .. h, width .. "x" .. height)
  t.equal(x .. "," .. y, "0,0")
  local on, group, barrier = window:getSwapGroup()
  t.equal(on, false)
  t.equal(t.typeOf(group) .. " " .. t.typeOf(barrier), "GLenum.Value GLenum.Value")
  window:setCursor(osgViewer.GraphicsWindow.HandCursor)
  window:setCursor(12)
  t.raises("Invalid arguments", window.setCursor, window, 12.5)
  t.raises("Invalid arguments", window.useCursor, window, 1)
  window:useCursor(true)
  window:requestContinuousUpdate()
  window:requestWarpPointer(10, 10)
  t.equal(window:getTraits():getWidth(), width)
  t.equal(cast(window, osgGA.GUIActionAdapter):asView(), nil)
  t.refuses(window, "setEventQueue", nil)
  t.equal(window:checkEvents(), window:checkEvents())
  t.raises("Too many arguments to `osgViewer.GraphicsWindow:valid'", window.valid, window, 1)
  viewer:frame()
  t.equal(viewer:getContexts():get(0), cast(window, osg.GraphicsContext))
end)

t.case("an event handler may remove itself while it runs", function()
  local viewer = newViewer()
  local calls = 0
  local handler
  handler = osgGA.GUIEventHandler(function(ea)
    if ea:getEventType() ~= osgGA.GUIEventAdapter.KEYDOWN then return false end
    calls = calls + 1
    viewer:removeEventHandler(handler)
    return false
  end)
  viewer:addEventHandler(handler)
  viewer:addEventHandler(osgViewer.StatsHandler())
  local queue = viewer:getEventQueue()
  queue:keyPress(65)
  queue:keyPress(66)
  viewer:frame()
  t.equal(calls, 1)
  queue:keyPress(67)
  viewer:frame()
  t.equal(calls, 1)
  viewer:addEventHandler(handler)
  queue:keyPress(68)
  viewer:frame()
  t.equal(calls, 2)
end)

t.case("a frame cannot start inside a traversal of a script", function()
  local viewer = newViewer()
  local inner
  viewer:addUpdateOperation(osg.Operation(function() inner = { pcall(viewer.frame, viewer) } end, "nested", false))
  viewer:frame()
  t.equal(inner[1], false)
  t.equal(tostring(inner[2]):find("it is called inside a traversal", 1, true) ~= nil, true)
end)

t.case("a capture hands a script the image of the frame", function()
  local viewer = newViewer()
  viewer:getCamera():setClearColor(osg.Vec4(0, 0, 1, 1))
  local images = {}
  local operation = osgViewer.ScreenCaptureHandler.CaptureOperation(function(image, contextID)
    images[#images + 1] = { image, contextID }
  end)
  local handler = osgViewer.ScreenCaptureHandler(operation)
  viewer:addEventHandler(handler)
  handler:captureNextFrame(viewer)
  viewer:frame()
  viewer:frame()
  t.equal(#images, 1)
  local image, contextID = images[1][1], images[1][2]
  t.equal(type(contextID), "number")
  t.equal(image:width() .. "x" .. image:height(), width .. "x" .. height)
  t.vector(image:getColor(width / 2, height / 2), { 0, 0, 1, 1 }, 0.02)
  t.equal(handler:getCaptureOperation(), operation)
end)

t.case("a capture written to a file reads back", function()
  local base = os.tmpname()
  os.remove(base)
  local viewer = newViewer()
  viewer:getCamera():setClearColor(osg.Vec4(1, 0, 0, 1))
  local handler = osgViewer.ScreenCaptureHandler(osgViewer.ScreenCaptureHandler.WriteToFile(base, "png", osgViewer.ScreenCaptureHandler.WriteToFile.OVERWRITE))
  viewer:addEventHandler(handler)
  handler:captureNextFrame(viewer)
  viewer:frame()
  viewer:frame()
  local image
  for contextID = 0, 63 do -- the library names the file after the window's context
    local path = base .. "_" .. contextID .. ".png"
    image = image or osgDB.readImageFile(path)
    os.remove(path)
  end
  t.equal(image ~= nil, true)
  t.vector(image:getColor(width / 2, height / 2), { 1, 0, 0, 1 }, 0.02)
end)

t.finish()
