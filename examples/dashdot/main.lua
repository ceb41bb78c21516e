-- A crate that stands on marker 1 while the camera sees it, turning slowly, with a caption. A burst of confetti
-- greets the marker, and another one a click on the crate.

-- The camera picture behind everything, fitCameraPicture() and poseMatrix().
sys:load("camera.lua")

-- The model stands on z = 0 with z up; on the marker, up points towards the camera, along the marker's -z.
local standUp = osg.Matrix.rotate(math.pi, 1, 0, 0)

local spinner = osg.MatrixTransform()
spinner:addChild(osgReader:readNodeFile("crate.osgt"))
local crate = osg.MatrixTransform()
crate:addChild(spinner)
crate:setNodeMask(0)
nqar:modelsRoot():addChild(crate)

-- Nodes that a script builds get their colours into the viewer's shaders through this visitor.
local function showColours(node)
    node:accept(NQosgUtil.UniformSetVisitor())
end

-- The caption lies on the marker, above the crate as the camera sees it (y points up the marker here).
local caption = osgText.Text()
caption:setText("Click the crate")
caption:setCharacterSize(0.2, 1)
caption:setAlignment(osgText.TextBase.CENTER_CENTER)
caption:setPosition(osg.Vec3(0, 1.3, 0))
caption:setColor(osg.Vec4(0, 0.6, 0, 1))
local label = osg.Geode()
label:addDrawable(caption)
showColours(label)
crate:addChild(label)

-- Confetti: an emitter in the crate throws pieces out sideways for half a second after each burst(); they fly on
-- in the scene's coordinates for a second and a half. Their colour comes from the material of their system.
local confetti = osgParticle.ParticleSystem()
local piece = osgParticle.Particle()
piece:setSizeRange(0.08, 0.08)
piece:setLifeTime(1.5)
confetti:setDefaultParticleTemplate(piece)
local material = osg.Material()
material:setAmbient(osg.Material.FRONT_AND_BACK, osg.Vec4(1, 0, 1, 1))
material:setDiffuse(osg.Material.FRONT_AND_BACK, osg.Vec4(1, 0, 1, 1))
local cloud = osg.Geode()
cloud:addDrawable(confetti)
cloud:getOrCreateStateSet():setAttributeAndModes(material)
showColours(cloud)
nqar:modelsRoot():addChild(cloud)
local updater = osgParticle.ParticleSystemUpdater()
updater:addParticleSystem(confetti)
nqar:modelsRoot():addChild(updater)

local emitter = osgParticle.ModularEmitter()
emitter:setParticleSystem(confetti)
local rate = osgParticle.RandomRateCounter()
rate:setRateRange(200, 200)
emitter:setCounter(rate)
local placer = osgParticle.PointPlacer()
placer:setCenter(osg.Vec3(0, 0, 0.5))
emitter:setPlacer(placer)
local shooter = osgParticle.RadialShooter()
shooter:setThetaRange(math.pi / 2 - 0.3, math.pi / 2 + 0.3)
shooter:setInitialSpeedRange(1, 2)
emitter:setShooter(shooter)
emitter:setEndless(false)
emitter:setLifeTime(0.5)
emitter:setCurrentTime(1) -- Spent until the first burst.
crate:addChild(emitter)

local function burst()
    emitter:setCurrentTime(0)
end

-- A click on the crate: the pick handler tells its observer of each node under the mouse, nearest first, until the
-- observer answers true. The crate's node has its name in crate.osgt.
local picker = NQosgGA.PickHandler()
local clicks = NQosgGA.PickHandler.Observer()
clicks:setOnClickCb(function(node)
    if node and node:getName() == "crate" then
        nqi.loginfo("crate picked")
        burst()
        return true
    end
    return false
end)
picker:registerObserver(clicks)
viewer:addEventHandler(picker)

-- The frame that first shows the crate also prepares the drawing of the crate, its caption and the confetti, which
-- takes long on a slow machine; confetti thrown in the frame after it would fly all that time at once, out of sight.
-- So the greeting waits for the frame after that.
local framesToGreeting = nil

-- The crate shows once the first pose has put it on the marker: until then it stands where the camera is.
function onMarkerFound(id, appearance)
    nqi.loginfo("marker " .. id .. " found")
    local placed = false
    local function onPose(id, appearance, position, rotation)
        crate:setMatrix(standUp * poseMatrix(position, rotation))
        if not placed then
            placed = true
            crate:setNodeMask(0xffffffff)
            framesToGreeting = 3
        end
    end
    local function onLost(id)
        nqi.loginfo("marker " .. id .. " lost")
        crate:setNodeMask(0)
    end
    return onPose, onLost
end

-- Once a frame: the greeting comes nearer, the crate turns a little, and the picture follows the camera's shape.
local spin = 0
nqar:handleEvents(2, function()
    if framesToGreeting then
        framesToGreeting = framesToGreeting - 1
        if framesToGreeting == 0 then
            framesToGreeting = nil
            burst()
        end
    end
    spin = spin + 0.01
    spinner:setMatrix(osg.Matrix.rotate(spin, 0, 0, 1))
    fitCameraPicture()
    return false
end)
