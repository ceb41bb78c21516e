#pragma once

#include <osgGA/GUIEventHandler>
#include <osgUtil/IntersectionVisitor>
#include <osgUtil/LineSegmentIntersector>

#include <map>
#include <optional>
#include <set>
#include <vector>

namespace NQosgGA {

/// Tells observers what lies under the pointer. It is an event handler of a view, lives on the render thread and
/// never consumes an event.
class PickHandler : public osgGA::GUIEventHandler {
public:
    using Intersection = osgUtil::LineSegmentIntersector::Intersection;

    /// The bits of the event mask.
    enum EventValues { EVENT_CLICK = 1, EVENT_DOUBLECLICK = 2, EVENT_MOVE = 4, EVENT_FRAME = 16, EVENT_ALL = 255 };

    enum class PickMode {
        ALL,              ///< One hit for each drawable, nearest first.
        NEAREST,          ///< Only the nearest hit.
        NEAREST_RENDERBIN ///< Only the nearest of the hits in the highest render bin.
    };

    /// The handler calls the longest form of a notification, and each form calls the next shorter one, so a subclass
    /// overrides the one that tells it enough. True means handled: further hits and priorities are not told.
    class Observer : public osg::Referenced {
    public:
        using Event = osgGA::GUIEventAdapter;

        virtual bool onClick(osg::Node*) { return false; }
        virtual bool onClick(const osg::NodePath& path) { return onClick(path.back()); }
        virtual bool onClick(const Intersection& hit) { return onClick(hit.nodePath); }
        virtual bool onClick(const Intersection& hit, osg::Camera*, const Event&) { return onClick(hit); }

        virtual bool onMove(osg::Node*) { return false; }
        virtual bool onMove(const osg::NodePath& path) { return onMove(path.back()); }
        virtual bool onMove(const Intersection& hit) { return onMove(hit.nodePath); }
        virtual bool onMove(const Intersection& hit, osg::Camera*, const Event&) { return onMove(hit); }

        virtual bool onDoubleClick(osg::Node*) { return false; }
        virtual bool onDoubleClick(const osg::NodePath& path) { return onDoubleClick(path.back()); }
        virtual bool onDoubleClick(const Intersection& hit) { return onDoubleClick(hit.nodePath); }
        virtual bool onDoubleClick(const Intersection& hit, osg::Camera*, const Event&) { return onDoubleClick(hit); }

        virtual bool onFrame(osg::Node*) { return false; }
        virtual bool onFrame(const osg::NodePath& path) { return onFrame(path.back()); }
        virtual bool onFrame(const Intersection& hit) { return onFrame(hit.nodePath); }
        virtual bool onFrame(const Intersection& hit, osg::Camera*, const Event&) { return onFrame(hit); }
    };

    explicit PickHandler(unsigned eventsMask = EVENT_CLICK);

    unsigned getEventsMask() const { return eventsMask_; }
    void setEventsMask(unsigned events) { eventsMask_ = events; }
    void setPickMode(PickMode mode) { pickMode_ = mode; }

    /// The visitor of every pick, for setting its traversal mask and the like. A reference may outlive the handler.
    osgUtil::IntersectionVisitor& intersectionVisitor() { return *visitor_; }

    /// Lower priorities are told first. Throws NQ::Exception for null. Inside a notification, registering counts from
    /// the next pick on and unregistering at once.
    void registerObserver(Observer* observer, int priority = 0);
    void unregisterObserver(Observer* observer);
    void unregisterObserver(Observer* observer, int priority);

    using GUIEventHandler::handle;
    bool handle(const osgGA::GUIEventAdapter& event, osgGA::GUIActionAdapter& adapter) override;

private:
    using Notification = bool (Observer::*)(const Intersection&, osg::Camera*, const osgGA::GUIEventAdapter&);

    static std::optional<osg::Vec2> getMouseCoords(const osgGA::GUIEventAdapter& event);

    /// The action names the event in the log; null for none.
    void pickAndNotify(const osgGA::GUIEventAdapter& event, osgGA::GUIActionAdapter& adapter, Notification notification,
                       const char* action);
    std::vector<Intersection> pick(const osg::Vec2& point, osg::Camera& camera);
    void notify(const std::vector<Intersection>& hits, osg::Camera& camera, const osgGA::GUIEventAdapter& event,
                Notification notification);
    bool isRegistered(Observer* observer, int priority) const;

    osg::ref_ptr<osgUtil::IntersectionVisitor> visitor_;
    std::map<int, std::set<osg::ref_ptr<Observer>>> observers_;
    PickMode pickMode_ = PickMode::ALL;
    unsigned dragCount_ = 0; ///< Since the last press.
    unsigned eventsMask_;
};

} // namespace NQosgGA
