-- A film with its sound plays on the picture while the camera sees it, and an animated model hops beside it.

-- The camera picture behind everything, fitCameraPicture() and poseMatrix().
sys:load("camera.lua")

-- Everything on the target hangs below one transform, which follows its pose. Its coordinates are the picture's:
-- x along its columns, y down its rows, the centre at 0 and the unit that of ar.xml; -z points towards the camera.
local onTarget = osg.MatrixTransform()
onTarget:setNodeMask(0)
nqar:modelsRoot():addChild(onTarget)

-- The film covers the picture, unlit so that it shows its own colours; its sound plays with it.
local width, height = 3.2, 2.4
local film
local screen = osg.Geode()
screen:addDrawable(osg.createTexturedQuadGeometry(osg.Vec3(-width / 2, -height / 2, 0), osg.Vec3(width, 0, 0),
                                                  osg.Vec3(0, height, 0)))
screen:getOrCreateStateSet():setMode(osg.StateAttribute.GL_LIGHTING, osg.StateAttribute.OFF)
onTarget:addChild(screen)

-- The model is an FBX file with y up; it stands on the target's plane to the right of the picture.
local hopper = osgReader:readNodeFile("hopper.fbx")
local standing = osg.MatrixTransform()
standing:setMatrix(osg.Matrix.rotate(-math.pi / 2, 1, 0, 0) * osg.Matrix.translate(width / 2 + 0.6, 0, 0))
standing:addChild(hopper)
onTarget:addChild(standing)
-- Its animations are played by name; an animation loops unless it is told otherwise.
local animations = NQosgAnimation.swapAnimationManager(hopper)
animations:playAnimation("Hop")

-- Called once for the handler with its element of ar.xml; returns the function that is called when it is found.
function setup(config)
    local stream = std.stringstream()
    archive:loadFile(config:getSubTreeByKey("film"):value(), stream)
    film = NQosgAV.WebMImageStream(stream)
    film:setLoopingMode(osg.ImageStream.LOOPING)
    screen:getOrCreateStateSet():setTextureAttributeAndModes(0, film:createSuitableTexture())
    -- Nodes that a script builds get their state into the viewer's shaders through this visitor.
    screen:accept(NQosgUtil.UniformSetVisitor())
    return onMarkerFound
end

-- The film and the model show once the first pose has put them on the picture: until then they stand where the
-- camera is.
function onMarkerFound(id, appearance)
    nqi.loginfo("marker " .. id .. " found")
    film:play()
    local function onPose(id, appearance, position, rotation)
        onTarget:setMatrix(poseMatrix(position, rotation))
        onTarget:setNodeMask(0xffffffff)
    end
    local function onLost(id)
        nqi.loginfo("marker " .. id .. " lost")
        onTarget:setNodeMask(0)
        film:pause()
    end
    return onPose, onLost
end

-- Once a frame, the picture follows the camera's shape.
nqar:handleEvents(2, function()
    fitCameraPicture()
    return false
end)
