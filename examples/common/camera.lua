-- What every package that puts things on targets needs: the camera picture as the scene's background, and the
-- conversion of a pose from the camera's coordinates into the scene's. A package's script loads it with
-- sys:load("camera.lua").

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

-- Called once a frame, so that the picture follows the camera's shape.
function fitCameraPicture()
    if cam:height() == 0 then
        return
    end
    local halfWidth = pictureDistance / (2 * focalX)
    local halfHeight = halfWidth * cam:height() / cam:width()
    picture:setMatrix(osg.Matrix.scale(halfWidth, halfHeight, 1) * osg.Matrix.translate(0, 0, -pictureDistance))
end

-- Poses come in the camera's coordinates (x right, y down, z ahead); the scene's camera looks down -z with y up.
local cameraToScene = osg.Matrix.scale(1, -1, -1)

-- The matrix that places the target's coordinates in the scene, from a pose as the handlers receive it.
function poseMatrix(position, rotation)
    local angle = rotation:length()
    local turn = angle > 0 and osg.Matrix.rotate(angle, rotation / angle) or osg.Matrix()
    return turn * osg.Matrix.translate(position) * cameraToScene
end
