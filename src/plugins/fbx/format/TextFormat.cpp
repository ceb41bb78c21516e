/*
 * Parses the text form of FBX into a tree of elements and writes such a tree back as text.
 * readText runs TextReader over the whole input: readList and readElement call each other for each
 * level of braces, and one position moves forward through the text for all of them. A method stops
 * in front of what it does not take, which the next one then judges. The version is looked up in
 * the finished tree, so it is checked last. writeText goes the other way, with TextWriter
 * appending to a single string.
 */
#include "plugins/fbx/format/Format.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

namespace fbxfile {
namespace {

// The top level is depth 0, so 64 braces may be open at once and the 65th fails. This bounds the
// recursion of readList and readElement, and so the stack that a nested file can use.
constexpr int MAX_DEPTH = 64;

// Takes three bytes at a time as a 24-bit group and cuts it into four 6-bit letters. The single
// byte 'M' (0x4D) gives the group 0x4D0000, whose first two letters are numbers 19 and 16, and so
// "TQ==".
std::string encodeBase64(const std::string& bytes)
{
    static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string text;
    text.reserve((bytes.size() + 2) / 3 * 4);
    for (size_t i = 0; i < bytes.size(); i += 3) {
        const size_t count = std::min<size_t>(3, bytes.size() - i);
        uint32_t group = 0;
        for (size_t k = 0; k < 3; ++k)
            group = group << 8 | (k < count ? static_cast<uint8_t>(bytes[i + k]) : 0u);
        // A group of count bytes fills count + 1 letters, hence the <=: one byte leaves two '='
        // and two bytes leave one.
        for (size_t k = 0; k < 4; ++k)
            text += k <= count ? alphabet[(group >> (18 - 6 * k)) & 63] : '=';
    }
    return text;
}

// A line end is no space here, because it ends an element's values; skipBlank adds it where lines
// do not matter.
bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\r';
}

bool isWordCharacter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
           c == '+' || c == '.' || c == '|' || c == '*';
}

/// Reads the text format: `Name: value, value, ... { children }`, with ';' comments, strings in double quotes and
/// arrays written `*count { a: values }`.
class TextReader {
public:
    explicit TextReader(std::string_view text) : text_(text) {}

    void readList(Element& parent, int depth, bool braced)
    {
        if (depth > MAX_DEPTH)
            fail("elements are nested too deeply");
        for (;;) {
            skipBlank();
            if (atEnd()) {
                if (braced)
                    fail("a '{' is not closed");
                return;
            }
            if (peek() == '}') {
                if (!braced)
                    fail("a '}' closes nothing");
                ++position_;
                return;
            }
            readElement(parent.add(readName()), depth);
        }
    }

private:
    [[noreturn]] void fail(const std::string& what) const
    {
        size_t line = 1;
        // Lines are counted only when an error is reported, so reading itself keeps no line
        // number.
        for (size_t i = 0; i < position_ && i < text_.size(); ++i)
            line += text_[i] == '\n';
        throw FormatError("FBX text, line " + std::to_string(line) + ": " + what);
    }

    bool atEnd() const { return position_ >= text_.size(); }
    char peek() const { return text_[position_]; }

    /// Skips white space, line ends and comments.
    void skipBlank()
    {
        while (!atEnd()) {
            const char c = peek();
            if (isSpace(c) || c == '\n')
                ++position_;
            else if (c == ';')
                skipComment();
            else
                return;
        }
    }

    void skipComment()
    {
        while (!atEnd() && peek() != '\n')
            ++position_;
    }

    /// Skips white space on the line; false at a line end, a comment or the end.
    bool skipOnLine()
    {
        while (!atEnd() && isSpace(peek()))
            ++position_;
        return !atEnd() && peek() != '\n' && peek() != ';';
    }

    std::string readName()
    {
        const size_t start = position_;
        while (!atEnd() && isWordCharacter(peek()))
            ++position_;
        // The colon must follow the name directly, and an empty name fails.
        if (atEnd() || peek() != ':' || position_ == start)
            fail("an element name is expected");
        std::string name(text_.substr(start, position_ - start));
        ++position_;
        return name;
    }

    // Reads values until the line ends, a child list has been read or the parent's '}' comes up.
    // Two values need no comma between them.
    void readElement(Element& element, int depth)
    {
        // Set after a comma: the next value may then stand on a later line, past comments.
        // Otherwise a line end closes the element.
        bool expectValue = false;
        for (;;) {
            if (expectValue)
                skipBlank();
            else if (!skipOnLine())
                return;
            const char c = peek();
            if (c == '{') {
                ++position_;
                readList(element, depth + 1, true);
                return;
            }
            // This brace closes the list around the element, as in `{ A: 1 }` on one line, so it
            // is left for readList to take. After a comma it is not accepted here, and readValue
            // fails on it.
            if (c == '}' && !expectValue)
                return;
            if (c == ',') {
                ++position_;
                expectValue = true;
                continue;
            }
            if (c == '*') {
                element.properties.push_back(readArray());
            } else {
                element.properties.push_back(readValue());
            }
            expectValue = false;
        }
    }

    Property readValue()
    {
        if (atEnd())
            fail("a value is expected");
        if (peek() == '"')
            return Property::ofString(readString());
        const size_t start = position_;
        while (!atEnd() && isWordCharacter(peek()))
            ++position_;
        if (position_ == start)
            fail("a value is expected");
        const std::string_view word = text_.substr(start, position_ - start);
        Property number;
        // Only a word that is a number as a whole becomes one; any other, such as a bare Y, stays
        // a string.
        if (parseNumber(word, number))
            return number;
        return Property::ofString(std::string(word));
    }

    // Tries a 64-bit integer first and a double second. `12` becomes Int64, `12.0` and `1e3`
    // become Double, and `12abc` is no number. On failure the property is left as it was.
    static bool parseNumber(std::string_view word, Property& property)
    {
        if (word.empty())
            return false;
        const char* begin = word.data();
        const char* end = begin + word.size();
        // std::from_chars accepts a minus sign but no plus sign.
        if (*begin == '+')
            ++begin;
        if (word.find_first_of(".eE") == std::string_view::npos) {
            int64_t value = 0;
            const auto [last, error] = std::from_chars(begin, end, value);
            if (error == std::errc() && last == end) {
                property = Property::ofInteger(Property::Kind::Int64, value);
                return true;
            }
        }
        // Whole numbers too large for 64 bits get here too: 9223372036854775808 becomes a Double.
        double value = 0;
        const auto [last, error] = std::from_chars(begin, end, value);
        if (last != end || (error != std::errc() && error != std::errc::result_out_of_range))
            return false;
        property = Property::ofReal(Property::Kind::Double, value);
        return true;
    }

    // Takes the text between the quotes as it stands, line ends included; a backslash has no
    // special meaning. Quotes written as entities are put back once the end is found, so they
    // cannot close the string.
    std::string readString()
    {
        ++position_;
        std::string value;
        for (;;) {
            if (atEnd())
                fail("a string is not closed");
            const char c = peek();
            ++position_;
            if (c == '"')
                break;
            value += c;
        }
        size_t at = 0;
        while ((at = value.find("&quot;", at)) != std::string::npos)
            value.replace(at, 6, "\"");
        return value;
    }

    /// `*count { a: n, n, ... }`, read straight into numbers. The count is only a hint.
    Property readArray()
    {
        ++position_;
        while (!atEnd() && peek() >= '0' && peek() <= '9')
            ++position_;
        skipBlank();
        if (atEnd() || peek() != '{')
            fail("an array must be written in braces");
        ++position_;
        skipBlank();
        // Starts as an integer array and turns real at the first value that needs it. Empty braces
        // give an integer array without numbers.
        Property property = Property::ofIntegers({}, Property::Kind::Int64Array);
        if (!atEnd() && peek() == '}') {
            ++position_;
            return property;
        }
        if (readName() != "a")
            fail("an array's values must follow \"a:\"");
        std::vector<double> reals;
        bool real = false;
        for (;;) {
            skipBlank();
            const size_t start = position_;
            while (!atEnd() && isWordCharacter(peek()))
                ++position_;
            Property number;
            // An empty word fails here as well, so each comma must be followed by a number.
            if (!parseNumber(text_.substr(start, position_ - start), number))
                fail("an array holds a value that is no number");
            // The integers read so far move over once: for `1, 2, 3.5` the first two wait in
            // integers, then reals holds 1.0, 2.0 and 3.5. Later whole numbers go to reals too,
            // which keeps the order.
            if (number.kind == Property::Kind::Double && !real) {
                real = true;
                reals.assign(property.integers.begin(), property.integers.end());
            }
            if (real)
                reals.push_back(number.toReal());
            else
                property.integers.push_back(number.integer);
            skipBlank();
            if (!atEnd() && peek() == ',') {
                ++position_;
                continue;
            }
            if (atEnd() || peek() != '}')
                fail("an array is not closed");
            ++position_;
            break;
        }
        if (real) {
            property = Property::ofReals(std::move(reals));
        }
        return property;
    }

    std::string_view text_;
    size_t position_ = 0;
};

// Gives 0 when the header, its version or the version's value is absent.
int headerVersion(const File& file)
{
    if (const Element* header = file.top.child("FBXHeaderExtension"))
        if (const Element* version = header->child("FBXVersion"))
            if (const Property* value = version->property(0))
                return static_cast<int>(value->toInteger());
    return 0;
}

// std::to_chars writes the shortest digits that read back as the same double, whatever the locale;
// these take at most 24 characters, so the buffer suffices. 2.0 comes out as 2, which parseNumber
// reads as an integer. NaN and infinity are written as 0.
void appendNumber(std::string& out, double value)
{
    char buffer[32];
    if (std::isfinite(value)) {
        const auto [end, error] = std::to_chars(buffer, buffer + sizeof(buffer), value);
        out.append(buffer, error == std::errc() ? end : buffer);
    } else {
        out += "0";
    }
}

void appendQuoted(std::string& out, const std::string& text)
{
    out += '"';
    for (char c : text) {
        if (c == '"')
            out += "&quot;";
        else
            out += c;
    }
    out += '"';
}

/// Object names are "Name\0\1Class" in the binary format and "Class::Name" in text.
std::string textName(const std::string& bytes)
{
    // The length is given because the marker begins with a zero byte, where a C string would end.
    // "Cube\0\1Model" becomes "Model::Cube"; text without the marker stays unchanged.
    const size_t separator = bytes.find(std::string_view("\0\1", 2));
    if (separator == std::string::npos)
        return bytes;
    return bytes.substr(separator + 2) + "::" + bytes.substr(0, separator);
}

class TextWriter {
public:
    std::string& out() { return out_; }

    void writeElement(const Element& element, int depth)
    {
        indent(depth);
        out_ += element.name;
        out_ += ':';
        for (size_t i = 0; i < element.properties.size(); ++i) {
            out_ += i == 0 ? " " : ", ";
            writeProperty(element.properties[i], depth);
        }
        if (!element.children.empty()) {
            out_ += " {\n";
            for (const Element& child : element.children)
                writeElement(child, depth + 1);
            indent(depth);
            out_ += '}';
        } else if (element.properties.empty()) {
            // An element with neither values nor children still gets a pair of braces; one with
            // values alone ends with its line.
            out_ += " {\n";
            indent(depth);
            out_ += '}';
        }
        out_ += '\n';
    }

private:
    void indent(int depth) { out_.append(static_cast<size_t>(depth), '\t'); }

    void writeProperty(const Property& property, int depth)
    {
        using Kind = Property::Kind;
        if (property.isArray()) {
            const size_t size = property.arraySize();
            out_ += '*' + std::to_string(size) + " {\n";
            indent(depth + 1);
            out_ += "a: ";
            for (size_t i = 0; i < size; ++i) {
                if (i > 0)
                    out_ += ',';
                if (!property.reals.empty())
                    appendNumber(out_, property.reals[i]);
                else
                    out_ += std::to_string(property.integers[i]);
            }
            out_ += '\n';
            indent(depth);
            out_ += '}';
            return;
        }
        switch (property.kind) {
        case Kind::Float:
        case Kind::Double:
            appendNumber(out_, property.real);
            break;
        case Kind::String:
            // A property does not say whether it is an object's name, so each string goes through
            // textName and the marker decides.
            appendQuoted(out_, textName(property.bytes));
            break;
        case Kind::Raw:
            appendQuoted(out_, encodeBase64(property.bytes));
            break;
        case Kind::Bool:
            if (property.integer == 0 || property.integer == 1) {
                out_ += property.integer ? "1" : "0";
                break;
            }
            [[fallthrough]];
        default:
            out_ += std::to_string(property.integer);
            break;
        }
    }

    std::string out_;
};

} // namespace

File readText(std::string_view bytes)
{
    File file;
    file.binary = false;
    TextReader(bytes).readList(file.top, 0, false);
    file.version = headerVersion(file);
    // Text that parses but holds no version ends here, with a message of its own ahead of the
    // range check.
    if (file.version == 0)
        throw FormatError("Not an FBX file");
    if (file.version < OLDEST_VERSION || file.version > NEWEST_VERSION)
        throw FormatError("FBX version " + std::to_string(file.version) + " is not supported; versions " +
                          std::to_string(OLDEST_VERSION) + " to " + std::to_string(NEWEST_VERSION) + " are");
    return file;
}

std::string writeText(const File& file)
{
    TextWriter writer;
    char header[64];
    // 7400 gives 7.4.0: 7400 / 1000 is 7, 7400 / 100 % 10 is 4 and 7400 % 100 is 0. The line is a
    // ';' comment, which TextReader skips.
    std::snprintf(header, sizeof(header), "; FBX %d.%d.%d project file\n", file.version / 1000, file.version / 100 % 10,
                  file.version % 100);
    writer.out() += header;
    for (const Element& element : file.top.children)
        writer.writeElement(element, 0);
    return writer.out();
}

} // namespace fbxfile
