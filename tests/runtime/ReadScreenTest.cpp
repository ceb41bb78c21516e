/*
 * Reads files through an OsgReader over a temporary package directory and checks what comes back:
 * an object for a well-formed file, or null and a record on standard error for one that is
 * refused. Builders compose the bytes, tables pair them with a file name and a part of the
 * expected record, and each test writes an entry before reading it by that name. Some texts are
 * edits of one model that the library itself writes, so they depend on the exact wording of its
 * output. Later tests compare fonts with the glyphs that osgText draws, and drive the pagers to
 * see where deferred files and pictures are read from.
 */
#include "Textures.h"
#include "foundation/ShaderSource.h"
#include "packages/DirArchive.h"
#include "packages/PackReaderRegistry.h"
#include "foundation/Exception.h"
#include "runtime/OsgReader.h"
#include "runtime/PackagePager.h"
#include "runtime/ReadScreen.h"
#include "support/Files.h"
#include "support/HostileFiles.h"
#include "support/Wait.h"

#include <osg/Camera>
#include <osg/Geode>
#include <osg/Geometry>
#include <osg/ImageSequence>
#include <osg/PagedLOD>
#include <osg/ProxyNode>
#include <osg/Shader>
#include <osg/Texture2D>
#include <osgDB/WriteFile>
#include <osgText/Font>
#include <osgText/Text>
#include <osgText/Text3D>

#include <gmock/gmock.h>
#include <sstream>
#include <zlib.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace nqi;
using namespace test;
using namespace testing;
using namespace std::string_literals;
using LuaInterfaces::OsgReader;
namespace fs = std::filesystem;

namespace {

// Shifts out the lowest byte first, and the cast drops the higher bits: littleEndian(54, 4) gives
// the bytes 36 00 00 00 in hexadecimal. `bytes` may be at most 4, because a shift by 32 or more is
// undefined for a 32-bit value.
std::string littleEndian(std::uint32_t value, int bytes)
{
    std::string text;
    for (int i = 0; i < bytes; ++i)
        text += static_cast<char>(value >> (8 * i));
    return text;
}

/// A BMP whose header says what the arguments say, followed by `pixelBytes` bytes of pixels.
std::string bmp(std::int32_t width, std::int32_t height, int bits, std::uint32_t compression, std::size_t pixelBytes)
{
    // The file header takes 14 bytes and the information header 40, so the pixels begin at byte
    // 54. That is also the offset that the header gives for them.
    constexpr std::uint32_t headers = 14 + 40;
    // The file size and the pixel offset are true to `pixelBytes` whatever the picture claims to
    // measure, so an entry with false dimensions is false in its dimensions alone: with 64 bytes
    // of pixels the size field says 118.
    std::string file = "BM" + littleEndian(headers + pixelBytes, 4) + littleEndian(0, 4) + littleEndian(headers, 4);
    // A negative height means rows stored from the top down. The cast keeps its bits, so -6000 is
    // written as 4294961296 and a reader of signed numbers gets -6000 back. The 16 zero bytes
    // stand for both resolutions and both colour counts, which completes the 40 bytes.
    file += littleEndian(40, 4) + littleEndian(static_cast<std::uint32_t>(width), 4) +
            littleEndian(static_cast<std::uint32_t>(height), 4) + littleEndian(1, 2) + littleEndian(bits, 2) +
            littleEndian(compression, 4) + littleEndian(pixelBytes, 4) + std::string(16, '\0');
    return file + std::string(pixelBytes, '\x80');
}

/// A PNG header chunk of that size, and nothing after it.
std::string pngClaiming(std::uint32_t width, std::uint32_t height)
{
    // PNG stores its numbers highest byte first: 13 becomes 00 00 00 0d.
    const auto bigEndian = [](std::uint32_t value) {
        return std::string{char(value >> 24), char(value >> 16), char(value >> 8), char(value)};
    };
    // 13 is the length of the header's data: two sizes of 4 bytes and the 5 bytes for depth,
    // colour type, compression, filter and interlace. Those 5 need their explicit length, since a
    // string made from a bare literal ends at the first zero byte. The checksum is written as
    // zero, not computed as in pngOfZeros().
    return std::string("\x89PNG\r\n\x1a\n", 8) + bigEndian(13) + "IHDR" + bigEndian(width) + bigEndian(height) +
           std::string("\x08\x02\0\0\0", 5) + bigEndian(0);
}

// Gives an empty string for zero times, which osgtGroups(1) relies on: it has no outer group to
// close.
std::string repeated(std::string_view text, int times)
{
    std::string all;
    for (int i = 0; i < times; ++i)
        all += text;
    return all;
}

// Begins each ".osgt" text that is composed by hand here. By itself it also serves as a file that
// has a header and no body.
const char* const osgtHeader = "#Ascii Scene\n#Version 161\n#Generator OpenSceneGraph 3.6.5\n\n";

// Each outer group opens two braces, its own and that of its children, and the innermost opens
// one, so the text nests 2 * depth - 1 deep: 99 for a depth of 50, and 59999 for 30000. The
// identifiers run from 1 to `depth` without a repeat, because a repeated one would refer back to
// an earlier group.
std::string osgtGroups(int depth)
{
    std::string groups = osgtHeader;
    for (int i = 1; i < depth; ++i)
        groups += "osg::Group {\n  UniqueID " + std::to_string(i) + "\n  Children 1 {\n";
    return groups + "osg::Group {\n  UniqueID " + std::to_string(depth) + "\n}\n" + repeated("  }\n}\n", depth - 1);
}

/// A square in ".osgt" whose texture is the picture of the name given, or, with `inline` true, a 2 by 2 picture
/// inside the model.
std::string squareModel(const std::string& texture, bool inside = false)
{
    // Four pixels of three bytes make 12 bytes of data, the number that the records for falsified
    // picture sizes are expected to give.
    osg::ref_ptr image = new osg::Image;
    image->allocateImage(2, 2, 1, GL_RGB, GL_UNSIGNED_BYTE);
    // allocateImage() leaves its memory unset, so the fill is what makes the written model the
    // same on each run.
    std::fill_n(image->data(), image->getTotalSizeInBytes(), 100);
    image->setFileName(texture);
    osg::ref_ptr geode = new osg::Geode;
    // The quad's four corners are written under "vector 4 {", the text that the tables edit to
    // falsify a count. They are 12 numbers, and the expected record counts numbers, so 13 is the
    // smallest claim that exceeds them.
    geode->addDrawable(osg::createTexturedQuadGeometry({}, {1, 0, 0}, {0, 1, 0}));
    geode->getOrCreateStateSet()->setTextureAttributeAndModes(0, new osg::Texture2D(image));
    TemporaryDirectory folder;
    const fs::path file = folder.path() / "model.osgt";
    // IncludeData writes the pixels into the text, with the "Size" and "Data" entries that the
    // tables edit. UseExternal writes only the file name, so the picture has to be found when the
    // model is read.
    const osg::ref_ptr options =
        new osgDB::Options(inside ? "WriteImageHint=IncludeData" : "WriteImageHint=UseExternal");
    // A fatal assertion cannot be used in a function that returns a value. After a failed write
    // the test is marked as failed and goes on. The file is read back before `folder` leaves
    // scope.
    EXPECT_TRUE(osgDB::writeNodeFile(*geode, file.string(), options));
    return readFile(file);
}

// Replaces the first occurrence only. If `from` does not occur, the test fails instead of going on
// unnoticed with an unaltered file, which would no longer hold what its entry is meant to show.
std::string replaced(std::string text, const std::string& from, const std::string& to)
{
    const std::size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return at == std::string::npos ? text : text.replace(at, from.size(), to);
}

// The loops unpack an entry by position as name, bytes and reason, so the order of the members
// matters to them.
struct Hostile {
    const char* name;
    // May hold zero bytes. An entry that needs them gives a length or uses the `s` suffix, as
    // "zero-byte.obj" does, because a bare literal would end at the first one.
    std::string bytes;
    // Where it is empty, a HasSubstr() check of it holds for whatever was recorded, and only the
    // file's name in the record is tested.
    const char* reason; ///< A part of the record that refuses it.
};

/// Files that claim more than they hold, or that their readers are known to take on trust.
std::vector<Hostile> hostilePictures()
{
    // The sizes are far beyond the bytes that follow: 60000 by 60000 pixels of 3 bytes would be
    // 10.8 GB, and the file holds 64. The smallest 32-bit height has a magnitude, 2147483648, that
    // a signed 32-bit number cannot hold, and the record must still give it. "cut-header.bmp" ends
    // 6 bytes into its information header. "chunk-past-end.png" gives a chunk the length 0xea,
    // which is 234, with hardly anything behind it. The last entries are refused by the kind that
    // their extension names.
    return {
        {"claims-60000-square.bmp", bmp(60000, 60000, 24, 0, 64), "claims 60000 by 60000 pixels"},
        {"top-down-lie.bmp", bmp(6000, -6000, 32, 0, 64), "and the file has fewer"},
        {"pixels-missing.bmp", bmp(100, 100, 24, 0, 100), "and the file has fewer"},
        {"int-min-height.bmp", bmp(2, std::numeric_limits<std::int32_t>::min(), 24, 0, 16), "claims 2 by 2147483648"},
        {"run-length.bmp", bmp(4, 4, 8, 1, 64), "compressed"},
        {"odd-depth.bmp", bmp(4, 4, 7, 0, 64), "7 bits a pixel"},
        {"no-pixels.bmp", bmp(0, 4, 24, 0, 64), "no pixels"},
        {"cut-header.bmp", bmp(4, 4, 24, 0, 64).substr(0, 20), "cut short"},
        {"claims-30000-square.png", pngClaiming(30000, 30000), "claims 30000 by 30000"},
        {"bmp-named.png", bmp(2, 2, 24, 0, 16), "no .png picture"},
        {"chunk-past-end.png", pngClaiming(16, 8) + std::string("\0\0\0\xeapHYs\0\0\0\1", 12), "claims 234 bytes, past"},
        {"no-last-chunk.png", pngClaiming(16, 8), "cut short before its last chunk"},
        {"cut.jpg", "\xFF\xD8\xFF\xE0", "cut short"},
        {"tiff.tif", "II*\0\x08\0\0\0", "kind '.tif'"},
        {"gif.gif", "GIF89a\xff\xff\xff\xff", "kind '.gif'"},
        {"valve.vtf", "VTF\0", "kind '.vtf'"},
        {"surface.dds", "DDS |", "kind '.dds'"},
        {"portable.ppm", "P6 60000 60000 255\n", "kind '.ppm'"},
        {"silicon.rgb", "\x01\xda\x01\x01", "kind '.rgb'"},
        {"targa.tga", std::string(18, '\xff'), "kind '.tga'"},
    };
}

// Three groups: OBJ texts with bad indices or elements, ".osgt" and ".osg" texts with false
// counts, sizes or nesting, and kinds of file that are refused by their extension alone.
std::vector<Hostile> hostileModels()
{
    // Has its picture inside, so that one text offers the entries "Size 2 2 1", "Data 1 {" and
    // "vector 4 {" for editing. "cut-in-text.osgt" keeps the quote that opens the data and two
    // characters after it, which leaves the quoted text open.
    const std::string square = squareModel("skin.png", true);
    return {
        {"index-max.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 2147483647\n", "no such vertex"},
        {"index-min.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 -2147483647\n", "no such vertex"},
        {"index-zero.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 0 1 2\n", "no such vertex"},
        {"index-ahead.obj", "v 0 0 0\nv 1 0 0\nf 1 2 3\nv 0 1 0\n", "no such vertex"},
        {"texture-index.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nvt 0 0\nf 1/1 2/2 3/1\n", "no such vertex"},
        {"normal-index.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1//4 2//1 3//1\n", "no such vertex"},
        {"line-index.obj", "v 0 0 0\nl 1 99\n", "no such vertex"},
        {"index-overflow.obj", "v 0 0 0\nf 1 1 99999999999999999999\n", "no such vertex"},
        {"vertex-of-words.obj", "v 0 0 0\nv 1 0 0\nv p 1 x\nf 1 2 3\n", "line 3 of the model gives a vertex that is not"},
        {"vertex-too-short.obj", "v 0 0 0\nv 1 0 0\nv 1\nf 1 2 3\n", "line 3 of the model gives a vertex"},
        {"indented-vertex.obj", "v 0 0 0\nv 1 0 0\n  v 0 1 0\nf 1 2 3\n", "line 3 of the model gives a vertex"},
        {"zero-byte.obj", "v \0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n"s, "zero byte"},
        {"face-after-return.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\n# a remark\rf 1 2 4\n", "line 5 of the model names '4'"},
        {"face-of-one.obj", "v 0 0 0\nvt 0 0\nf 1/1\n", "an element of 1 vertices"},
        {"face-of-two.obj", "v 0 0 0\nv 1 0 0\nf 1 2\n", "an element of 2 vertices"},
        {"line-of-one.obj", "v 0 0 0\nl 1\n", "an element of 1 vertices"},
        {"four-indices.obj", "v 0 0 0\nvt 0 0\nvn 0 0 1\nf 1/1/1/1 1/1/1 1/1/1\n", "more than three indices"},
        {"mixed-kinds.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nvn 0 0 1\nf 1//1 2 3\n", "other kinds of index in '2'"},
        {"cut-quarter.osgt", square.substr(0, square.size() / 4), "cut short"},
        {"cut-half.osgt", square.substr(0, square.size() / 2), "cut short"},
        {"cut-in-text.osgt", square.substr(0, square.find('"', square.find("Data 1 {")) + 3), "not closed"},
        {"cut-before-body.osgt", osgtHeader, "cut short"},
        {"count-max.osgt", replaced(square, "vector 4 {", "vector 2147483647 {"), "claims 2147483647 items"},
        {"count-above-items.osgt", replaced(square, "vector 4 {", "vector 13 {"), "claims 13 items and holds 12"},
        {"count-negative.osgt", replaced(square, "vector 4 {", "vector -1 {"), "claims -1 items"},
        {"closes-unopened.osgt", square + "}\n", "did not open"},
        {"nested-30000.osgt", osgtGroups(30000), "nests more than 256"},
        {"nested-30000.osg", repeated("Group {\n", 30000) + repeated("}\n", 30000), "nests more than 256"},
        {"count-max.osg", "Geode {\n num_drawables 1\n Geometry {\n VertexArray Vec3Array 2147483647\n {\n 0 0 0\n "
                          "}\n }\n}\n",
         "claims 2147483647 items"},
        {"picture-size-lies.osgt", replaced(square, "Size 2 2 1", "Size 100000 100000 1"),
         "claims 100000 by 100000 by 1 pixels"},
        {"picture-depth-lies.osgt", replaced(square, "Size 2 2 1", "Size 8192 8192 8192"), "by 8192 pixels, more"},
        {"picture-data-short.osgt", replaced(square, "Size 2 2 1", "Size 3000 3000 1"), "its data holds 12"},
        {"binary.osgb", "\x6c\x69\x1a\x0e\xfa\xcb\x5d\x9f", "kind '.osgb'"},
        {"legacy.ive", "\xfa\x1a\xfb\x1a", "kind '.ive'"},
        {"studio.3ds", "\x4d\x4d\x06\0\0\0", "kind '.3ds'"},
        {"packed.osgt.gz", "\x1f\x8b", "kind '.gz'"},
        {"collada.dae", "<COLLADA/>", "kind '.dae'"},
    };
}


/// A BMP of `bits` a pixel whose header also gives the colours of its palette and, for BI_BITFIELDS, three masks.
std::string bmpWithPalette(std::int32_t width, std::int32_t height, int bits, std::uint32_t compression,
                           std::uint32_t colours, std::uint32_t mask, std::size_t pixelBytes)
{
    // BI_BITFIELDS, compression 3, puts three masks of 4 bytes between the header and the pixels.
    const std::uint32_t masks = compression == 3 ? 12 : 0;
    // The pixel offset has to count the masks, or a reader would take them for pixels: 66 with
    // masks and 54 without.
    const std::uint32_t headers = 14 + 40 + masks;
    std::string file = "BM" + littleEndian(headers + pixelBytes, 4) + littleEndian(0, 4) + littleEndian(headers, 4);
    // `colours` goes into the header only. No palette entries are written, so a count above zero
    // has nothing behind it but the pixels.
    file += littleEndian(40, 4) + littleEndian(static_cast<std::uint32_t>(width), 4) +
            littleEndian(static_cast<std::uint32_t>(height), 4) + littleEndian(1, 2) + littleEndian(bits, 2) +
            littleEndian(compression, 4) + littleEndian(pixelBytes, 4) + littleEndian(2835, 4) +
            littleEndian(2835, 4) + littleEndian(colours, 4) + littleEndian(0, 4);
    // The three colours share one mask, and for other kinds of compression the loop does not run.
    // A mask of zero leaves a colour without a single bit in the pixel.
    for (std::uint32_t i = 0; i < masks / 4; ++i)
        file += littleEndian(mask, 4);
    return file + std::string(pixelBytes, '\x5a');
}

/// A whole PNG of that size and depth, of RGBA pixels that are all zero: a few hundred kilobytes for a picture of
/// hundreds of megabytes.
std::string pngOfZeros(std::uint32_t width, std::uint32_t height, int depth)
{
    const auto bigEndian = [](std::uint32_t value) {
        return std::string{char(value >> 24), char(value >> 16), char(value >> 8), char(value)};
    };
    // A chunk's length counts its data alone, while its checksum covers the type and the data.
    // Both have to be right here, so that the picture is well formed and is refused for what its
    // decoding costs.
    const auto chunk = [&](const std::string& type, const std::string& data) {
        const std::string typed = type + data;
        const auto crc = static_cast<std::uint32_t>(
            ::crc32(0, reinterpret_cast<const Bytef*>(typed.data()), static_cast<uInt>(typed.size())));
        return bigEndian(static_cast<std::uint32_t>(data.size())) + typed + bigEndian(crc);
    };
    // Cleared because deflateInit() reads the allocator fields, where null selects zlib's own
    // allocation.
    z_stream stream{};
    EXPECT_EQ(deflateInit(&stream, 9), Z_OK);
    // Each row starts with a filter byte, followed by four channels of `depth` bits a pixel: 1 +
    // 8192 * 4 * 16 / 8 = 65537 bytes. The width is widened first so that the product is not
    // formed in 32 bits.
    const std::string row(1 + std::size_t{width} * 4 * depth / 8, '\0');
    std::string compressed;
    char out[1 << 16];
    // Runs once more than there are rows. The additional pass gives no input and asks deflate() to
    // finish, which writes out what it still holds. At 65537 bytes a row, 4608 rows pass through
    // as about 302 million bytes without ever being in memory together.
    for (std::uint32_t y = 0; y <= height; ++y) {
        stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(row.data()));
        stream.avail_in = y < height ? static_cast<uInt>(row.size()) : 0;
        // A full output buffer may mean that more is waiting, so the same input is continued until
        // deflate() leaves room. Stopping after one call could lose compressed bytes.
        do {
            stream.next_out = reinterpret_cast<Bytef*>(out);
            stream.avail_out = sizeof out;
            deflate(&stream, y < height ? Z_NO_FLUSH : Z_FINISH);
            compressed.append(out, sizeof out - stream.avail_out);
        } while (stream.avail_out == 0);
    }
    deflateEnd(&stream);
    // Colour type 6 is RGBA, which matches the four channels of a row. The explicit length keeps
    // the three zero bytes behind it.
    const std::string header = bigEndian(width) + bigEndian(height) + char(depth) + std::string("\x06\0\0\0", 4);
    return std::string("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", header) + chunk("IDAT", compressed) + chunk("IEND", "");
}

/// A geometry of three vertices in ".osgt" whose one set of primitives is the text given.
std::string triangleWith(const std::string& primitives)
{
    // The identifiers 1, 2 and 4 are taken here, which leaves 3 for the primitives passed in. With
    // three vertices, the valid indices are 0 to 2.
    return std::string(osgtHeader) +
           "osg::Geode {\n  UniqueID 1\n  Drawables 1 {\n    osg::Geometry {\n      UniqueID 2\n"
           "      PrimitiveSetList 1 {\n" + primitives + "\n      }\n"
           "      VertexArray TRUE {\n        osg::Vec3Array {\n          UniqueID 4\n"
           "          Binding BIND_PER_VERTEX\n          vector 3 {\n            0 0 0\n            1 0 0\n"
           "            0 1 0\n          }\n        }\n      }\n    }\n  }\n}\n";
}

/// A shader whose macros each double the one before: `doublings` of them expand to 2^doublings words.
std::string doublingMacros(int doublings, const std::string& joint)
{
    // `joint` ends each line of the shader. For a file it would be a line break; inside a model it
    // is a closing quote, a line break and an opening quote, since there each shader line is a
    // quoted string of its own. With two doublings, A2 becomes A1 A1 and then four times A0; with
    // 28 it becomes 268435456 words from a text of 30 lines.
    std::string defines = "#define A0 gl_FragColor" + joint;
    // Each line of the text is `joint` apart.
    for (int i = 1; i <= doublings; ++i)
        defines += "#define A" + std::to_string(i) + " A" + std::to_string(i - 1) + " A" + std::to_string(i - 1) + joint;
    return defines + "void main() { A" + std::to_string(doublings) + "; }";
}

/// Files on which the library's readers take a reference of one class for another or a count that wraps, and may make
/// something of it: what comes back is only what the checks of its product let through.
std::vector<Hostile> misreadByTheReaders()
{
    const std::string square = squareModel("skin.png", true);
    // The number of heights is the product of the two sides. 65536 by 65537 is 4295032832, which
    // wraps to 65536 in 32 bits, so the storage and the sides would disagree.
    const auto heightField = [](const std::string& area) {
        return std::string(osgtHeader) + "osg::HeightField {\n  UniqueID 1\n  Area " + area +
               "\n  XInterval 1\n  YInterval 1\n}\n";
    };
    // A UniqueID seen before stands for the object already read under it, whatever class the text
    // names at that place. The height field is built as a whole file, and its header is cut off so
    // that it can stand inside the drawable. The reasons are empty because the test accepts a
    // model as well as a refusal for these files.
    return {
        {"picture-as-state.osgt",
         replaced(square, "PrimitiveSetList 1 {",
                  "StateSet TRUE {\n osg::StateSet {\n UniqueID 4\n }\n }\n PrimitiveSetList 1 {"),
         ""},
        {"height-field-wraps.osgt",
         std::string(osgtHeader) + "osg::Geode {\n  UniqueID 1\n  Drawables 1 {\n    osg::ShapeDrawable {\n"
                                   "      UniqueID 2\n      Shape TRUE {\n" +
             heightField("65536 65537").substr(std::string(osgtHeader).size()) + "      }\n    }\n  }\n}\n",
         ""},
        {"text-cut-short.osgt",
         std::string(osgtHeader) + "osg::Geode {\n  UniqueID 1\n  Drawables 1 {\n    osgText::Text {\n      UniqueID 2\n"
                                   "      Text TRUE\n      CharacterSize 32\n    }\n  }\n}\n",
         ""},
        {"text-of-nothing.osgt",
         std::string(osgtHeader) + "osg::Geode {\n  UniqueID 1\n  Drawables 1 {\n    osgText::Text {\n"
                                   "      UniqueID 2\n      Text TRUE \"\"\n      Font \"\"\n      Layout 77\n"
                                   "      Alignment 99\n    }\n  }\n}\n",
         ""},
    };
}

/// Files whose every byte the screen lets through, and whose readers crash, hang or take without end on them.
std::vector<Hostile> hostileToTheReaders()
{
    const std::string square = squareModel("skin.png", true);
    // Takes the identifier from the caller so that a child can repeat that of a group around it.
    // Without children the "Children" entry is left out.
    const auto group = [](int id, const std::string& children) {
        return "osg::Group {\n  UniqueID " + std::to_string(id) + "\n" +
               (children.empty() ? "" : "  Children 1 {\n" + children + "  }\n") + "}\n";
    };
    // SOURCE is a placeholder, put between quotes so that the text replacing it can close a string
    // and open the next.
    const std::string shaderModel = std::string(osgtHeader) +
        "osg::Geode {\n  UniqueID 1\n  StateSet TRUE {\n    osg::StateSet {\n      UniqueID 2\n"
        "      AttributeList 1 {\n        osg::Program {\n          UniqueID 3\n          Shaders 1 {\n"
        "            osg::Shader {\n              UniqueID 4\n              Type FRAGMENT\n"
        "              ShaderSource 1 {\n                \"SOURCE\"\n              }\n            }\n"
        "          }\n        }\n        Value OFF\n      }\n    }\n  }\n}\n";
    // 30000 by 30000 asks for 900 million heights in a few short lines, and none of them is given.
    const auto heightField = [](const std::string& area) {
        return std::string(osgtHeader) + "osg::HeightField {\n  UniqueID 1\n  Area " + area +
               "\n  XInterval 1\n  YInterval 1\n}\n";
    };
    // A group that repeats an enclosing identifier becomes its own descendant, and a traversal of
    // it would not end. The draw entries pass the three vertices in different ways: by count, by a
    // start whose sum with the count exceeds a signed 32-bit number, by an unsigned index, and by
    // a length, where First 1 with 3 vertices reaches index 3. "inline-shader-macros.osgt"
    // announces 30 strings, which are the line for A0, 28 doublings and main().
    return {
        {"own-parent-id.osgt", std::string(osgtHeader) + group(1, group(1, "")), ""},
        {"ids-in-a-ring.osgt", std::string(osgtHeader) + group(1, group(2, group(3, group(1, "")))), ""},
        {"state-as-picture.osgt", replaced(square, "UniqueID 4", "UniqueID 2"), ""},
        {"unknown-primitives.osgt", triangleWith("osg::NoSuchPrimitives {\n UniqueID 3\n Mode TRIANGLES\n }"), ""},
        {"group-as-primitives.osgt", triangleWith("osg::Group {\n UniqueID 3\n }"), ""},
        {"draws-past-vertices.osgt", triangleWith("osg::DrawArrays {\n UniqueID 3\n Mode TRIANGLES\n First 0\n"
                                                  " Count 2000000001\n }"),
         "draws 2000000001 vertices from 0 of the 3"},
        {"draws-from-past.osgt",
         triangleWith("osg::DrawArrays {\n UniqueID 3\n Mode TRIANGLES\n First 2147483647\n Count 3\n }"),
         "of the 3 that its geometry has"},
        {"index-past-vertices.osgt",
         triangleWith("osg::DrawElementsUInt {\n UniqueID 3\n Mode TRIANGLES\n vector 3 {\n 0 1 4000000000\n }\n }"),
         "draws vertex 4000000000 of the 3"},
        {"lengths-past-vertices.osgt",
         triangleWith("osg::DrawArrayLengths {\n UniqueID 3\n Mode TRIANGLE_FAN\n First 1\n vector 1 {\n 3\n }\n }"),
         "draws vertex 4 of the 3"},
        {"height-field-area.osgt", heightField("30000 30000"), ""},
        {"inline-shader-macros.osgt",
         replaced(replaced(shaderModel, "SOURCE", doublingMacros(28, "\"\n\"")), "ShaderSource 1 {", "ShaderSource 30 {"),
         "expand to more than"},
        {"palette-count.bmp", bmpWithPalette(4, 4, 8, 0, 0x9d9d9d9d, 0, 16), ""},
        {"zero-masks.bmp", bmpWithPalette(2, 2, 16, 3, 0, 0, 8), "its reader takes more than the "},
        // Refused for its bytes, or, where its decoding is slow, for its work.
        {"deep-and-wide.png", pngOfZeros(8192, 4608, 16), ""},
        {"scans-2000.jpg", progressiveJpeg(8192, 1, 2000), "its reader takes more than the "},
        {"cmyk-progressive.jpg", progressiveJpeg(64, 4, 3), "its reader makes nothing of it"},
        {"text-never-closes.osgt", modelOfATextThatNeverCloses(), "not closed"},
        {"text-without-text.osgt", textModel("      Text"), ""},
    };
}

// Each test gets a fixture of its own, and with it an empty package, so the file names of one test
// do not meet those of another.
class ReadScreenTest : public Test {
protected:
    /// The records of the reads that `read` makes.
    template <class Read>
    std::string recordsOf(Read read)
    {
        // GoogleTest allows one capture at a time, so calls of recordsOf() must not be nested. A
        // fatal assertion inside `read` leaves only that lambda, so the capture still ends and the
        // records can still be examined.
        internal::CaptureStderr();
        read();
        return internal::GetCapturedStderr();
    }

    // Takes a view with its length, so zero bytes within the contents are written too.
    void write(const std::string& name, std::string_view bytes) { writeFile(package_.path() / name, bytes); }

    // Declared before the reader because the reader is built from its path. Destruction runs the
    // other way round, so the reader is gone before the directory is.
    TemporaryDirectory package_;
    OsgReader reader_{new DirArchive(package_.path())};
};

// Each picture is tried twice: read by its own name, where the result is null, and named by a
// model as its texture, where the model must still come back, only without the picture.
TEST_F(ReadScreenTest, RefusesHostilePicturesReadOrNamedAsTextures)
{
    osg::ref_ptr skin = new osg::Image;
    skin->allocateImage(2, 2, 1, GL_RGB, GL_UNSIGNED_BYTE);
    ASSERT_TRUE(osgDB::writeImageFile(*skin, (package_.path() / "skin.png").string()));
    for (const auto& [name, bytes, reason] : hostilePictures()) {
        SCOPED_TRACE(name);
        write(name, bytes);
        const std::string records = recordsOf([&] {
            // Both ways of asking for the file have to refuse it. Their common record need appear
            // only once in what is captured.
            EXPECT_THAT(reader_.readImageFile(name), IsNull());
            EXPECT_THAT(reader_.readObjectFile(name), IsNull());
        });
        EXPECT_THAT(records, HasSubstr(std::string("Cannot read '") + name + "': "));
        EXPECT_THAT(records, HasSubstr(reason));

        // A model that names it as its texture is read without it. The file has another name: the same record within
        // a second is written once.
        const std::string texture = std::string("texture-") + name;
        write(texture, bytes);
        // The model is first written with the name "skin.png" and then edited. The quotes are part
        // of the search, so the whole name is exchanged and nothing that merely contains it.
        write("textured.osgt", replaced(squareModel("skin.png"), "\"skin.png\"", "\"" + texture + "\""));
        const std::string modelRecords = recordsOf([&] {
            const osg::ref_ptr model = reader_.readNodeFile("textured.osgt");
            ASSERT_THAT(model, NotNull());
            EXPECT_THAT(textureOf(model), IsNull());
        });
        EXPECT_THAT(modelRecords, HasSubstr(reason));
    }
}

TEST_F(ReadScreenTest, RefusesHostileModels)
{
    for (const auto& [name, bytes, reason] : hostileModels()) {
        SCOPED_TRACE(name);
        write(name, bytes);
        const std::string records = recordsOf([&] {
            // A model is refused as a whole, whether a node or any object is asked for. No part of
            // it that came before the bad line is returned.
            EXPECT_THAT(reader_.readNodeFile(name), IsNull());
            EXPECT_THAT(reader_.readObjectFile(name), IsNull());
        });
        EXPECT_THAT(records, HasSubstr(std::string("Cannot read '") + name + "': "));
        EXPECT_THAT(records, HasSubstr(reason));
    }
}

/// The screen takes a text model in blocks of bytes: its verdict is the same wherever the words, the spaces between
/// them, a remark and the end of the file fall within a block.
TEST_F(ReadScreenTest, JudgesATextModelTheSameWhereverItsWordsFall)
{
    const std::string square = squareModel("skin.png", true);
    // The first "osg::" marks the end of the header and the start of the body. What shifts the
    // words is inserted at this point, so that the header remains at the start of the text.
    const std::size_t body = square.find("osg::");
    ASSERT_NE(body, std::string::npos);
    // The counts followed by different white space, or directly by the brace, check that a number
    // ends at each of these characters. If one of them were taken as a part of the word, the claim
    // of 13 items would go unnoticed.
    const struct {
        const char* what;
        std::string bytes;
        const char* reason; ///< Empty for a model that passes.
    } cases[] = {
        {"a whole model", square, ""},
        {"a count above its items", replaced(square, "vector 4 {", "vector 13 {"), "claims 13 items and holds 12"},
        {"a count before a tab", replaced(square, "vector 4 {", "vector 13\t{"), "claims 13 items"},
        {"a count before a line's end", replaced(square, "vector 4 {", "vector 13\n{"), "claims 13 items"},
        {"a count before a vertical tab", replaced(square, "vector 4 {", "vector 13\v{"), "claims 13 items"},
        {"a count before a form feed", replaced(square, "vector 4 {", "vector 13\f{"), "claims 13 items"},
        {"a count before a return", replaced(square, "vector 4 {", "vector 13\r{"), "claims 13 items"},
        {"a count against its brace", replaced(square, "vector 4 {", "vector 13{"), "claims 13 items"},
        {"a text not closed", square.substr(0, square.find('"', square.find("Data 1 {")) + 3), "not closed"},
        {"a brace too many", square + "}", "did not open"},
        {"a picture larger than its data", replaced(square, "Size 2 2 1", "Size 3000 3000 1"), "its data holds 12"},
    };
    // The inserted text grows by 2 * shift + shift % 7 bytes, so the body moves unevenly: by 18
    // bytes more than at shift 0 for a shift of 6, and by 14 for 7. The words therefore meet the
    // block boundaries at many different places.
    for (const auto& [what, bytes, reason] : cases)
        for (std::size_t shift = 0; shift < 40; ++shift) {
            SCOPED_TRACE(std::string(what) + ", shifted by " + std::to_string(shift));
            // Spaces of every kind before the body, a remark whose brace is no block, and a word of that length.
            const std::string shifted = bytes.substr(0, body) + std::string(shift % 7, ' ') + "\t\v\f\r\n#" +
                                        std::string(shift, 'x') + " {\n" + "osg::Node {\n  Name \"" +
                                        std::string(shift, 'n') + "\"\n}\n" + bytes.substr(body);
            // Asks the screen directly, with no file and no reader involved. An empty string means
            // that the model passes.
            const std::string refusal = ReadScreen::refusal("model.osgt", shifted);
            if (*reason == '\0')
                EXPECT_EQ(refusal, "");
            else
                EXPECT_THAT(refusal, HasSubstr(reason));
        }
}

/// What the screen lets pass is what the readers make of it: the screen is no reason for a well-formed file to go unread.
TEST_F(ReadScreenTest, ReadsWellFormedFilesOfEachKind)
{
    // With four vertices, -2 names the third and -1 the fourth, so the face is 1 2 3 and the line
    // runs from 1 to 4. A point of one vertex is allowed, although a face or a line of one is
    // refused.
    write("square.obj", "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nvt 0 0\nvn 0 0 1\nf 1/1/1 2/1/1 -2/1/-1\nl 1 -1\np 4\n");
    // Three pixels of 3 bytes take 9 bytes, and BMP pads each row to a multiple of 4, hence 12 for
    // each of the two rows. The negative height only gives the order of the rows, and the picture
    // read has a height of 2.
    write("picture.bmp", bmp(3, -2, 24, 0, 2 * 12));
    write("inline.osgt", squareModel("skin.png", true));
    // Nests 99 braces deep and the ".osg" text below 60, both under the 256 that the records of
    // refused models name.
    write("groups.osgt", osgtGroups(50));
    write("groups.osg", repeated("Group {\n", 60) + repeated("}\n", 60));
    write("plain.frag", "#define TWICE(x) x x\nvoid main() { gl_FragColor = vec4(TWICE(1.0,)); }\n");

    EXPECT_THAT(reader_.readNodeFile("square.obj"), NotNull());
    const osg::ref_ptr picture = reader_.readImageFile("picture.bmp");
    ASSERT_THAT(picture, NotNull());
    EXPECT_EQ(picture->s(), 3);
    EXPECT_EQ(picture->t(), 2);
    const osg::ref_ptr model = reader_.readNodeFile("inline.osgt");
    ASSERT_THAT(textureOf(model), NotNull());
    EXPECT_EQ(textureOf(model)->s(), 2);
    EXPECT_THAT(reader_.readNodeFile("groups.osgt"), NotNull());
    EXPECT_THAT(reader_.readNodeFile("groups.osg"), NotNull());
    const osg::ref_ptr shader = reader_.readShaderFile("plain.frag");
    ASSERT_THAT(shader, NotNull());
    EXPECT_EQ(shader->getName(), "plain.frag") << "the driver's messages name the file";
}

/// Whatever the library's readers do with a file (crash, loop, take memory without end, read past their arrays), the
/// read gives nil and one record naming the file, and the reads after it go on.
TEST_F(ReadScreenTest, RefusesFilesThatTheLibrarysReadersCannotTake)
{
    write("plain.osgt", osgtGroups(2));
    for (const auto& [name, bytes, reason] : hostileToTheReaders()) {
        SCOPED_TRACE(name);
        write(name, bytes);
        // The extension decides which reader is called, and also whether the file is tried again
        // as a texture.
        const bool picture = std::string_view(name).ends_with(".bmp") || std::string_view(name).ends_with(".png") ||
                             std::string_view(name).ends_with(".jpg");
        const std::string records = recordsOf([&] {
            // Both branches are converted to a pointer to osg::Object because the conditional
            // operator needs one common type.
            EXPECT_THAT(picture ? osg::ref_ptr<osg::Object>(reader_.readImageFile(name))
                                : osg::ref_ptr<osg::Object>(reader_.readNodeFile(name)),
                        IsNull());
        });
        EXPECT_THAT(records, HasSubstr(std::string("Cannot read '") + name + "': "));
        EXPECT_THAT(records, HasSubstr(reason));
        // Read again after each file, so that a failure which outlasts its own read shows up at
        // the entry that caused it.
        EXPECT_THAT(reader_.readNodeFile("plain.osgt"), NotNull()) << "the reads after it go on";
        if (!picture)
            continue;
        const std::string texture = std::string("texture-") + name;
        write(texture, bytes);
        write("textured.osgt", replaced(squareModel("skin.png"), "\"skin.png\"", "\"" + texture + "\""));
        const std::string modelRecords = recordsOf([&] {
            const osg::ref_ptr model = reader_.readNodeFile("textured.osgt");
            ASSERT_THAT(model, NotNull());
            EXPECT_THAT(textureOf(model), IsNull());
        });
        EXPECT_THAT(modelRecords, HasSubstr("Cannot read '" + texture + "': "));
        EXPECT_THAT(modelRecords, HasSubstr(reason));
        // The texture is read in the model's process, which is read again without it where it broke the process.
        const std::string once = "Cannot read '" + texture + "': ";
        // The first and the last occurrence are the same place only if there is one. Finding none
        // would pass here as well, but the check of the record above has already ruled that out.
        EXPECT_EQ(modelRecords.find(once), modelRecords.rfind(once)) << "one record: " << modelRecords;
        // The refusal has to name the texture and not the model, since the model is still
        // returned.
        EXPECT_THAT(modelRecords, Not(HasSubstr("Cannot read 'textured.osgt'")));
    }
    // For these files two outcomes count as right: a model whose contents are plausible, or null
    // with a record that names the file.
    for (const auto& [name, bytes, reason] : misreadByTheReaders()) {
        SCOPED_TRACE(name);
        write(name, bytes);
        osg::ref_ptr<osg::Node> node;
        const std::string records = recordsOf([&] { node = reader_.readNodeFile(name); });
        if (node) {
            // A bound is computed from the vertices, so numbers taken from foreign memory would
            // tend to make it huge. A model without shapes has an invalid bound with a negative
            // radius and passes as well.
            EXPECT_LT(node->getBound().radius(), 1000) << "its shapes are those of its bytes";
            EXPECT_STREQ(node->className(), "Geode");
        } else
            EXPECT_THAT(records, HasSubstr(std::string("Cannot read '") + name + "': "));
    }
}

/// A model opened by its path (as `nqi_viewer model.osgt` opens it) is read as the one file of a package that is its
/// folder: through the same screen and process, and with nothing from beyond its folder.
TEST_F(ReadScreenTest, AModelOpenedDirectlyIsReadAsAPackagesFile)
{
    PackReaderRegistry::instance().setPreprocessor(nullptr); // It would open a camera.
    // Opens a file as a content source and returns how many nodes were added to the scene. The
    // stream carries no name, so the path goes in through `sourceName`. The local pointers keep
    // the root and the camera alive until the reading is done.
    const auto open = [&](const std::string& name) {
        const fs::path path = package_.path() / name;
        std::ifstream stream(path, std::ios::binary);
        const osg::ref_ptr root = new osg::Group;
        const osg::ref_ptr camera = new osg::Camera;
        ContentContext context;
        context.sourceName = path.string();
        context.sceneRoot = root.get();
        context.camera = camera.get();
        context.loadFlags = ContentContext::LOAD_ALL;
        PackReaderRegistry::instance().readPackage(stream, context);
        return root->getNumChildren();
    };
    std::vector<Hostile> files = hostileToTheReaders();
    // Only the ".osgt" entries are models that can be opened in this way. The pictures in the
    // table are dropped, and a kind that is refused by its extension is added below.
    files.erase(std::remove_if(files.begin(), files.end(),
                               [](const Hostile& file) { return !std::string_view(file.name).ends_with(".osgt"); }),
                files.end());
    files.push_back({"studio.3ds", "\x4d\x4d\x06\0\0\0", "kind '.3ds'"});
    for (const auto& [name, bytes, reason] : files) {
        SCOPED_TRACE(name);
        write(name, bytes);
        const std::string records = recordsOf([&] {
            // A refused file is reported twice: by an exception that names it, for whoever opened
            // it, and by the usual record.
            EXPECT_THAT([&] { open(name); }, ThrowsMessage<ContentException>(HasSubstr(name)));
        });
        EXPECT_THAT(records, HasSubstr(std::string("Cannot read '") + name + "': "));
        EXPECT_THAT(records, HasSubstr(reason));
    }

    TemporaryDirectory outside;
    osg::ref_ptr skin = new osg::Image;
    skin->allocateImage(2, 2, 1, GL_RGB, GL_UNSIGNED_BYTE);
    ASSERT_TRUE(osgDB::writeImageFile(*skin, (outside.path() / "skin.png").string()));
    write("inline.osgt", squareModel("skin.png", true));
    // The picture exists and is well formed, and the model names it by its absolute path. Nothing
    // but its place outside the model's folder can keep it from being read.
    write("beyond.osgt", replaced(squareModel("skin.png"), "\"skin.png\"", "\"" + (outside.path() / "skin.png").string() + "\""));
    EXPECT_EQ(open("inline.osgt"), 1u);
    // The model still opens with its one node. The picture that lies beyond the folder is merely
    // left out, with a record.
    const std::string records = recordsOf([&] { EXPECT_EQ(open("beyond.osgt"), 1u); });
    EXPECT_THAT(records, HasSubstr("which the package lacks"));
}

/// Whether the font reader's plugin is loaded into this process.
bool fontPluginLoaded()
{
    // Linux lists the files mapped into a process here, shared libraries included, so the plugin's
    // file name appears once it has been loaded.
    return readFile("/proc/self/maps").find("osgdb_freetype") != std::string::npos;
}

TEST_F(ReadScreenTest, APackagesFontDrawsTheGlyphsOfTheFontLibraryWithoutItsParserInTheViewer)
{
    const std::string sans = readFile("/usr/share/fonts/truetype/open-sans/OpenSans-Regular.ttf");
    write("sans.ttf", sans);
    // Letters, kerned pairs, a character beyond ASCII, and two that the font lacks.
    const std::u32string characters = U"AVTo Wa,LT\u00f6\u20ac\u4e2d\U0001f600";
    // The last one differs in width and height, so a mix-up of the two would change its glyphs.
    const osgText::FontResolution resolutions[] = {{32, 32}, {64, 64}, {20, 48}};
    const osg::ref_ptr served = reader_.readFontFile("sans.ttf");
    ASSERT_THAT(served, NotNull());
    // The served glyphs are drawn and kept before the library's own font is read, because that
    // read loads the plugin whose absence is checked in between.
    std::vector<osg::ref_ptr<osgText::Glyph>> servedGlyphs;
    for (const auto& resolution : resolutions)
        for (const char32_t character : characters)
            servedGlyphs.emplace_back(served->getGlyph(resolution, character));
    EXPECT_FALSE(fontPluginLoaded());

    std::istringstream stream(sans);
    // Loads the library's font plugin into this process, so the check that it is absent has to
    // come before this line.
    const osg::ref_ptr drawn = osgText::readRefFontStream(stream);
    ASSERT_THAT(drawn, NotNull());
    // Walks the glyphs in the order in which they were stored. The loops below must therefore run
    // over the resolutions and characters in the same order, and move on by one for each
    // character.
    auto servedGlyph = servedGlyphs.begin();
    for (const auto& resolution : resolutions) {
        for (const char32_t character : characters) {
            SCOPED_TRACE(testing::Message() << resolution.first << "x" << resolution.second << " U+" << std::hex
                                            << static_cast<unsigned>(character));
            const osgText::Glyph* expected = drawn->getGlyph(resolution, character);
            const osgText::Glyph* glyph = (servedGlyph++)->get();
            // For a character that the font lacks, both fonts must give the same answer, be it a
            // glyph or null. The iterator has already moved on by then, so skipping such a
            // character keeps the two sequences in step.
            ASSERT_EQ(glyph != nullptr, expected != nullptr);
            if (!expected)
                continue;
            EXPECT_EQ(glyph->getGlyphCode(), expected->getGlyphCode());
            EXPECT_EQ(glyph->getWidth(), expected->getWidth());
            EXPECT_EQ(glyph->getHeight(), expected->getHeight());
            EXPECT_EQ(glyph->getHorizontalBearing(), expected->getHorizontalBearing());
            EXPECT_EQ(glyph->getHorizontalAdvance(), expected->getHorizontalAdvance());
            EXPECT_EQ(glyph->getVerticalBearing(), expected->getVerticalBearing());
            EXPECT_EQ(glyph->getVerticalAdvance(), expected->getVerticalAdvance());
            // Fatal, unlike the checks above, because bytes of pictures that differ in size are
            // not worth comparing.
            ASSERT_EQ(glyph->s(), expected->s());
            ASSERT_EQ(glyph->t(), expected->t());
            EXPECT_EQ(glyph->getPixelFormat(), expected->getPixelFormat());
            // A glyph without pixels, as a space may be, has no data. It is compared as an empty
            // string instead of reading from null.
            const auto bytes = [](const osg::Image& image) {
                return image.data() ? std::string(reinterpret_cast<const char*>(image.data()),
                                                  image.getTotalSizeInBytes())
                                    : std::string();
            };
            EXPECT_EQ(bytes(*glyph), bytes(*expected));
        }
        // Compares each pair both as the library adjusts it by default and unfitted.
        for (const osgText::KerningType type : {osgText::KERNING_DEFAULT, osgText::KERNING_UNFITTED})
            for (const auto& [left, right] : {std::pair{U'A', U'V'}, {U'T', U'o'}, {U'W', U'a'}, {U'L', U'T'}})
                EXPECT_EQ(served->getKerning(resolution, left, right, type),
                          drawn->getKerning(resolution, left, right, type))
                    << char(left) << char(right);
    }
    // The kerning is there to be compared.
    EXPECT_NE(drawn->getKerning({32, 32}, U'A', U'V', osgText::KERNING_UNFITTED), osg::Vec2());

    // A text in three dimensions has no outlines to draw from such a font, and draws nothing.
    osg::ref_ptr text3D = new osgText::Text3D;
    text3D->setFont(served.get());
    text3D->setText("AV");
    EXPECT_FALSE(text3D->getBoundingBox().valid());
}

TEST_F(ReadScreenTest, ADamagedFontIsRefusedWithItsRecordOrDrawsAsTheReadingProcessCan)
{
    const std::string sans = readFile("/usr/share/fonts/truetype/open-sans/OpenSans-Regular.ttf");
    // Goes through an unsigned byte first: a plain char may be signed, and a value such as 0xf0
    // would then spread ones over the higher bytes.
    const auto bigEndian32 = [&](std::size_t at) {
        return std::uint32_t(std::uint8_t(sans[at])) << 24 | std::uint32_t(std::uint8_t(sans[at + 1])) << 16 |
               std::uint32_t(std::uint8_t(sans[at + 2])) << 8 | std::uint32_t(std::uint8_t(sans[at + 3]));
    };
    // The table directory follows the 12 bytes of the header, 16 bytes an entry: tag, sum, offset, length.
    const auto tableAt = [&](std::string_view tag) {
        // Looks through up to 32 entries: the first starts at byte 12, the second at 28. A tag
        // that is not found fails the test, and the first entry is returned only because the
        // lambda must return something.
        for (std::size_t entry = 12; entry + 16 <= 12 + 16 * 32u; entry += 16)
            if (sans.compare(entry, 4, tag) == 0)
                return entry;
        ADD_FAILURE() << "no table " << tag;
        return std::size_t{12};
    };
    // Overwrites in place, so the file keeps its length and the offsets of the other tables stay
    // true.
    const auto withBytes = [&](std::size_t at, std::string_view bytes) {
        std::string damaged = sans;
        damaged.replace(at, bytes.size(), bytes);
        return damaged;
    };
    // Read as an offset this is 2147483632, far past the end of the font.
    const std::string beyond("\x7f\xff\xff\xf0", 4);
    // The offset is the third field of an entry, behind 4 bytes of tag and 4 of sum, hence the 8.
    // The value read is where the glyph data itself begins.
    const std::size_t glyphs = bigEndian32(tableAt("glyf") + 8);
    // Three sorts of damage: a file that is noise or is cut off, a table whose offset points past
    // the end, and a sound directory whose glyph data is overwritten with 60000 bytes of noise or
    // zeros. The last sort may come to light only when glyphs are drawn.
    const std::pair<std::string, std::string> damages[] = {
        {"noise.ttf", repeated("\x9d\x17", 400)},
        {"header.ttf", sans.substr(0, 12)},
        {"third.ttf", sans.substr(0, sans.size() / 3)},
        {"half.ttf", sans.substr(0, sans.size() / 2)},
        {"glyphs-beyond.ttf", withBytes(tableAt("glyf") + 8, beyond)},
        {"locations-beyond.ttf", withBytes(tableAt("loca") + 8, beyond)},
        {"map-beyond.ttf", withBytes(tableAt("cmap") + 8, beyond)},
        {"glyphs-of-noise.ttf", withBytes(glyphs, repeated("\xff\x7f\x01", 20000))},
        {"glyphs-of-zeros.ttf", withBytes(glyphs, std::string(60000, '\0'))},
    };
    for (const auto& [name, bytes] : damages) {
        SCOPED_TRACE(name);
        write(name, bytes);
        osg::ref_ptr<osgText::Font> font;
        const std::string records = recordsOf([&] {
            font = reader_.readFontFile(name);
            // The glyphs are drawn while records are still captured, because a font that opens may
            // have its damage in a single glyph. The loop runs over the literal's array, so it
            // asks for the terminating zero character as well.
            if (font)
                for (const char32_t character : U"Hello, world")
                    font->getGlyph({32, 32}, character);
        });
        // Either the font is refused with its record, or it is returned and drawing from it
        // records nothing. What the glyphs look like is not compared.
        if (!font)
            EXPECT_THAT(records, HasSubstr("The package's file `" + name + "' cannot be read as a font: "));
        else
            EXPECT_EQ(records, "");
    }
    EXPECT_FALSE(fontPluginLoaded());
    EXPECT_THAT(reader_.readFontFile("header.ttf"), IsNull());
}

TEST_F(ReadScreenTest, FontsAndImageSequencesAreReadFromThePackageOnly)
{
    const fs::path font = "/usr/share/fonts/truetype/open-sans/OpenSans-Regular.ttf";
    writeFile(package_.path() / "fonts" / "sans.ttf", readFile(font));
    const auto textModel = [](const std::string& fontName) {
        return std::string(osgtHeader) + "osg::Geode {\n  UniqueID 1\n  Drawables 1 {\n    osgText::Text {\n"
               "      UniqueID 2\n      Font \"" + fontName + "\"\n      CharacterSize 32 1\n      Text TRUE \"hi\"\n"
               "    }\n  }\n}\n";
    };
    // Only the plain relative name counts as inside. The other three are an absolute path, a climb
    // to the root followed by that path, and a path that leaves the package and comes back to its
    // own font: it would lead to a file of the package, but it is refused for passing outside.
    const std::pair<std::string, bool> fonts[] = {
        {"fonts/sans.ttf", true},
        {font.string(), false},
        {"../../../../../../.." + font.string(), false},
        {"fonts/../../" + package_.path().filename().string() + "/fonts/sans.ttf", false},
    };
    for (const auto& [name, inside] : fonts) {
        SCOPED_TRACE(name);
        write("text.osgt", textModel(name));
        const std::string records = recordsOf([&] {
            const osg::ref_ptr node = reader_.readNodeFile("text.osgt");
            ASSERT_THAT(node, NotNull());
            const auto* text = dynamic_cast<const osgText::Text*>(node->asGeode()->getDrawable(0));
            ASSERT_THAT(text, NotNull());
            EXPECT_EQ(text->getText().createUTF8EncodedString(), "hi");
            EXPECT_EQ(text->getFont() != nullptr, inside);
        });
        // The record must appear exactly when the font is refused, so the one test covers both a
        // silent refusal and a needless record.
        EXPECT_EQ(records.find("names the font '" + name + "', which the package lacks") != std::string::npos, !inside)
            << records;
    }

    EXPECT_THAT(reader_.readFontFile("fonts/sans.ttf"), NotNull());

    // The pictures of an image sequence are read only with the options of the package's reads.
    osg::ref_ptr skin = new osg::Image;
    skin->allocateImage(2, 2, 1, GL_RGB, GL_UNSIGNED_BYTE);
    TemporaryDirectory outside;
    ASSERT_TRUE(osgDB::writeImageFile(*skin, (outside.path() / "frame.png").string()));
    ASSERT_TRUE(osgDB::writeImageFile(*skin, (package_.path() / "frame.png").string()));
    // Without the package's options the sequence names an existing picture by its absolute path,
    // so the file itself would not stop the read. With them it names the copy inside the package.
    for (const bool packageOptions : {false, true}) {
        SCOPED_TRACE(packageOptions);
        const osg::ref_ptr pager = new PackageImagePager;
        const osg::ref_ptr sequence = new osg::ImageSequence;
        sequence->setMode(osg::ImageSequence::PAGE_AND_RETAIN_IMAGES);
        sequence->addImageFile(packageOptions ? "frame.png" : (outside.path() / "frame.png").string());
        if (packageOptions)
            sequence->setReadOptions(reader_.getReadOptions());
        const osg::ref_ptr stamp = new osg::FrameStamp;
        const std::string records = recordsOf([&] {
            osg::NodeVisitor update(osg::NodeVisitor::UPDATE_VISITOR, osg::NodeVisitor::TRAVERSE_ALL_CHILDREN);
            update.setImageRequestHandler(pager);
            update.setFrameStamp(stamp);
            // A sequence asks for its pictures as its time advances, so it is updated over several
            // frames with rising numbers and times.
            for (int frame = 0; frame < 3; ++frame) {
                stamp->setFrameNumber(frame);
                stamp->setSimulationTime(frame * 0.01);
                sequence->update(&update);
            }
            if (packageOptions) {
                // The picture is read apart from this thread and handed over by
                // updateSceneGraph(), so the wait has to keep calling it. A single look could come
                // too early.
                EXPECT_TRUE(waitUntil([&] {
                    pager->updateSceneGraph(*stamp);
                    return sequence->getImage(0) != nullptr;
                }));
            }
        });
        EXPECT_EQ(sequence->getImage(0) != nullptr, packageOptions);
        EXPECT_EQ(records.find("of an image sequence is not read") != std::string::npos, !packageOptions);
        // Ends the pager's work before the sequence and the options that it uses go out of scope.
        pager->cancel();
    }
}

TEST_F(ReadScreenTest, RefusesModelsThatNameThemselves)
{
    // Makes a node that stands for the file named. Its centre is given in the text, so no bound
    // has to be worked out from the children.
    const auto proxy = [](const std::string& names) {
        return std::string(osgtHeader) + "osg::ProxyNode {\n  UniqueID 1\n  FileNames 1 {\n    \"" + names +
               "\"\n  }\n  CenterMode USER_DEFINED_CENTER\n  UserCenter 0 0 0 -1\n}\n";
    };
    write("self.osgt", proxy("self.osgt"));
    write("ping.osgt", proxy("pong.osgt"));
    write("pong.osgt", proxy("ping.osgt"));
    // "ping.osgt" comes back to itself only through "pong.osgt", so the check has to follow the
    // chain of names and not just compare a file with the one it names directly.
    for (const char* name : {"self.osgt", "ping.osgt"}) {
        SCOPED_TRACE(name);
        const std::string records = recordsOf([&] {
            const osg::ref_ptr node = reader_.readNodeFile(name);
            ASSERT_THAT(node, NotNull()) << "each file reads, and only the reference back is refused";
        });
        EXPECT_THAT(records, HasSubstr("names itself"));
    }

    // Each file named is read by a process of its own, and one read names at most 256 of them in all.
    write("leaf.osgt", osgtGroups(1));
    std::string names;
    for (int i = 0; i < 300; ++i)
        names += " \"leaf.osgt\"\n";
    write("fan.osgt", std::string(osgtHeader) + "osg::ProxyNode {\n  UniqueID 1\n  FileNames 300 {\n" + names +
                          "  }\n  CenterMode USER_DEFINED_CENTER\n  UserCenter 0 0 0 -1\n}\n");
    const std::string records = recordsOf([&] {
        const osg::ref_ptr node = reader_.readNodeFile("fan.osgt");
        ASSERT_THAT(node, NotNull());
        // Of the 300 names 255 are served, which agrees with a limit of 256 that counts "fan.osgt"
        // itself as one of the files.
        EXPECT_EQ(node->asGroup()->getNumChildren(), 255u);
    });
    EXPECT_THAT(records, HasSubstr("Cannot read 'leaf.osgt': the files that it names come to more than 256"));
}

TEST_F(ReadScreenTest, RefusesShadersBeyondTheDriversMeans)
{
    // "huge.frag" exceeds the size limit by the 15 bytes of its first line. The doubling macros
    // and the nested calls of D each come to 2^40 words from a short text, and "continued.vert"
    // reaches 2^30 with definitions that go on over a backslash at the line's end. In
    // "nested.frag" nothing grows, as I(x) is just x, so it is refused for its 400 levels alone.
    const Hostile shaders[] = {
        {"huge.frag", "void main() {}\n" + std::string(NQ::maxShaderBytes, ' '), "more than the 1048576"},
        {"doubling.frag",
         "#define A0 gl_FragColor\n" + [] {
             std::string defines;
             for (int i = 1; i <= 40; ++i)
                 defines += "#define A" + std::to_string(i) + " A" + std::to_string(i - 1) + " A" +
                            std::to_string(i - 1) + "\n";
             return defines;
         }() + "void main() { A40; }\n",
         "expand to more than"},
        {"calls.frag",
         "#define D(x) x x\nvoid main() { " + repeated("D(", 40) + "1.0" + repeated(")", 40) + "; }\n",
         "expand to more than"},
        {"continued.vert",
         "#define A0 gl_Position\n" + [] {
             std::string defines;
             for (int i = 1; i <= 30; ++i)
                 defines += "#define A" + std::to_string(i) + " \\\n A" + std::to_string(i - 1) + " A" +
                            std::to_string(i - 1) + "\n";
             return defines;
         }() + "void main() { A30; }\n",
         "expand to more than"},
        {"nested.frag", "#define I(x) x\nvoid main() { " + repeated("I(", 400) + "1" + repeated(")", 400) + "; }\n",
         "nest more than"},
    };
    for (const auto& [name, source, reason] : shaders) {
        SCOPED_TRACE(name);
        write(name, source);
        const std::string records = recordsOf([&] { EXPECT_THAT(reader_.readShaderFile(name), IsNull()); });
        EXPECT_THAT(records, HasSubstr(std::string("Cannot read '") + name + "': "));
        EXPECT_THAT(records, HasSubstr(reason));
    }
}

/// A listening socket that counts the connections made to it.
class Listener {
public:
    // Non-blocking, so that connected() can ask without waiting. Once the socket listens, the
    // system completes connections by itself, and one made during the test is still there to be
    // found at the end.
    Listener() : socket_(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0))
    {
        // The port stays zero, which lets the system choose a free one, so tests that run side by
        // side do not collide.
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        EXPECT_EQ(::bind(socket_, reinterpret_cast<sockaddr*>(&address), size), 0);
        EXPECT_EQ(::listen(socket_, 8), 0);
        // Tells which port was chosen. It has to be asked after bind(), and the answer comes in
        // network byte order.
        EXPECT_EQ(::getsockname(socket_, reinterpret_cast<sockaddr*>(&address), &size), 0);
        port_ = ntohs(address.sin_port);
    }

    ~Listener() { ::close(socket_); }

    int port() const { return port_; }

    // Takes one waiting connection, if there is one, and closes it at once, so each call that
    // returns true uses up a connection.
    bool connected() const
    {
        const int connection = ::accept(socket_, nullptr, nullptr);
        if (connection >= 0)
            ::close(connection);
        return connection >= 0;
    }

private:
    int socket_;
    int port_ = 0;
};

/// Drives a package's database pager as a view's culling does: each file that the node defers is requested, read on
/// the pager's threads, and merged into the node.
void page(osg::Node& node)
{
    const osg::ref_ptr pager = new PackagePager;
    const osg::ref_ptr stamp = new osg::FrameStamp;
    // A file is requested in one frame and merged after it has been read. Several frames give the
    // references found by each cull the time to be asked for and to arrive.
    for (unsigned int frame = 0; frame < 3; ++frame) {
        stamp->setFrameNumber(frame);
        pager->signalBeginFrame(stamp);
        // A plain visitor reports a distance of zero to the eye, which lies in the range 0 to
        // 1e+09 that the paged nodes below give their file.
        osg::NodeVisitor cull(osg::NodeVisitor::CULL_VISITOR, osg::NodeVisitor::TRAVERSE_ACTIVE_CHILDREN);
        cull.setDatabaseRequestHandler(pager);
        cull.setFrameStamp(stamp);
        node.accept(cull);
        pager->signalEndFrame();
        // Waits until nothing is being read or something is ready to be merged, whichever comes
        // first. A refused file ends in the first way, so the loop does not wait for a node that
        // will never come.
        ASSERT_TRUE(waitUntil([&] { return !pager->getRequestsInProgress() || pager->requiresUpdateSceneGraph(); }));
        pager->updateSceneGraph(*stamp);
    }
    // Stops the pager's threads before the pager, the stamp and the caller's node are let go.
    pager->cancel();
}

TEST_F(ReadScreenTest, DeferredReferencesAreReadFromThePackageOnly)
{
    const Listener listener;
    TemporaryDirectory outside;
    writeFile(outside.path() / "outside.osgt", osgtGroups(1));
    write("inside.osgt", osgtGroups(1));
    const std::string address = "http://127.0.0.1:" + std::to_string(listener.port()) + "/model.osgt";
    // An address on the network, a file on the disk outside the package, and a file of the
    // package. The first two lead to places that answer or exist, so it is the package's reads
    // that must refuse them.
    const std::string references[] = {address, (outside.path() / "outside.osgt").string(), "inside.osgt"};

    std::string deferred = std::string(osgtHeader) + "osg::Group {\n  UniqueID 1\n  Children 6 {\n";
    int id = 1;
    // Adds two children for each reference, a proxy and a paged node, because the two defer their
    // files in different ways. The identifier is raised before it is used, so they run from 2 to 7
    // behind the group's 1.
    for (const std::string& reference : references) {
        deferred += "    osg::ProxyNode {\n      UniqueID " + std::to_string(++id) + "\n      FileNames 1 {\n        \"" +
                    reference + "\"\n      }\n      LoadingExternalReferenceMode DEFER_LOADING_TO_DATABASE_PAGER\n"
                    "      CenterMode USER_DEFINED_CENTER\n      UserCenter 0 0 0 -1\n    }\n";
        deferred += "    osg::PagedLOD {\n      UniqueID " + std::to_string(++id) +
                    "\n      CenterMode USER_DEFINED_CENTER\n      UserCenter 0 0 0 -1\n      RangeList 1 {\n"
                    "        0 1e+09\n      }\n      DatabasePath FALSE\n      RangeDataList 1 {\n        \"" +
                    reference + "\"\n      }\n      PriorityList 1 {\n        0 1\n      }\n    }\n";
    }
    write("deferred.osgt", deferred + "  }\n}\n");

    const osg::ref_ptr node = reader_.readNodeFile("deferred.osgt");
    ASSERT_THAT(node, NotNull());
    osg::Group* group = node->asGroup();
    ASSERT_EQ(group->getNumChildren(), 6u);
    page(*node);

    for (unsigned int i = 0; i < 6; ++i) {
        SCOPED_TRACE(references[i / 2]);
        // The children come in pairs, so i / 2 is the index of the reference: 4 and 5 belong to
        // "inside.osgt" and gain a child, and 0 to 3 stay empty.
        EXPECT_EQ(group->getChild(i)->asGroup()->getNumChildren(), i / 2 == 2 ? 1u : 0u);
    }
    // Asked after the paging has ended, since an attempt to connect could be made at any time
    // until then.
    EXPECT_FALSE(listener.connected());

    // A node that a script makes reads only with the options of the package's reads: without them, not even the file
    // that the library's defaults would find on the disk.
    for (const bool packageOptions : {false, true}) {
        SCOPED_TRACE(packageOptions);
        const osg::ref_ptr proxy = new osg::ProxyNode;
        proxy->setLoadingExternalReferenceMode(osg::ProxyNode::DEFER_LOADING_TO_DATABASE_PAGER);
        // The file outside is named by its full path and does exist, so an empty node shows that
        // the read was refused and not that nothing was found.
        proxy->setFileName(0, packageOptions ? "inside.osgt" : (outside.path() / "outside.osgt").string());
        if (packageOptions)
            proxy->setDatabaseOptions(reader_.getReadOptions());
        page(*proxy);
        EXPECT_EQ(proxy->getNumChildren(), packageOptions ? 1u : 0u);
    }
}

} // namespace
