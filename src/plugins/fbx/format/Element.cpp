/*
 * Builds, converts and searches the typed values and elements that make up an FBX tree. The
 * factories fill one member of a property and record its kind; the conversions then use the kind
 * to choose which member to read, so a number can be asked for as integer or real whichever way
 * the file stored it. Mismatches and absent items give 0, an empty result or null instead of an
 * exception.
 */
#include "plugins/fbx/format/Element.h"

#include <cmath>

namespace fbxfile {
namespace {

/// A file's real number as an integer; one that is no number or too large gives 0.
int64_t truncated(double value)
{
    // Casting a real outside the range of int64_t is undefined, so the limit sits just under 2^63,
    // about 9.22e18. A value of -2.7 gives -2, and 1e19 gives 0.
    constexpr double LIMIT = 9.2e18;
    return std::isfinite(value) && std::fabs(value) < LIMIT ? static_cast<int64_t>(value) : 0;
}

} // namespace

// The kind is not checked against the value: ofInteger(Kind::Double, 5) would read back as 0,
// because toReal looks at `real` for that kind.
Property Property::ofInteger(Kind kind, int64_t value)
{
    Property property;
    property.kind = kind;
    property.integer = value;
    return property;
}

Property Property::ofReal(Kind kind, double value)
{
    Property property;
    property.kind = kind;
    property.real = value;
    return property;
}

Property Property::ofString(std::string value, Kind kind)
{
    Property property;
    property.kind = kind;
    property.bytes = std::move(value);
    return property;
}

Property Property::ofIntegers(std::vector<int64_t> values, Kind kind)
{
    Property property;
    property.kind = kind;
    property.integers = std::move(values);
    return property;
}

Property Property::ofReals(std::vector<double> values, Kind kind)
{
    Property property;
    property.kind = kind;
    property.reals = std::move(values);
    return property;
}

bool Property::isNumber() const
{
    switch (kind) {
    case Kind::Bool:
    case Kind::Int16:
    case Kind::Int32:
    case Kind::Int64:
    case Kind::Float:
    case Kind::Double:
        return true;
    default:
        return false;
    }
}

bool Property::isArray() const
{
    switch (kind) {
    case Kind::BoolArray:
    case Kind::Int32Array:
    case Kind::Int64Array:
    case Kind::FloatArray:
    case Kind::DoubleArray:
        return true;
    default:
        return false;
    }
}

int64_t Property::toInteger() const
{
    if (kind == Kind::Float || kind == Kind::Double)
        return truncated(real);
    return isNumber() ? integer : 0;
}

double Property::toReal() const
{
    if (kind == Kind::Float || kind == Kind::Double)
        return real;
    return isNumber() ? static_cast<double>(integer) : 0.0;
}

const std::string& Property::toString() const
{
    return bytes;
}

std::vector<double> Property::toReals() const
{
    if (!reals.empty() || kind == Kind::FloatArray || kind == Kind::DoubleArray)
        return reals;
    return {integers.begin(), integers.end()};
}

std::vector<int64_t> Property::toIntegers() const
{
    // Stored integers win whatever the kind; reals are converted only for an array kind that holds
    // no integers.
    if (!integers.empty() || !isArray() || reals.empty())
        return integers;
    std::vector<int64_t> values;
    values.reserve(reals.size());
    for (double value : reals)
        values.push_back(truncated(value));
    return values;
}

size_t Property::arraySize() const
{
    return integers.size() + reals.size();
}

const Element* Element::child(std::string_view childName) const
{
    for (const Element& element : children)
        if (element.name == childName)
            return &element;
    return nullptr;
}

Element* Element::child(std::string_view childName)
{
    return const_cast<Element*>(static_cast<const Element&>(*this).child(childName));
}

const Property* Element::property(size_t index) const
{
    return index < properties.size() ? &properties[index] : nullptr;
}

Property* Element::property(size_t index)
{
    return index < properties.size() ? &properties[index] : nullptr;
}

// Adding can reallocate `children`, so references from earlier calls on the same parent may no
// longer be valid.
Element& Element::add(std::string childName)
{
    Element& element = children.emplace_back();
    element.name = std::move(childName);
    return element;
}

} // namespace fbxfile
