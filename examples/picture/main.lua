-- A film with its sound plays on the picture while the camera sees it, and an animated model hops beside it.

-- The focal length that "auto" in ar.xml stands for, by the picture's width.
local focalX = 1 / math.tan(math.pi / 5)

-- The camera picture, drawn first and just inside the far plane of ar.xml: it fills the view as the camera sees it,
-- at every window shape.
local pictureDistance = 90
local picture = osg.MatrixTransform()
picture:addChild(cam:captureSelectedVideo(false, false))
picture:getOrCreateStateSet():setRenderBinDetails(-1, "RenderBin", osg.StateSet.OVERRIDE_RENDERBIN_DETAILS)
picture:getOrCreateStateSet():setAttributeAndModes(osg.Depth(osg.Depth.LESS, 0, 1, false))
nqar:sceneRoot():addChild(picture)

local function fitPicture()
    if cam:height() == 0 then
        return
    end
    local halfWidth = pictureDistance / (2 * focalX)
    local halfHeight = halfWidth * cam:height() / cam:width()
    picture:setMatrix(osg.Matrix.scale(halfWidth, halfHeight, 1) * osg.Matrix.translate(0, 0, -pictureDistance))
end

-- Poses come in the camera's coordinates (x right, y down, z ahead); the scene's camera looks down -z with y up.
local cameraToScene = osg.Matrix.scale(1, -1, -1)

local function poseMatrix(position, rotation)
    local angle = rotation:length()
    local turn = angle > 0 and osg.Matrix.rotate(angle, rotation / angle) or osg.Matrix()
    return turn * osg.Matrix.translate(position) * cameraToScene
end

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

function onMarkerFound(id, appearance)
    nqi.loginfo("marker " .. id .. " found")
    onTarget:setNodeMask(0xffffffff)
    film:play()
    local function onPose(id, appearance, position, rotation)
        onTarget:setMatrix(poseMatrix(position, rotation))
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
    fitPicture()
    return false
end)
