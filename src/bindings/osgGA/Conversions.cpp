#include "bindings/osgGA/Conversions.h"

#include <osg/View>
#include <osg/observer_ptr>

namespace nqlua {
namespace {

class ViewHold : public Hold {
public:
    explicit ViewHold(osg::View* view) : view_(view) {}

    bool alive() const override { return view_.valid(); }

private:
    osg::observer_ptr<osg::View> view_;
};

} // namespace

std::shared_ptr<Hold> Storage<osgGA::GUIActionAdapter>::hold(const osgGA::GUIActionAdapter* adapter)
{
    // asView() is no const member, though it changes nothing.
    return std::make_shared<ViewHold>(const_cast<osgGA::GUIActionAdapter*>(adapter)->asView());
}

} // namespace nqlua
