/*
 * Lets scripts create, read and write GLSL uniforms through osg.Uniform. Small templates,
 * instantiated once for each supported list of value types, forward to the library's overloaded
 * constructors, get and set; the types written in the declaration decide which overload runs.
 * Element counts take a separate path: they are limited before they reach the library, both when a
 * uniform is made with a count and when one is set later. The count check is also open to other
 * files, while the rest stays local.
 */
#include "bindings/osg/Declarations.h"

#include <osg/Uniform>

#include <cstddef>
#include <new>

namespace nqlua {

// Returns the count unchanged, so that it can stand inside an argument list: the check is then
// done before the call that uses the count.
unsigned uniformElementCount(unsigned numElements)
{
    // More elements than any GLSL array can have; a larger count would only exhaust memory.
    constexpr unsigned maxElements = 1U << 16;
    // Only the upper end needs a test, as the type is unsigned. Zero and 65536 pass; 65537 is
    // refused.
    require(numElements <= maxElements, "numElements is not from 0 to 65536");
    return numElements;
}

namespace {

using osg::Matrix2;
using osg::Matrix3;
using osg::Matrixd;
using osg::Uniform;
using osg::Vec2d;
using osg::Vec2f;
using osg::Vec3d;
using osg::Vec3f;
using osg::Vec4d;
using osg::Vec4f;
using b = bool;
using i = int;
using u = unsigned;

// The signed form, for counts that arrive as int, as the library's constructor takes them.
int elementCount(int numElements)
{
    // Testing the sign before the cast means that the cast below never changes the value. The
    // message is the same as in uniformElementCount, so scripts see one rule for both ends of the
    // range.
    require(numElements >= 0, "numElements is not from 0 to 65536");
    // The result is at most 65536, so it fits back into an int.
    return static_cast<int>(uniformElementCount(static_cast<unsigned>(numElements)));
}

/// Gives a uniform without elements its count. The library sets the count before it makes the values: taking as much
/// memory as they may need first, and giving it back, keeps a refusal of it from leaving a count without values.
void setElementCount(Uniform& self, int numElements)
{
    // elementCount refuses what is out of range; the outer call then sees a value from 0 to 65536
    // and passes it through.
    const unsigned count = uniformElementCount(static_cast<unsigned>(elementCount(numElements)));
    // Only a uniform with no elements can gain a count: the library ignores a count of zero and
    // does not change one already set. In those cases it allocates nothing, so no trial is needed.
    if (self.getNumElements() == 0 && count > 0) {
        // Counts a double for each component, the widest value a uniform stores, so float and int
        // types need less. For 65536 elements of FLOAT_MAT4 this is 65536 * 16 * 8 = 8388608
        // bytes. If operator new throws, setNumElements has not run and the uniform still has no
        // elements. A type without components gives a size of zero, which operator new accepts.
        const std::size_t most = std::size_t{count} * Uniform::getTypeNumComponents(self.getType()) * sizeof(double);
        ::operator delete(::operator new(most));
    }
    self.setNumElements(count);
}

// Builds a uniform from its name and first value. The template arguments are written out where it
// is bound, so makeUniform<i, i> calls the library's constructor for a name and two ints. Vectors
// and matrices are named as const references to avoid copying them on the way.
template <class... T>
Uniform* makeUniform(const std::string& name, T... values)
{
    // The new object starts with a reference count of zero, as OSG objects do, so whoever receives
    // the pointer has to take the first reference.
    return new Uniform(name.c_str(), values...);
}

/// The uniform's one value as the types given; their defaults where it holds no such value.
template <class... T>
auto valueOf(const Uniform& self)
{
    // The braces matter: they set numbers to 0 and bool to false, which is what the caller gets if
    // get below writes nothing.
    std::tuple<T...> values{};
    // Unpacks the tuple into references, so the library's get writes straight into its members.
    // The success flag of get is dropped: getInt2 on a FLOAT uniform gives 0 and 0 and no error.
    std::apply([&](T&... value) { self.get(value...); }, values);
    // One type gives the bare value, several give a tuple: valueOf<i> returns int and valueOf<i,
    // i> returns std::tuple<int, int>. It has to be if constexpr, because an ordinary if would
    // leave two different return types for auto to deduce.
    if constexpr (sizeof...(T) == 1)
        return std::get<0>(values);
    else
        return values;
}

// Counterpart of valueOf for writing. The library's set reports by its bool result whether the
// value suited the uniform's type; this wrapper returns void, so that result does not reach
// scripts.
template <class... T>
void setValue(Uniform& self, T... values)
{
    self.set(values...);
}

// UNDEFINED is the type of a uniform made without arguments. The library lets setType replace that
// one, but not a type that is already settled.
void declareUniformType(LibraryIndex& index)
{
    // clang-format off
    Enum<Uniform::Type>(index, "osg.Uniform.Type")
        .value("FLOAT", Uniform::FLOAT)
        .value("FLOAT_VEC2", Uniform::FLOAT_VEC2)
        .value("FLOAT_VEC3", Uniform::FLOAT_VEC3)
        .value("FLOAT_VEC4", Uniform::FLOAT_VEC4)
        .value("DOUBLE", Uniform::DOUBLE)
        .value("DOUBLE_VEC2", Uniform::DOUBLE_VEC2)
        .value("DOUBLE_VEC3", Uniform::DOUBLE_VEC3)
        .value("DOUBLE_VEC4", Uniform::DOUBLE_VEC4)
        .value("INT", Uniform::INT)
        .value("INT_VEC2", Uniform::INT_VEC2)
        .value("INT_VEC3", Uniform::INT_VEC3)
        .value("INT_VEC4", Uniform::INT_VEC4)
        .value("UNSIGNED_INT", Uniform::UNSIGNED_INT)
        .value("UNSIGNED_INT_VEC2", Uniform::UNSIGNED_INT_VEC2)
        .value("UNSIGNED_INT_VEC3", Uniform::UNSIGNED_INT_VEC3)
        .value("UNSIGNED_INT_VEC4", Uniform::UNSIGNED_INT_VEC4)
        .value("BOOL", Uniform::BOOL)
        .value("BOOL_VEC2", Uniform::BOOL_VEC2)
        .value("BOOL_VEC3", Uniform::BOOL_VEC3)
        .value("BOOL_VEC4", Uniform::BOOL_VEC4)
        .value("FLOAT_MAT2", Uniform::FLOAT_MAT2)
        .value("FLOAT_MAT3", Uniform::FLOAT_MAT3)
        .value("FLOAT_MAT4", Uniform::FLOAT_MAT4)
        .value("UNDEFINED", Uniform::UNDEFINED)
        .value("SAMPLER_1D", Uniform::SAMPLER_1D)
        .value("SAMPLER_2D", Uniform::SAMPLER_2D)
        .value("SAMPLER_3D", Uniform::SAMPLER_3D)
        .value("SAMPLER_CUBE", Uniform::SAMPLER_CUBE)
        .value("SAMPLER_1D_SHADOW", Uniform::SAMPLER_1D_SHADOW)
        .value("SAMPLER_2D_SHADOW", Uniform::SAMPLER_2D_SHADOW)
        .value("SAMPLER_1D_ARRAY", Uniform::SAMPLER_1D_ARRAY)
        .value("SAMPLER_2D_ARRAY", Uniform::SAMPLER_2D_ARRAY)
        .value("SAMPLER_1D_ARRAY_SHADOW", Uniform::SAMPLER_1D_ARRAY_SHADOW)
        .value("SAMPLER_2D_ARRAY_SHADOW", Uniform::SAMPLER_2D_ARRAY_SHADOW)
        .value("FLOAT_MAT2x3", Uniform::FLOAT_MAT2x3)
        .value("FLOAT_MAT2x4", Uniform::FLOAT_MAT2x4)
        .value("FLOAT_MAT3x2", Uniform::FLOAT_MAT3x2)
        .value("FLOAT_MAT3x4", Uniform::FLOAT_MAT3x4)
        .value("FLOAT_MAT4x2", Uniform::FLOAT_MAT4x2)
        .value("FLOAT_MAT4x3", Uniform::FLOAT_MAT4x3)
        .value("SAMPLER_BUFFER", Uniform::SAMPLER_BUFFER)
        .value("SAMPLER_CUBE_SHADOW", Uniform::SAMPLER_CUBE_SHADOW)
        .value("INT_SAMPLER_1D", Uniform::INT_SAMPLER_1D)
        .value("INT_SAMPLER_2D", Uniform::INT_SAMPLER_2D)
        .value("INT_SAMPLER_3D", Uniform::INT_SAMPLER_3D)
        .value("INT_SAMPLER_CUBE", Uniform::INT_SAMPLER_CUBE)
        .value("INT_SAMPLER_2D_RECT", Uniform::INT_SAMPLER_2D_RECT)
        .value("INT_SAMPLER_1D_ARRAY", Uniform::INT_SAMPLER_1D_ARRAY)
        .value("INT_SAMPLER_2D_ARRAY", Uniform::INT_SAMPLER_2D_ARRAY)
        .value("INT_SAMPLER_BUFFER", Uniform::INT_SAMPLER_BUFFER)
        .value("UNSIGNED_INT_SAMPLER_1D", Uniform::UNSIGNED_INT_SAMPLER_1D)
        .value("UNSIGNED_INT_SAMPLER_2D", Uniform::UNSIGNED_INT_SAMPLER_2D)
        .value("UNSIGNED_INT_SAMPLER_3D", Uniform::UNSIGNED_INT_SAMPLER_3D)
        .value("UNSIGNED_INT_SAMPLER_CUBE", Uniform::UNSIGNED_INT_SAMPLER_CUBE)
        .value("UNSIGNED_INT_SAMPLER_2D_RECT", Uniform::UNSIGNED_INT_SAMPLER_2D_RECT)
        .value("UNSIGNED_INT_SAMPLER_1D_ARRAY", Uniform::UNSIGNED_INT_SAMPLER_1D_ARRAY)
        .value("UNSIGNED_INT_SAMPLER_2D_ARRAY", Uniform::UNSIGNED_INT_SAMPLER_2D_ARRAY)
        .value("UNSIGNED_INT_SAMPLER_BUFFER", Uniform::UNSIGNED_INT_SAMPLER_BUFFER);
    // clang-format on
}

} // namespace

// The overloads of the library get separate script names, since a Lua number alone does not say
// whether a float, a double or an unsigned is meant. Entries bound with function need no uniform,
// like the makers; those bound with method receive it as their first parameter. The form with
// numElements is a factory so that elementCount runs before the uniform is built, while the form
// without it leaves the count to the library's default of one. A new value type needs a maker, a
// getter and a setter here.
void declareUniforms(LibraryIndex& index)
{
    // Declares the type enum ahead of the class, whose constructors and type queries take it.
    declareUniformType(index);

    // clang-format off
    Class<Uniform, Bases<osg::Object>>(index, "osg.Uniform")
        .constructor<>()
        .factory([](Uniform::Type type, const std::string& name, int numElements) { return new Uniform(type, name, elementCount(numElements)); }, "type", "name", "numElements")
        .constructor<Uniform::Type, std::string>("type", "name")
        .function("Bool", makeUniform<b>, "name", "v")
        .function("Bool2", makeUniform<b, b>, "name", "v1", "v2")
        .function("Bool3", makeUniform<b, b, b>, "name", "v1", "v2", "v3")
        .function("Bool4", makeUniform<b, b, b, b>, "name", "v1", "v2", "v3", "v4")
        .function("Double", makeUniform<double>, "name", "v")
        .function("Float", makeUniform<float>, "name", "v")
        .function("Int", makeUniform<i>, "name", "v")
        .function("Int2", makeUniform<i, i>, "name", "v1", "v2")
        .function("Int3", makeUniform<i, i, i>, "name", "v1", "v2", "v3")
        .function("Int4", makeUniform<i, i, i, i>, "name", "v1", "v2", "v3", "v4")
        .function("Matrix", makeUniform<const Matrixd&>, "name", "v")
        .function("Matrix2", makeUniform<const Matrix2&>, "name", "v")
        .function("Matrix3", makeUniform<const Matrix3&>, "name", "v")
        .function("Unsigned", makeUniform<u>, "name", "v")
        .function("Unsigned2", makeUniform<u, u>, "name", "v1", "v2")
        .function("Unsigned3", makeUniform<u, u, u>, "name", "v1", "v2", "v3")
        .function("Unsigned4", makeUniform<u, u, u, u>, "name", "v1", "v2", "v3", "v4")
        .function("Vec2d", makeUniform<const Vec2d&>, "name", "v")
        .function("Vec2f", makeUniform<const Vec2f&>, "name", "v")
        .function("Vec3d", makeUniform<const Vec3d&>, "name", "v")
        .function("Vec3f", makeUniform<const Vec3f&>, "name", "v")
        .function("Vec4d", makeUniform<const Vec4d&>, "name", "v")
        .function("Vec4f", makeUniform<const Vec4f&>, "name", "v")
        .function("getGlApiType", &Uniform::getGlApiType, "type")
        .function<GLenumValue(Uniform::Type)>("getInternalArrayType", &Uniform::getInternalArrayType, "type")
        .function("getTypeId", &Uniform::getTypeId, "name")
        .function("getTypename", &Uniform::getTypename, "type")
        .method("getNumElements", [](const Uniform& self) { return static_cast<int>(self.getNumElements()); })
        .method("setNumElements", setElementCount, "num")
        .method("getType", &Uniform::getType)
        .method("setType", [](Uniform& self, Uniform::Type type) { self.setType(type); }, "type")
        .method("getBool", valueOf<b>).listed<>()
        .method("getBool2", valueOf<b, b>).listed<>()
        .method("getBool3", valueOf<b, b, b>).listed<>()
        .method("getBool4", valueOf<b, b, b, b>).listed<>()
        .method("getDouble", valueOf<double>).listed<>()
        .method("getFloat", valueOf<float>).listed<>()
        .method("getInt", valueOf<i>).listed<>()
        .method("getInt2", valueOf<i, i>).listed<>()
        .method("getInt3", valueOf<i, i, i>).listed<>()
        .method("getInt4", valueOf<i, i, i, i>).listed<>()
        .method("getMatrix", valueOf<Matrixd>).listed<>()
        .method("getMatrix2", valueOf<Matrix2>).listed<>()
        .method("getMatrix3", valueOf<Matrix3>).listed<>()
        .method("getUnsigned", valueOf<u>).listed<>()
        .method("getUnsigned2", valueOf<u, u>).listed<>()
        .method("getUnsigned3", valueOf<u, u, u>).listed<>()
        .method("getUnsigned4", valueOf<u, u, u, u>).listed<>()
        .method("getVec2d", valueOf<Vec2d>).listed<>()
        .method("getVec2f", valueOf<Vec2f>).listed<>()
        .method("getVec3d", valueOf<Vec3d>).listed<>()
        .method("getVec3f", valueOf<Vec3f>).listed<>()
        .method("getVec4d", valueOf<Vec4d>).listed<>()
        .method("getVec4f", valueOf<Vec4f>).listed<>()
        .method("setBool", setValue<b>, "v")
        .method("setBool2", setValue<b, b>, "v1", "v2")
        .method("setBool3", setValue<b, b, b>, "v1", "v2", "v3")
        .method("setBool4", setValue<b, b, b, b>, "v1", "v2", "v3", "v4")
        .method("setDouble", setValue<double>, "v")
        .method("setFloat", setValue<float>, "v")
        .method("setInt", setValue<i>, "v")
        .method("setInt2", setValue<i, i>, "v1", "v2")
        .method("setInt3", setValue<i, i, i>, "v1", "v2", "v3")
        .method("setInt4", setValue<i, i, i, i>, "v1", "v2", "v3", "v4")
        .method("setMatrix", setValue<const Matrixd&>, "v")
        .method("setMatrix2", setValue<const Matrix2&>, "v")
        .method("setMatrix3", setValue<const Matrix3&>, "v")
        .method("setUnsigned", setValue<u>, "v")
        .method("setUnsigned2", setValue<u, u>, "v1", "v2")
        .method("setUnsigned3", setValue<u, u, u>, "v1", "v2", "v3")
        .method("setUnsigned4", setValue<u, u, u, u>, "v1", "v2", "v3", "v4")
        .method("setVec2d", setValue<const Vec2d&>, "v")
        .method("setVec2f", setValue<const Vec2f&>, "v")
        .method("setVec3d", setValue<const Vec3d&>, "v")
        .method("setVec3f", setValue<const Vec3f&>, "v")
        .method("setVec4d", setValue<const Vec4d&>, "v")
        .method("setVec4f", setValue<const Vec4f&>, "v");
    // clang-format on
}

} // namespace nqlua
