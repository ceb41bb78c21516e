#pragma once

#include "bindings/osg/Conversions.h"
#include "lua/Declare.h"

#include <osgParticle/range>

#include <tuple>

// The declarations of "osgParticle", each in the file of its subject.

namespace nqlua {

void declareParticles(LibraryIndex& index);
void declareParticleOperators(LibraryIndex& index);
void declareParticleEmitters(LibraryIndex& index);

/// A minimum and maximum that the library keeps as one range, read through get(self) and written through
/// set(self, range). Scripts see two results, or one end; neither end is checked against the other.
template <class Self, auto get, auto set>
struct RangeOf {
    using Range = std::decay_t<decltype(get(std::declval<const Self&>()))>;
    using Value = decltype(Range::minimum);

    static std::tuple<Value, Value> both(const Self& self)
    {
        const Range& range = get(self);
        return {range.minimum, range.maximum};
    }
    static void setBoth(Self& self, Value startVal, Value endVal) { set(self, Range(startVal, endVal)); }
    static Value minimum(const Self& self) { return get(self).minimum; }
    static Value maximum(const Self& self) { return get(self).maximum; }
    static void setMinimum(Self& self, Value value)
    {
        Range range = get(self);
        range.minimum = value;
        set(self, range);
    }
    static void setMaximum(Self& self, Value value)
    {
        Range range = get(self);
        range.maximum = value;
        set(self, range);
    }
};

} // namespace nqlua
