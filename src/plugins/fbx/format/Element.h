#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

/// The FBX file format, binary and text, with no scene-graph types: a tree of elements with typed properties
/// (this file), how it is read and written (Format.h), and the objects, connections and property defaults that
/// an FBX scene keeps in that tree (Document.h).
namespace fbxfile {

/// A file that is not FBX, of a version that is not read, or damaged. The text says which.
class FormatError : public std::runtime_error {
public:
    using runtime_error::runtime_error;
};

/// One value of an element. The binary format's type letters name the kinds; the text format only knows numbers,
/// strings and arrays, so its numbers come as Int64 or Double and its arrays as Int64Array or DoubleArray.
struct Property {
    enum class Kind : char {
        Bool = 'C',
        Int16 = 'Y',
        Int32 = 'I',
        Int64 = 'L',
        Float = 'F',
        Double = 'D',
        String = 'S',
        Raw = 'R',
        BoolArray = 'b',
        Int32Array = 'i',
        Int64Array = 'l',
        FloatArray = 'f',
        DoubleArray = 'd',
    };

    Kind kind = Kind::Int64;
    int64_t integer = 0;           ///< Bool, Int16, Int32, Int64.
    double real = 0;               ///< Float, Double.
    std::string bytes;             ///< String, Raw.
    std::vector<int64_t> integers; ///< BoolArray, Int32Array, Int64Array.
    std::vector<double> reals;     ///< FloatArray, DoubleArray.

    static Property ofInteger(Kind kind, int64_t value);
    static Property ofReal(Kind kind, double value);
    static Property ofString(std::string value, Kind kind = Kind::String);
    static Property ofIntegers(std::vector<int64_t> values, Kind kind = Kind::Int32Array);
    static Property ofReals(std::vector<double> values, Kind kind = Kind::DoubleArray);

    bool isNumber() const;
    bool isArray() const;

    /// Numbers convert to one another; anything else gives 0.
    int64_t toInteger() const;
    double toReal() const;
    /// A string, raw bytes or nothing.
    const std::string& toString() const;

    /// An array, converted where its kind differs. Anything else gives an empty one.
    std::vector<double> toReals() const;
    std::vector<int64_t> toIntegers() const;
    size_t arraySize() const;
};

/// A named record with properties and children: the unit of both formats.
struct Element {
    std::string name;
    std::vector<Property> properties;
    std::vector<Element> children;

    /// The first child of the name, or null.
    const Element* child(std::string_view childName) const;
    Element* child(std::string_view childName);

    /// A property by position, or null.
    const Property* property(size_t index) const;
    Property* property(size_t index);

    Element& add(std::string childName);
};

} // namespace fbxfile
