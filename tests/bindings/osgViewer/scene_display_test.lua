local t = require "testing"

-- Text and particles that a script makes show in what the viewer draws.

local width, height = 200, 120

local function newViewer(root)
  local viewer = osgViewer.Viewer()
  viewer:setThreadingModel(osgViewer.ViewerBase.SingleThreaded)
  viewer:setUpViewInWindow(0, 0, width, height)
  viewer:setSceneData(root)
  local camera = viewer:getCamera()
  camera:setClearColor(osg.Vec4(0, 0, 0, 1))
  camera:setComputeNearFarMode(osg.CullSettings.DO_NOT_COMPUTE_NEAR_FAR)
  camera:setProjectionMatrixAsOrtho(0, width, 0, height, -100, 100)
  camera:setViewMatrix(osg.Matrix())
  viewer:realize()
  return viewer
end

local function greenText()
  local text = osgText.Text()
  text:setFont(osgText.readFontFile("/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf"))
  text:setCharacterSize(40, 1)
  text:setColor(osg.Vec4(0, 1, 0, 1))
  text:setPosition(osg.Vec3(10, 70, 0))
  text:setText("Text")
  local geode = osg.Geode()
  geode:addDrawable(text)
  return geode
end

local function redParticles(withCounter)
  local system = osgParticle.ParticleSystem()
  system:setDefaultAttributes("", false, false, 0)
  local template = osgParticle.Particle()
  template:setLifeTime(100)
  template:setSizeRange(12, 12)
  template:setAlphaRange(1, 1)
  template:setColorRange(osg.Vec4(1, 0, 0, 1), osg.Vec4(1, 0, 0, 1))
  system:setDefaultParticleTemplate(template)
  local emitter = osgParticle.ModularEmitter()
  emitter:setParticleSystem(system)
  local placer = osgParticle.BoxPlacer()
  placer:setXRange(120, 190)
  placer:setYRange(10, 50)
  placer:setZRange(0, 0)
  emitter:setPlacer(placer)
  local shooter = osgParticle.RadialShooter()
  shooter:setInitialSpeedRange(0, 0)
  emitter:setShooter(shooter)
  if withCounter then
    local counter = osgParticle.RandomRateCounter()
    counter:setRateRange(200, 200)
    emitter:setCounter(counter)
  else
    emitter:setCounter(nil)
  end
  local geode = osg.Geode()
  geode:addDrawable(system)
  local updater = osgParticle.ParticleSystemUpdater()
  updater:addParticleSystem(system)
  local group = osg.Group()
  group:addChild(emitter)
  group:addChild(geode)
  group:addChild(updater)
  return group
end

--- Draws frames over a second of simulated time and returns the last frame's image.
local function screenshot(viewer)
  local image
  local handler = osgViewer.ScreenCaptureHandler(osgViewer.ScreenCaptureHandler.CaptureOperation(function(captured)
    image = captured
  end))
  viewer:addEventHandler(handler)
  for frame = 1, 30 do
    if frame == 29 then handler:captureNextFrame(viewer) end
    viewer:frame(frame / 30)
  end
  return image
end

local function count(image, isWanted)
  local found = 0
  for y = 0, height - 1, 2 do
    for x = 0, width - 1, 2 do
      if isWanted(image:getColor(x, y)) then found = found + 1 end
    end
  end
  return found
end

local function isGreen(c) return c:y() > 0.5 and c:x() < 0.3 and c:z() < 0.3 end
local function isRed(c) return c:x() > 0.5 and c:y() < 0.3 and c:z() < 0.3 end

t.case("text and particles made by a script are visible in a screenshot of the viewer", function()
  local root = osg.Group()
  root:addChild(greenText())
  root:addChild(redParticles(true))
  local image = screenshot(newViewer(root))
  local keep = os.getenv("NQ_SCREENSHOT")
  if keep then osgDB.writeImageFile(image, keep) end
  t.equal(count(image, isGreen) > 20, true)
  t.equal(count(image, isRed) > 20, true)
end)

t.case("an emitter without a counter draws no particles", function()
  local root = osg.Group()
  root:addChild(redParticles(false))
  local image = screenshot(newViewer(root))
  t.equal(count(image, isRed), 0)
end)

t.finish()
