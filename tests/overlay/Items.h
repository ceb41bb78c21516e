#pragma once

#include "overlay/ButtonWidget.h"

#include <array>
#include <string>
#include <vector>

namespace test {

/// The quad of a textured item: x, y, width, height.
inline std::array<float, 4> quadOf(nqi::TexturedWidget& item)
{
    const auto& vertices = static_cast<const osg::Vec3Array&>(*item.getGeometryNode()->getVertexArray());
    return {vertices[0].x(), vertices[0].y(), vertices[2].x() - vertices[0].x(), vertices[2].y() - vertices[0].y()};
}

/// A picture of that size, filled with one colour.
inline osg::ref_ptr<osg::Image> makePicture(int width, int height)
{
    osg::ref_ptr image = new osg::Image;
    image->allocateImage(width, height, 1, GL_RGBA, GL_UNSIGNED_BYTE);
    return image;
}

/// An image item of that picture, placed by the modes and alignment.
inline std::shared_ptr<nqi::ImageWidget> makeImage(int width, int height, int hsf = nqi::UIItem::NATURAL,
                                                   int vsf = nqi::UIItem::NATURAL, int halign = nqi::UIItem::NEAR,
                                                   int valign = nqi::UIItem::NEAR)
{
    auto item = std::make_shared<nqi::ImageWidget>();
    item->setHSF(hsf);
    item->setVSF(vsf);
    item->setHAlign(halign);
    item->setVAlign(valign);
    item->setImage(makePicture(width, height).get());
    item->setVisible(true);
    return item;
}

/// Counts the clicks of buttons, by name.
struct ClickLog : nqi::ButtonWidget::ClickHandler {
    void onClick(nqi::ButtonWidget& button) override { clicks.push_back(tag + button.getName()); }

    std::string tag;
    std::vector<std::string> clicks;
};

} // namespace test
