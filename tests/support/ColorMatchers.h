#pragma once

#include <gmock/gmock.h>
#include <osg/Vec4>
#include <osg/io_utils>

#include <algorithm>
#include <cmath>

namespace test {

/// A few steps of an 8-bit channel.
inline constexpr float colorTolerance = 0.012f;

/// Matches a pixel that shows the colour, alpha included, as a frame buffer clamps it.
MATCHER_P(IsColor, expected, "")
{
    for (int channel = 0; channel < osg::Vec4::num_components; ++channel)
        if (!(std::abs(arg[channel] - std::clamp(expected[channel], 0.0f, 1.0f)) <= colorTolerance))
            return false;
    return true;
}

inline auto IsColor(float red, float green, float blue, float alpha = 1)
{
    return IsColor(osg::Vec4(red, green, blue, alpha));
}

} // namespace test
