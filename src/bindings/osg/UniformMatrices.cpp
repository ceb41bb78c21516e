#include "bindings/osg/Declarations.h"

#include <osg/Uniform>

namespace nqlua {

using osg::Matrix2;
using osg::Matrix3;

/// The single-precision matrices that scripts build for uniforms: made and set, never read.
void declareSmallMatrices(LibraryIndex& index)
{
    using F = float;
    // clang-format off
    Class<Matrix2>(index, "osg.Matrix2")
        .constructor<>()
        .constructor<Matrix2>("mat")
        .constructor<F, F, F, F>("a00", "a01", "a10", "a11")
        .method("set", overload<F, F, F, F>(&Matrix2::set), "a00", "a01", "a10", "a11");

    Class<Matrix3>(index, "osg.Matrix3")
        .constructor<>()
        .constructor<Matrix3>("mat")
        .constructor<F, F, F, F, F, F, F, F, F>("a00", "a01", "a02", "a10", "a11", "a12", "a20", "a21", "a22")
        .method("set", overload<F, F, F, F, F, F, F, F, F>(&Matrix3::set), "a00", "a01", "a02", "a10", "a11", "a12", "a20", "a21", "a22");
    // clang-format on
}

} // namespace nqlua
