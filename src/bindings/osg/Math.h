#pragma once

#include "bindings/osg/Declarations.h"

namespace nqlua {

/// Field of view in degrees, aspect ratio, near and far distance; all 0 for a matrix that is no perspective.
std::tuple<double, double, double, double> perspectiveOf(const osg::Matrixd& matrix);

/// Declares the first of x, y, z and w: each reads its component or, given a number, sets it.
template <class Vector>
void declareComponents(Class<Vector>& type, int count)
{
    constexpr const char* names[] = {"x", "y", "z", "w"};
    for (int i = 0; i < count; ++i) {
        // clang-format off
        type.method(names[i], [i](const Vector& self) { return self[i]; });
        type.method(names[i], [i](Vector& self, double value) { self[i] = value; }, names[i]);
        // clang-format on
    }
}

} // namespace nqlua
