#pragma once

// How the scene graph's types cross into Lua. Include it wherever one of them is bound or handed to a callback.

#include "lua/Convert.h"

#include <osg/BoundingBox>
#include <osg/Matrixd>
#include <osg/Matrixf>
#include <osg/Referenced>
#include <osg/Timer>
#include <osg/Vec2d>
#include <osg/Vec3d>
#include <osg/Vec4d>
#include <osg/ref_ptr>

namespace nqlua {

/// Defined here, so that a callback's check whether an argument needs a loan reads the object's count inline.
inline constexpr Counter referencedCounter{
    .count = [](const void* identity) { return static_cast<const osg::Referenced*>(identity)->referenceCount(); },
    .ref = [](const void* identity) { static_cast<const osg::Referenced*>(identity)->ref(); },
    .unref = [](const void* identity) { static_cast<const osg::Referenced*>(identity)->unref(); },
    .unrefNoDelete = [](const void* identity) { static_cast<const osg::Referenced*>(identity)->unref_nodelete(); },
};

/// A result that has no references yet becomes Lua's; such an argument of a callback is lent for the call.
template <std::derived_from<osg::Referenced> T>
struct Storage<T> : Counted<osg::Referenced, referencedCounter> {
};

template <class T>
struct Convert<osg::ref_ptr<T>> : ListedAs<Convert<T*>::type, Nil::Null> {
    static osg::ref_ptr<T> fromLua(lua_State* L, const Value& value) { return Convert<T*>::fromLua(L, value); }
    static int toLua(lua_State* L, const osg::ref_ptr<T>& object) { return Convert<T*>::toLua(L, object.get()); }
};

// Scripts know the double-precision variants only.
template <>
struct Convert<osg::Vec2f> : Through<osg::Vec2f, osg::Vec2d> {
};
template <>
struct Convert<osg::Vec3f> : Through<osg::Vec3f, osg::Vec3d> {
};
template <>
struct Convert<osg::Vec4f> : Through<osg::Vec4f, osg::Vec4d> {
};
template <>
struct Convert<osg::Matrixf> : Through<osg::Matrixf, osg::Matrixd> {
};
template <>
struct Convert<osg::BoundingBoxf> : Through<osg::BoundingBoxf, osg::BoundingBoxd> {
};

/// One reading of the performance counter, "osg.Timer.Type"; scripts only hand it back.
struct Tick {
    osg::Timer_t count;
};

/// "GLenum.Value": to C++, a GLenum is only an unsigned.
enum GLenumValue : unsigned {};

/// "osg.StateAttribute.GLMode", likewise.
enum GLMode : unsigned {};

} // namespace nqlua
