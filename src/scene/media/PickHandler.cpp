/*
 * Finds what lies in the scene under the mouse or finger and tells the registered observers.
 * handle() sorts the events by type and by the mask given at construction, pickAndNotify() gets
 * the point and the camera, pick() sends a line through the scene, and notify() passes the hits
 * on, one priority after another, until an observer reports one as handled. Observers may
 * register, unregister or change the scene from within their callbacks.
 */
#include "scene/media/PickHandler.h"

#include "foundation/Exception.h"
#include "foundation/Logger.h"

#include <osgViewer/View>

#include <algorithm>
#include <cmath>

namespace NQosgGA {
namespace {

const auto& logger = NQ::Logger::Registry::category("nq_osg.NQosgGA.PickHandler");

// With 5 drag events between push and release it is still a click, with 6 it is not, so a slightly
// shaky hand can click.
constexpr unsigned maxDragsInClick = 5;

// Walks from the hit node up to the root and takes the first bin set on the way, so a node's own
// setting wins over its parents'. Without any it is bin 0.
int renderBin(const PickHandler::Intersection& hit)
{
    for (auto node = hit.nodePath.rbegin(); node != hit.nodePath.rend(); ++node) {
        const osg::StateSet* state = (*node)->getStateSet();
        if (state && state->getRenderBinMode() != osg::StateSet::INHERIT_RENDERBIN_DETAILS)
            return state->getBinNumber();
    }
    return 0;
}

void logClick(const PickHandler::Intersection& hit)
{
    const osg::Vec3d point = hit.getWorldIntersectPoint();
    logger.debug() << "Node " << hit.nodePath.back()->getName() << " clicked: world pos = (" << point.x() << ", "
                   << point.y() << ", " << point.z() << ")";
}

} // namespace

PickHandler::PickHandler(unsigned eventsMask)
    : visitor_(new osgUtil::IntersectionVisitor(new osgUtil::IntersectorGroup)), eventsMask_(eventsMask)
{
    // This also enters children that a switch or level-of-detail node does not show at the moment.
    visitor_->setTraversalMode(osg::NodeVisitor::TRAVERSE_ALL_CHILDREN);
}

void PickHandler::registerObserver(Observer* observer, int priority)
{
    if (!observer)
        throw NQ::Exception("Pick Handler: Invalid pointer to observer", -1);
    observers_[priority].insert(observer);
}

void PickHandler::unregisterObserver(Observer* observer)
{
    // Holding a reference keeps the observer from being destroyed by an erase while the loop still
    // needs the pointer. One observer may stand under several priorities.
    const osg::ref_ptr<Observer> key = observer;
    for (auto& [priority, observers] : observers_)
        observers.erase(key);
}

void PickHandler::unregisterObserver(Observer* observer, int priority)
{
    const auto found = observers_.find(priority);
    if (found == observers_.end())
        return;
    found->second.erase(observer);
    if (found->second.empty())
        observers_.erase(found);
}

bool PickHandler::isRegistered(Observer* observer, int priority) const
{
    // A lookup with find(), as operator[] would add an empty entry for an unknown priority.
    const auto found = observers_.find(priority);
    return found != observers_.end() && found->second.contains(observer);
}

bool PickHandler::handle(const osgGA::GUIEventAdapter& event, osgGA::GUIActionAdapter& adapter)
{
    switch (event.getEventType()) {
    case osgGA::GUIEventAdapter::PUSH:
        dragCount_ = 0;
        break;
    case osgGA::GUIEventAdapter::DRAG:
        // Counted whatever the mask says, for the release to judge; the drag then goes on as a
        // move.
        ++dragCount_;
        [[fallthrough]];
    case osgGA::GUIEventAdapter::MOVE:
        logger.debug() << "MouseMove";
        if (eventsMask_ & EVENT_MOVE)
            pickAndNotify(event, adapter, &Observer::onMove, "Move");
        break;
    case osgGA::GUIEventAdapter::RELEASE:
        if (!(eventsMask_ & EVENT_CLICK))
            break;
        logger.debug() << "Picking...";
        if (dragCount_ > maxDragsInClick)
            logger.debug() << "Failed (drag)!";
        else
            pickAndNotify(event, adapter, &Observer::onClick, "Picking");
        break;
    case osgGA::GUIEventAdapter::DOUBLECLICK:
        if (eventsMask_ & EVENT_DOUBLECLICK)
            pickAndNotify(event, adapter, &Observer::onDoubleClick, "Double clicking");
        break;
    case osgGA::GUIEventAdapter::FRAME:
        if (eventsMask_ & EVENT_FRAME)
            pickAndNotify(event, adapter, &Observer::onFrame, nullptr);
        break;
    default:
        break;
    }
    // The event stays open to other handlers even when an observer has handled it; that answer
    // only ends the round in notify().
    return false;
}

std::optional<osg::Vec2> PickHandler::getMouseCoords(const osgGA::GUIEventAdapter& event)
{
    osg::Vec2 point(event.getX(), event.getY());
    if (const osgGA::GUIEventAdapter::TouchData* touches = event.getTouchData()) {
        // Only a single finger with a single tap picks; several fingers or a double tap give no
        // point.
        if (touches->getNumTouchPoints() != 1 || touches->get(0).tapCount != 1)
            return {};
        point.set(touches->get(0).x, touches->get(0).y);
        // The pick counts y upwards from the bottom of the window: in a window 600 high, a touch
        // at 100 from the top becomes 500.
        if (event.getMouseYOrientation() == osgGA::GUIEventAdapter::Y_INCREASING_DOWNWARDS)
            point.y() = static_cast<float>(event.getWindowHeight()) - point.y();
    }
    if (!std::isnormal(point.x()) || !std::isnormal(point.y())) {
        logger.warn() << "Bad mouse coords!";
        return {};
    }
    return point;
}

void PickHandler::pickAndNotify(const osgGA::GUIEventAdapter& event, osgGA::GUIActionAdapter& adapter,
                                Notification notification, const char* action)
{
    const auto point = getMouseCoords(event);
    if (!point)
        return;
    if (action)
        logger.debug() << action << " at point " << point->x() << " " << point->y();
    // An adapter that is not a viewer's view has no camera to pick with, and the event is dropped.
    auto* view = dynamic_cast<osgViewer::View*>(&adapter);
    if (view && view->getCamera())
        notify(pick(*point, *view->getCamera()), *view->getCamera(), event, notification);
}

std::vector<PickHandler::Intersection> PickHandler::pick(const osg::Vec2& point, osg::Camera& camera)
{
    using osgUtil::Intersector;
    const osg::ref_ptr intersector = new osgUtil::LineSegmentIntersector(Intersector::WINDOW, point.x(), point.y());
    // The library's limit of one hit for each drawable keeps any of them, not the nearest.
    intersector->setIntersectionLimit(pickMode_ == PickMode::NEAREST ? Intersector::LIMIT_NEAREST
                                                                     : Intersector::NO_LIMIT);
    visitor_->reset();
    // The visitor is reused, but each pick gets a new intersector, so no hits of an earlier one
    // remain.
    visitor_->setIntersector(intersector);
    camera.accept(*visitor_);

    std::vector<Intersection> hits;
    std::set<std::pair<osg::NodePath, const osg::Drawable*>> hitDrawables;
    // Hits come sorted by distance, so the first one kept for a drawable is its nearest: A at 2, B
    // at 3 and A at 5 leave A at 2 and B at 3. A drawable reached by two node paths counts twice.
    for (const Intersection& hit : intersector->getIntersections())
        if (hitDrawables.emplace(hit.nodePath, hit.drawable.get()).second)
            hits.push_back(hit);

    if (hits.empty() || pickMode_ == PickMode::ALL)
        return hits;
    // Among equal bins max_element() keeps the first, thus the nearest: hits with the bins 0, 10
    // and 10 give the second.
    return {pickMode_ == PickMode::NEAREST ? hits.front() : *std::ranges::max_element(hits, {}, renderBin)};
}

void PickHandler::notify(const std::vector<Intersection>& hits, osg::Camera& camera,
                         const osgGA::GUIEventAdapter& event, Notification notification)
{
    // An observer may take the nodes of a later hit out of the scene, or this handler off the view.
    std::vector<osg::ref_ptr<osg::Referenced>> keptAlive{this};
    for (const Intersection& hit : hits)
        keptAlive.insert(keptAlive.end(), hit.nodePath.begin(), hit.nodePath.end());

    const bool click = notification == static_cast<Notification>(&Observer::onClick);
    // The loop runs over a copy, so callbacks can change observers_ without breaking it. One
    // registered meanwhile waits for the next event.
    for (const auto snapshot = observers_; const auto& [priority, observers] : snapshot) {
        for (const Intersection& hit : hits) {
            if (click)
                logClick(hit);
            bool handled = false;
            for (const auto& observer : observers)
                if (isRegistered(observer, priority))
                    handled |= (*observer.*notification)(hit, &camera, event);
            // Ends the round for farther hits and remaining priorities alike. Until then one
            // priority sees every hit before the next sees the first.
            if (handled)
                return;
        }
    }
}

} // namespace NQosgGA
