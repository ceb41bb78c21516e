#pragma once

#include "overlay/UIItem.h"

#include <osg/Geometry>
#include <osg/Image>
#include <osg/Texture2D>

namespace nqi {

/// An item drawn as one textured quad, placed inside its rectangle by its size modes and alignment. Its colour's
/// alpha is its opacity. Hiding it only masks the quad, which keeps its place.
class TexturedWidget : public UIItem {
public:
    TexturedWidget();

    void getSize(float& width, float& height) override;
    void setGeometry(float x, float y, float width, float height) override;
    void getGeometry(float& x, float& y, float& width, float& height) override;
    void setVisible(bool visible) override;

    /// Strictly inside the quad, whatever the rectangle.
    bool contains(float x, float y) override;

    osg::Drawable* getDrawable() override;

    /// Places the quad in the rectangle.
    virtual void layout();

    /// Corners counter-clockwise from the lower left.
    virtual void setQuad(float x, float y, float width, float height);

    virtual void updateTexCoords();

    /// Also the diffuse colour of a new material, which the composed programs read.
    void setColor(const osg::Vec4& color);
    const osg::Vec4& getColor() const { return colors_->front(); }

    /// Shows the texture on unit 0, with the opacity taken from the colour.
    void setTexture(osg::Texture2D* texture);

    osg::Geometry* getGeometryNode() { return geometry_.get(); }

protected:
    /// The quad that the horizontal size mode, the vertical one given and the alignment make of a natural size.
    void alignedQuad(float naturalWidth, float naturalHeight, int verticalMode, float& x, float& y, float& width,
                     float& height);

    float x_ = 0, y_ = 0, width_ = 0, height_ = 0;
    float naturalWidth_ = 0, naturalHeight_ = 0;
    osg::ref_ptr<osg::Geometry> geometry_;
    osg::ref_ptr<osg::Vec3Array> vertices_;
    osg::ref_ptr<osg::Vec4Array> colors_;
    osg::ref_ptr<osg::Vec2Array> texCoords_;
    osg::ref_ptr<osg::Texture2D> texture_;
};

/// A picture at its pixel size, sampled at the texel centres.
class ImageWidget : public TexturedWidget {
public:
    ImageWidget();

    /// Takes the natural size from the picture where the size modes need it. A null picture is kept too.
    virtual void setImage(osg::Image* image);
    osg::Image* getImage() const { return image_.get(); }

    void updateTexCoords() override;

protected:
    /// Texture coordinates of the corners, scaled by the factor.
    void setHalfTexelCoords(float scale);

    osg::ref_ptr<osg::Image> image_;
};

/// A picture moved from its aligned place by a number of pixels.
class ShiftedWidget : public ImageWidget {
public:
    ShiftedWidget(int hshift, int vshift) : hshift_(hshift), vshift_(vshift) {}

    void setShift(int hshift, int vshift);
    void layout() override;

private:
    int hshift_;
    int vshift_;
};

/// A horizontal segment of the rectangle, given in percent of its width.
class SliderWidget : public ImageWidget {
public:
    void layout() override;

private:
    float lengthPercent_ = 0;
    float startPercent_ = 0;
};

/// A picture repeated a number of times in each direction.
class TiledImage : public virtual ImageWidget {
public:
    TiledImage();

    void setNumTiles(int tiles);
    void updateTexCoords() override;

private:
    int numTiles_ = 4;
};

} // namespace nqi
