/*
 * Turns an item's rectangle, size modes and alignment into the corners of one quad, and keeps its
 * OSG geometry, colour and texture state in step. setGeometry() and setVisible() end in the
 * virtual layout(), which asks getSize() for the natural size, lets alignedQuad() place it and
 * passes the result to setQuad(). Subclasses replace layout() or updateTexCoords() and share the
 * same arrays. A new picture or shift does not move the quad until the next layout().
 */
#include "overlay/TexturedWidget.h"

#include "scene/shaders/TextureUserValues.h"
#include "scene/shaders/Vocabulary.h"

#include <osg/Material>
#include <osg/TexEnv>

#include <algorithm>

namespace nqi {

namespace {

constexpr unsigned allNodes = 0xFFFFFFFF;
constexpr auto protectedOn = osg::StateAttribute::ON | osg::StateAttribute::PROTECTED;

/// Unit 0 samples the picture as the diffuse colour of the composed programs.
void describeDiffuseTexture(osg::StateSet& state)
{
    NQosg::TextureUserValues values;
    values.type = "Diffuse";
    values.store(state, 0);
    state.setDefine(NQosg::defines::opacityFromDiffuse, osg::StateAttribute::ON);
}

template <class Value>
void setUniform(osg::StateSet& state, const char* name, const Value& value)
{
    // A uniform that is already there keeps its object and takes the new value, so the steps of a
    // fade do not replace it.
    if (osg::Uniform* uniform = state.getUniform(name))
        uniform->set(value);
    else
        state.addUniform(new osg::Uniform(name, value));
}

/// The material in the vocabulary that the composed programs read, since the scene's conversion has run already
/// when a fade changes it.
void writeMaterialUniforms(osg::StateSet& state, const osg::Material& material)
{
    constexpr auto front = osg::Material::FRONT;
    setUniform(state, NQosg::uniforms::materialAmbient, material.getAmbient(front));
    setUniform(state, NQosg::uniforms::materialDiffuse, material.getDiffuse(front));
    setUniform(state, NQosg::uniforms::materialEmissive, material.getEmission(front));
    setUniform(state, NQosg::uniforms::materialSpecular, material.getSpecular(front));
    setUniform(state, NQosg::uniforms::materialShininess, material.getShininess(front));
}

float aligned(int alignment, float start, float room, float extent)
{
    // With start 10, room 100 and extent 40, CENTER gives 40, FAR gives 70 and the default 10. An
    // extent larger than the room makes CENTER and FAR begin before the start.
    switch (alignment) {
    case UIItem::CENTER:
        return start + (room - extent) * 0.5f;
    case UIItem::FAR:
        return start + room - extent;
    default:
        return start;
    }
}

} // namespace

TexturedWidget::TexturedWidget()
    : geometry_(new osg::Geometry),
      vertices_(new osg::Vec3Array(4)),
      colors_(new osg::Vec4Array(1)),
      texCoords_(new osg::Vec2Array)
{
    // Corners, colour and coordinates are rewritten in place. DYNAMIC makes OSG's threaded viewers
    // finish drawing the geometry before the next frame's update changes it.
    geometry_->setDataVariance(osg::Object::DYNAMIC);
    // Items change their state as they fade and swap pictures, so the scene's optimizer must not share it.
    geometry_->getOrCreateStateSet()->setDataVariance(osg::Object::DYNAMIC);
    vertices_->setDataVariance(osg::Object::DYNAMIC);
    colors_->setDataVariance(osg::Object::DYNAMIC);
    texCoords_->setDataVariance(osg::Object::DYNAMIC);
    geometry_->setVertexArray(vertices_);
    geometry_->addPrimitiveSet(new osg::DrawArrays(GL_QUADS, 0, 4));
    setColor({1, 1, 1, 1});

    // Turned by half a turn: the camera tiles show their pictures so.
    texCoords_->push_back({1, 1});
    texCoords_->push_back({0, 1});
    texCoords_->push_back({0, 0});
    texCoords_->push_back({1, 0});
}

void TexturedWidget::getSize(float& width, float& height)
{
    width = naturalWidth_;
    height = naturalHeight_;
}

void TexturedWidget::setGeometry(float x, float y, float width, float height)
{
    x_ = x;
    y_ = y;
    width_ = width;
    height_ = height;
    layout();
}

void TexturedWidget::getGeometry(float& x, float& y, float& width, float& height)
{
    x = x_;
    y = y_;
    width = width_;
    height = height_;
}

void TexturedWidget::setVisible(bool visible)
{
    geometry_->setNodeMask(visible ? allNodes : 0);
    layout();
}

bool TexturedWidget::contains(float x, float y)
{
    // Corners 0 and 2 are opposite because of the order in which setQuad() writes them, so the two
    // methods must change together. A quad without width or height contains nothing.
    const osg::Vec3& lowerLeft = (*vertices_)[0];
    const osg::Vec3& upperRight = (*vertices_)[2];
    return lowerLeft.x() < x && x < upperRight.x() && lowerLeft.y() < y && y < upperRight.y();
}

osg::Drawable* TexturedWidget::getDrawable()
{
    return geometry_.get();
}

void TexturedWidget::alignedQuad(float naturalWidth, float naturalHeight, int verticalMode, float& x, float& y,
                                 float& width, float& height)
{
    if (hsf == NATURAL) {
        width = naturalWidth;
        x = aligned(halign, x_, width_, width);
    } else {
        x = x_;
        width = width_;
    }

    if (verticalMode == STRETCHING) {
        y = y_;
        height = height_;
        return;
    }
    // A natural size of 200 by 100 with the width stretched to 400 gets the height 100 * 400 / 200
    // = 200, so the width must be settled first.
    if (verticalMode == DEPENDENT)
        // Without a picture there is no aspect ratio, and nothing to draw.
        height = naturalWidth > 0 ? static_cast<float>(naturalHeight * double(width / naturalWidth)) : 0;
    else
        height = naturalHeight;
    y = aligned(valign, y_, height_, height);
}

void TexturedWidget::layout()
{
    float width, height;
    getSize(width, height);
    float x, y;
    // The natural size goes in by value, so width and height can be input and output of the same
    // call.
    alignedQuad(width, height, vsf, x, y, width, height);
    setQuad(x, y, width, height);
}

void TexturedWidget::setQuad(float x, float y, float width, float height)
{
    (*vertices_)[0] = {x, y, 0};
    (*vertices_)[1] = {x + width, y, 0};
    (*vertices_)[2] = {x + width, y + height, 0};
    (*vertices_)[3] = {x, y + height, 0};
    vertices_->dirty();
    geometry_->setVertexArray(vertices_);
    // OSG caches the bound, which would otherwise still describe the old corners.
    geometry_->dirtyBound();
}

void TexturedWidget::updateTexCoords()
{
    texCoords_->dirty();
    geometry_->setTexCoordArray(0, texCoords_, osg::Array::BIND_PER_VERTEX);
}

void TexturedWidget::setColor(const osg::Vec4& color)
{
    colors_->front() = color;
    colors_->dirty();
    geometry_->setColorArray(colors_, osg::Array::BIND_OVERALL);
    geometry_->setVertexArray(vertices_);

    // The new material takes the place of the previous one in the state set. It must be filled in
    // before writeMaterialUniforms() copies its values.
    const osg::ref_ptr material = new osg::Material;
    material->setDiffuse(osg::Material::FRONT_AND_BACK, color);
    material->setAmbient(osg::Material::FRONT_AND_BACK, {0, 0, 0, 0});
    osg::StateSet& state = *geometry_->getOrCreateStateSet();
    state.setAttributeAndModes(material, osg::StateAttribute::ON);
    writeMaterialUniforms(state, *material);
}

void TexturedWidget::setTexture(osg::Texture2D* texture)
{
    texture_ = texture;
    osg::StateSet& state = *geometry_->getOrCreateStateSet();
    state.setTextureAttributeAndModes(0, texture, protectedOn);
    describeDiffuseTexture(state);
    updateTexCoords();
}

ImageWidget::ImageWidget()
{
    texture_ = new osg::Texture2D;
    texture_->setResizeNonPowerOfTwoHint(false);
    texture_->setWrap(osg::Texture::WRAP_S, osg::Texture::CLAMP_TO_BORDER);
    texture_->setWrap(osg::Texture::WRAP_T, osg::Texture::CLAMP_TO_BORDER);
    texture_->setFilter(osg::Texture::MIN_FILTER, osg::Texture::LINEAR);
    texture_->setFilter(osg::Texture::MAG_FILTER, osg::Texture::LINEAR);
    texture_->setMaxAnisotropy(1.0f);
    texture_->setUseHardwareMipMapGeneration(false);
    texture_->setDataVariance(osg::Object::DYNAMIC);

    (*texCoords_)[0] = {0, 0};
    (*texCoords_)[1] = {1, 0};
    (*texCoords_)[2] = {1, 1};
    (*texCoords_)[3] = {0, 1};
    geometry_->setTexCoordArray(0, texCoords_, osg::Array::BIND_PER_VERTEX);
}

void ImageWidget::setImage(osg::Image* image)
{
    // image_ is assigned last, so here it still tells whether a picture was set before. The state
    // is set up for the first picture, and again for the first after a null one; otherwise just
    // the image inside texture_ changes.
    if (!image_) {
        osg::StateSet& state = *geometry_->getOrCreateStateSet();
        state.setTextureAttributeAndModes(0, new osg::TexEnv(osg::TexEnv::MODULATE), protectedOn);
        state.setTextureAttributeAndModes(0, texture_, protectedOn);
        describeDiffuseTexture(state);
    }
    texture_->setImage(image);

    if (image) {
        // The size modes count as they are at this call, so they must be set earlier. DEPENDENT
        // needs both sides for its ratio. A null picture leaves the old natural size in place.
        if (hsf == NATURAL)
            naturalWidth_ = static_cast<float>(image->s());
        if (vsf == NATURAL)
            naturalHeight_ = static_cast<float>(image->t());
        if (vsf == DEPENDENT) {
            naturalWidth_ = static_cast<float>(image->s());
            naturalHeight_ = static_cast<float>(image->t());
        }
        updateTexCoords();
    }
    image_ = image;
}

void ImageWidget::setHalfTexelCoords(float scale)
{
    // A height of 50 gives v = 0.01, so at scale 1 the vertical coordinates run from 0.01 to 0.99.
    // Both natural sides must be above 0, which the updateTexCoords() overrides check before they
    // call.
    const float u = 0.5f / naturalWidth_;
    const float v = 0.5f / naturalHeight_;
    (*texCoords_)[0] = osg::Vec2(u, v) * scale;
    (*texCoords_)[1] = osg::Vec2(1, v) * scale;
    (*texCoords_)[2] = osg::Vec2(1, 1 - v) * scale;
    (*texCoords_)[3] = osg::Vec2(u, 1 - v) * scale;
    // The qualified name matters: a virtual call would reach the override, which calls this method
    // again, without end.
    TexturedWidget::updateTexCoords();
}

void ImageWidget::updateTexCoords()
{
    if (naturalWidth_ > 0 && naturalHeight_ > 0)
        setHalfTexelCoords(1);
}

void ShiftedWidget::setShift(int hshift, int vshift)
{
    hshift_ = hshift;
    vshift_ = vshift;
}

void ShiftedWidget::layout()
{
    float width, height;
    getSize(width, height);
    float x, y;
    // Only a natural height is aligned; any other mode stretches.
    alignedQuad(width, height, vsf == NATURAL ? NATURAL : STRETCHING, x, y, width, height);
    setQuad(x + static_cast<float>(hshift_), y + static_cast<float>(vshift_), width, height);
}

void SliderWidget::layout()
{
    // Cuts the segment off at the right end: start 80 and length 50 leave min(50, 20) = 20, so a
    // width of 200 shows 40 pixels from 160 on. A start beyond 100 gives length 0.
    const float length = std::max(0.0f, std::min(lengthPercent_, 100 - startPercent_));
    setQuad(x_ + width_ * startPercent_ / 100, y_, width_ * length / 100, height_);
}

TiledImage::TiledImage()
{
    // The base constructor clamps, but coordinates that run up to numTiles_ repeat the picture
    // only under REPEAT.
    texture_->setWrap(osg::Texture::WRAP_S, osg::Texture::REPEAT);
    texture_->setWrap(osg::Texture::WRAP_T, osg::Texture::REPEAT);
}

void TiledImage::setNumTiles(int tiles)
{
    // The number is kept even without a natural size; setImage() then applies it through
    // updateTexCoords().
    numTiles_ = tiles;
    updateTexCoords();
}

void TiledImage::updateTexCoords()
{
    if (naturalWidth_ > 0 && naturalHeight_ > 0)
        setHalfTexelCoords(static_cast<float>(numTiles_));
}

} // namespace nqi
