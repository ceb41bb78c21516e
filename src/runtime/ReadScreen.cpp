#include "runtime/ReadScreen.h"

#include "foundation/PictureSize.h"
#include "foundation/ShaderSource.h"

#include <osg/Drawable>
#include <osg/Image>
#include <osg/NodeVisitor>
#include <osg/StateSet>
#include <osg/Texture>
#include <osgDB/FileNameUtils>

#include <array>
#include <charconv>
#include <optional>
#include <set>
#include <stdexcept>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace nqi {
namespace {

using Refused = std::runtime_error;

std::optional<std::int64_t> integer(std::string_view token)
{
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(token.data(), token.data() + token.size(), value);
    if (error != std::errc() || end != token.data() + token.size())
        return {};
    return value;
}

/// Whether each byte is one of `characters`, looked up at once where a text model is scanned byte by byte.
constexpr std::array<bool, 256> byteSet(std::string_view characters)
{
    std::array<bool, 256> set{};
    for (const char c : characters)
        set[static_cast<unsigned char>(c)] = true;
    return set;
}

constexpr std::array<bool, 256> spaces = byteSet(" \t\n\r\f\v");
/// The characters that end a word of a text model: spaces, braces and quotes.
constexpr std::array<bool, 256> wordEnds = byteSet(" \t\n\r\f\v{}\"");

// Text models: ".osgt", and ".osg" of the older format.

/// The tokens of a text model: words, quoted texts and braces. Lines that begin with '#' are the header's.
class TextTokens {
public:
    explicit TextTokens(std::string_view bytes) : bytes_(bytes) {}

    /// The next token, or empty at the end. Throws for a quoted text that is not closed.
    std::string_view next()
    {
        while (at_ < bytes_.size()) {
            at_ = firstOf<false>(at_);
            if (at_ < bytes_.size() && bytes_[at_] == '#' && (at_ == 0 || bytes_[at_ - 1] == '\n'))
                skipLine();
            else
                break;
        }
        if (at_ == bytes_.size())
            return {};
        const std::size_t begin = at_;
        if (bytes_[at_] == '{' || bytes_[at_] == '}')
            ++at_;
        else if (bytes_[at_] == '"')
            skipQuoted();
        else
            at_ = firstOf<true>(at_);
        return bytes_.substr(begin, at_ - begin);
    }

    std::size_t remaining() const { return bytes_.size() - at_; }

private:
    /// The place of the first byte from `from` on that ends a word (with `ends`) or that is no space (without), or
    /// the end. A model is mostly short numbers between spaces, and a byte at a time its scan mispredicts the end of
    /// every word and every run of spaces: sixteen bytes are classified at once where the machine can.
    template <bool ends>
    std::size_t firstOf(std::size_t from) const
    {
        const auto found = [](unsigned char c) { return ends ? wordEnds[c] : !spaces[c]; };
#if defined(__SSE2__)
        const auto* data = reinterpret_cast<const unsigned char*>(bytes_.data());
        for (; from + 16 <= bytes_.size(); from += 16) {
            const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + from));
            // The spaces: ' ', and '\t' to '\r' (9 to 13), which lie below 14 once 9 is taken (wrapping) from them.
            __m128i marked =
                _mm_or_si128(_mm_cmpeq_epi8(chunk, _mm_set1_epi8(' ')),
                             _mm_cmpeq_epi8(_mm_min_epu8(_mm_sub_epi8(chunk, _mm_set1_epi8(9)), _mm_set1_epi8(4)),
                                            _mm_sub_epi8(chunk, _mm_set1_epi8(9))));
            if constexpr (ends)
                marked = _mm_or_si128(
                    _mm_or_si128(marked, _mm_cmpeq_epi8(chunk, _mm_set1_epi8('"'))),
                    _mm_or_si128(_mm_cmpeq_epi8(chunk, _mm_set1_epi8('{')), _mm_cmpeq_epi8(chunk, _mm_set1_epi8('}'))));
            auto mask = static_cast<unsigned>(_mm_movemask_epi8(marked));
            if constexpr (!ends)
                mask = ~mask & 0xffffu;
            if (mask != 0)
                return from + static_cast<std::size_t>(__builtin_ctz(mask));
        }
#endif
        while (from < bytes_.size() && !found(static_cast<unsigned char>(bytes_[from])))
            ++from;
        return from;
    }

    void skipLine()
    {
        while (at_ < bytes_.size() && bytes_[at_] != '\n')
            ++at_;
    }

    void skipQuoted()
    {
        for (++at_; at_ < bytes_.size(); ++at_) {
            if (bytes_[at_] == '\\')
                ++at_;
            else if (bytes_[at_] == '"') {
                ++at_;
                return;
            }
        }
        throw Refused("a quoted text of the model is not closed: the file is cut short");
    }

    std::string_view bytes_;
    std::size_t at_ = 0;
};

/// An inline picture of a ".osgt" model: the fields that give its bytes, and the bytes that its data holds.
struct InlinePicture {
    int depth = 0; ///< Of the block that holds the fields.
    std::int64_t s = 0, t = 0, r = 0;
    std::int64_t pixelFormat = 0, dataType = 0, packing = 1;
    bool inData = false;
    std::uint64_t base64Characters = 0;
};

std::uint64_t base64Characters(std::string_view quoted)
{
    std::uint64_t count = 0;
    for (const char c : quoted)
        count += (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
    return count;
}

void checkInlinePicture(const InlinePicture& picture)
{
    const unsigned int needed =
        osg::Image::computeImageSizeInBytes(static_cast<int>(picture.s), static_cast<int>(picture.t),
                                            static_cast<int>(picture.r), static_cast<GLenum>(picture.pixelFormat),
                                            static_cast<GLenum>(picture.dataType), static_cast<int>(picture.packing));
    const std::uint64_t held = picture.base64Characters * 3 / 4;
    if (held < needed)
        throw Refused("an inline picture claims " + std::to_string(picture.s) + " by " + std::to_string(picture.t) +
                      " by " + std::to_string(picture.r) + " pixels of " + std::to_string(needed) +
                      " bytes, and its data holds " + std::to_string(held));
}

/// Braces nest no deeper than ReadScreen::maxNesting and all close. Each count before a brace is one that the
/// reader loops or allocates for: in ".osgt" it is no more than the block's items (a block within it counts as
/// one), and in ".osg", whose blocks also open after an index, no more than the bytes that follow.
void screenTextModel(std::string_view bytes, bool serialized)
{
    struct Block {
        std::int64_t count = 0;
        std::int64_t items = 0;
    };
    std::vector<Block> blocks;
    InlinePicture picture;
    bool hasPicture = false;
    // The last four tokens, in a ring: `seen` tokens so far, the newest at (seen - 1) % 4.
    std::array<std::string_view, 4> recent;
    std::size_t seen = 0;
    bool opened = false;
    TextTokens tokens(bytes);
    const auto back = [&](std::size_t n) { return seen > n ? recent[(seen - 1 - n) % recent.size()] : ""; };
    for (std::string_view token = tokens.next(); !token.empty(); token = tokens.next()) {
        if (token == "{") {
            if (!blocks.empty())
                ++blocks.back().items;
            const std::int64_t count = integer(back(0)).value_or(0);
            if (count < 0 || (!serialized && static_cast<std::uint64_t>(count) > tokens.remaining()))
                throw Refused("a block of the model claims " + std::string(back(0)) + " items");
            blocks.push_back({count, 0});
            opened = true;
            if (blocks.size() > ReadScreen::maxNesting)
                throw Refused("the model nests more than " + std::to_string(ReadScreen::maxNesting) + " blocks");
            if (hasPicture && back(1) == "Data" && static_cast<int>(blocks.size()) == picture.depth + 1)
                picture.inData = true;
        } else if (token == "}") {
            if (blocks.empty())
                throw Refused("the model closes a block that it did not open");
            if (serialized && blocks.back().count > blocks.back().items)
                throw Refused("a block of the model claims " + std::to_string(blocks.back().count) +
                              " items and holds " + std::to_string(blocks.back().items));
            blocks.pop_back();
            if (hasPicture && picture.inData && static_cast<int>(blocks.size()) == picture.depth) {
                checkInlinePicture(picture);
                hasPicture = false;
            } else if (hasPicture && static_cast<int>(blocks.size()) < picture.depth)
                hasPicture = false;
        } else {
            if (!blocks.empty())
                ++blocks.back().items;
            if (hasPicture && picture.inData && token.starts_with('"'))
                picture.base64Characters += base64Characters(token);
        }
        recent[seen++ % recent.size()] = token;
        if (!serialized || seen < recent.size())
            continue;
        // "Size s t r" opens an inline picture's fields; the fields after it give its pixels' bytes.
        if (back(3) == "Size") {
            const auto s = integer(back(2)), t = integer(back(1)), r = integer(back(0));
            if (s && t && r) {
                if (*s < 0 || *t < 0 || *r < 0 ||
                    static_cast<std::uint64_t>(*s) * static_cast<std::uint64_t>(*t) > NQ::maxPicturePixels ||
                    static_cast<std::uint64_t>(*s) * static_cast<std::uint64_t>(*t) * static_cast<std::uint64_t>(*r) >
                        NQ::maxPicturePixels)
                    throw Refused("an inline picture claims " + std::string(back(2)) + " by " + std::string(back(1)) +
                                  " by " + std::string(back(0)) + " pixels, more than the " +
                                  std::to_string(NQ::maxPicturePixels) + " that a picture may have");
                picture = InlinePicture{static_cast<int>(blocks.size()), *s, *t, *r};
                hasPicture = true;
            }
        }
        if (hasPicture && !picture.inData) {
            if (const auto value = integer(back(0))) {
                if (back(1) == "PixelFormat")
                    picture.pixelFormat = *value;
                else if (back(1) == "DataType")
                    picture.dataType = *value;
                else if (back(1) == "Packing")
                    picture.packing = *value;
            }
        }
    }
    if (!blocks.empty() || !opened)
        throw Refused("the model is cut short");
}

// Wavefront ".obj".

/// How many numbers the text holds, or -1 where it holds something else too.
int numbers(std::string_view text)
{
    int count = 0;
    for (std::size_t from = text.find_first_not_of(" \t"); from != std::string_view::npos;
         from = text.find_first_not_of(" \t", from)) {
        std::size_t to = std::min(text.find_first_of(" \t", from), text.size());
        std::string_view token = text.substr(from, to - from);
        from = to;
        if (token.starts_with('+'))
            token.remove_prefix(1);
        float value = 0;
        const auto [end, error] = std::from_chars(token.data(), token.data() + token.size(), value);
        if (error != std::errc() || end != token.data() + token.size() || token.empty())
            return -1;
        ++count;
    }
    return count;
}

/// Every index of a face, line or point names a vertex, texture coordinate or normal given before it: counted from
/// 1, or from the last one back with a negative index. A face has at least three vertices and a line two, and the
/// vertices of one element all give the same kinds of index: the reader takes a face's normal from its first three,
/// and its lists of coordinates and normals by the vertices' places.
void screenObj(std::string_view bytes)
{
    if (bytes.find('\0') != std::string_view::npos)
        throw Refused("the model holds a zero byte, and is no text");
    std::int64_t counts[3] = {}; // Positions, texture coordinates, normals.
    std::size_t lineNumber = 0;
    for (std::size_t at = 0; at < bytes.size();) {
        std::size_t end = bytes.find_first_of("\r\n", at);
        if (end == std::string_view::npos)
            end = bytes.size();
        const std::string_view line = bytes.substr(at, end - at);
        at = end + 1;
        ++lineNumber;
        const auto refuse = [&](const std::string& why) {
            throw Refused("line " + std::to_string(lineNumber) + " of the model " + why);
        };
        std::size_t word = line.find_first_not_of(" \t\r");
        if (word == std::string_view::npos)
            continue;
        const std::size_t wordEnd = std::min(line.find_first_of(" \t\r", word), line.size());
        const std::string_view keyword = line.substr(word, wordEnd - word);
        // Only a vertex that the reader surely takes is counted: one at the start of its line, of numbers only.
        const int kind = keyword == "v" ? 0 : keyword == "vt" ? 1 : keyword == "vn" ? 2 : -1;
        if (kind >= 0) {
            if (word == 0 && numbers(line.substr(wordEnd)) >= (kind == 1 ? 2 : 3))
                ++counts[kind];
            else
                refuse("gives a vertex that is not of numbers only");
            continue;
        }
        if (keyword != "f" && keyword != "l" && keyword != "p")
            continue;
        int vertices = 0;
        int firstKinds = -1; // A bit for each kind of index that the element's first vertex gives.
        for (std::size_t from = wordEnd; from < line.size();) {
            from = line.find_first_not_of(" \t\r", from);
            if (from == std::string_view::npos)
                break;
            const std::size_t to = std::min(line.find_first_of(" \t\r", from), line.size());
            const std::string_view vertex = line.substr(from, to - from);
            from = to;
            ++vertices;
            int kinds = 0;
            std::size_t part = 0;
            for (std::size_t begin = 0; begin <= vertex.size(); ++part) {
                const std::size_t slash = std::min(vertex.find('/', begin), vertex.size());
                const std::string_view index = vertex.substr(begin, slash - begin);
                begin = slash + 1;
                if (part > 2)
                    refuse("gives more than three indices in '" + std::string(vertex) + "'");
                if (index.empty() && part > 0)
                    continue;
                const auto value = integer(index);
                if (!value || *value == 0 || *value > counts[part] || *value < -counts[part])
                    refuse("names '" + std::string(vertex) + "', and there is no such vertex");
                kinds |= 1 << part;
            }
            if (firstKinds >= 0 && kinds != firstKinds)
                refuse("gives other kinds of index in '" + std::string(vertex) + "' than in its first vertex");
            firstKinds = kinds;
        }
        const int fewest = keyword == "f" ? 3 : keyword == "l" ? 2 : 1;
        if (vertices < fewest)
            refuse("gives an element of " + std::to_string(vertices) + " vertices");
    }
}

// The objects that readers make.

class PictureCheck : public osg::NodeVisitor {
public:
    PictureCheck() : osg::NodeVisitor(TRAVERSE_ALL_CHILDREN) {}

    void apply(osg::Node& node) override
    {
        check(node.getStateSet());
        traverse(node);
    }

    void apply(osg::Drawable& drawable) override { check(drawable.getStateSet()); }

    void check(const osg::StateSet* state)
    {
        if (!state)
            return;
        for (const auto& attributes : state->getTextureAttributeList())
            for (const auto& [type, attribute] : attributes)
                if (const auto* texture = dynamic_cast<const osg::Texture*>(attribute.first.get()))
                    for (unsigned int i = 0; i < texture->getNumImages(); ++i)
                        if (const osg::Image* image = texture->getImage(i); image && refusal.empty())
                            refusal = ReadScreen::refusal(*image);
    }

    std::string refusal;
};

bool isShader(const std::string& extension)
{
    static const std::set<std::string> extensions{"compute", "cs", "frag",  "fs",    "geom", "gl",
                                                  "glsl",    "gs", "tctrl", "teval", "vert", "vs"};
    return extensions.contains(extension);
}

} // namespace

std::string ReadScreen::refusal(const std::string& entry, std::string_view bytes)
try {
    const std::string extension = osgDB::getLowerCaseFileExtension(entry);
    if (NQ::isPackagePicture(extension))
        return NQ::pictureRefusal(extension, bytes);
    if (extension == "osgt" || extension == "osg")
        screenTextModel(bytes, extension == "osgt");
    else if (extension == "obj")
        screenObj(bytes);
    else if (isShader(extension))
        return NQ::shaderSourceRefusal(bytes);
    else
        return kindRefusal(entry);
    return {};
} catch (const Refused& refused) {
    return refused.what();
}

std::string ReadScreen::kindRefusal(const std::string& entry)
{
    const std::string extension = osgDB::getLowerCaseFileExtension(entry);
    if (NQ::isPackagePicture(extension) || extension == "osgt" || extension == "osg" || extension == "obj" ||
        extension == "fbx" || isShader(extension))
        return {};
    return "files of the kind '." + extension + "' are not read from a package";
}

std::string ReadScreen::refusal(const osg::Object& object)
{
    if (const auto* image = dynamic_cast<const osg::Image*>(&object)) {
        const std::uint64_t pixels = std::uint64_t(std::max(image->s(), 0)) * std::uint64_t(std::max(image->t(), 0)) *
                                     std::uint64_t(std::max(image->r(), 0));
        if (pixels <= NQ::maxPicturePixels)
            return {};
        return "the picture has " + std::to_string(image->s()) + " by " + std::to_string(image->t()) + " by " +
               std::to_string(image->r()) + " pixels, more than the " + std::to_string(NQ::maxPicturePixels) +
               " that a picture may have";
    }
    if (const auto* node = dynamic_cast<const osg::Node*>(&object)) {
        PictureCheck check;
        const_cast<osg::Node*>(node)->accept(check);
        return check.refusal;
    }
    if (const auto* state = dynamic_cast<const osg::StateSet*>(&object)) {
        PictureCheck check;
        check.check(state);
        return check.refusal;
    }
    return {};
}

} // namespace nqi
