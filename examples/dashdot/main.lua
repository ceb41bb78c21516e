-- A crate that stands on marker 1 while the camera sees it, turning slowly.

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

-- The model stands on z = 0 with z up; on the marker, up points towards the camera, along the marker's -z.
local standUp = osg.Matrix.rotate(math.pi, 1, 0, 0)

local spinner = osg.MatrixTransform()
spinner:addChild(osgReader:readNodeFile("crate.osgt"))
local crate = osg.MatrixTransform()
crate:addChild(spinner)
crate:setNodeMask(0)
nqar:modelsRoot():addChild(crate)

function onMarkerFound(id, appearance)
    nqi.loginfo("marker " .. id .. " found")
    crate:setNodeMask(0xffffffff)
    local function onPose(id, appearance, position, rotation)
        crate:setMatrix(standUp * poseMatrix(position, rotation))
    end
    local function onLost(id)
        nqi.loginfo("marker " .. id .. " lost")
        crate:setNodeMask(0)
    end
    return onPose, onLost
end

-- Once a frame: the crate turns a little, and the picture follows the camera's shape.
local spin = 0
nqar:handleEvents(2, function()
    spin = spin + 0.01
    spinner:setMatrix(osg.Matrix.rotate(spin, 0, 0, 1))
    fitPicture()
    return false
end)
