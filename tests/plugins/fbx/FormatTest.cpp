/*
 * Exercises the FBX reading and writing code through files built in memory and through fixtures
 * that are edited before reading. One group writes element trees with the binary or text writer
 * and compares what the reader returns. The other damages bytes, counts, offsets or connections,
 * then expects a clean error or a usable scene. Checks on exact messages call fbxfile::readFile,
 * which throws FormatError, while the checks on load results go through the osgDB plugin, which
 * reports a status. The byte offsets assume the binary layout: a 27-byte file header with the
 * version at 23, then the first top-level record.
 */
#include "plugins/fbx/ReaderWriterFBX.h"
#include "plugins/fbx/format/Document.h"
#include "support/Files.h"

#include <gmock/gmock.h>
#include <zlib.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <random>
#include <sstream>

namespace {

using fbxfile::Element;
using fbxfile::File;
using fbxfile::Property;
using testing::HasSubstr;

File sampleFile()
{
    // Children live in a vector, so adding a sibling may move the earlier ones. Each reference
    // below is therefore used up before its parent gets another child, and "Connections" comes
    // last.
    File file;
    file.version = 7500;
    Element& header = file.top.add("FBXHeaderExtension");
    header.add("FBXVersion").properties.push_back(Property::ofInteger(Property::Kind::Int32, 7500));
    Element& objects = file.top.add("Objects");
    Element& geometry = objects.add("Geometry");
    // The explicit length of 13 keeps the zero byte inside the name: 3 for "Box", 2 for the
    // separator bytes, 8 for "Geometry". Without it the string would end after "Box".
    geometry.properties = {Property::ofInteger(Property::Kind::Int64, 7),
                           Property::ofString(std::string("Box\0\1Geometry", 13)), Property::ofString("Mesh")};
    // Sevenths have no short decimal form, so the text writer has to print enough digits. The
    // damage test also patches the compressed size and the deflate stream of this array.
    std::vector<double> points(300);
    for (size_t i = 0; i < points.size(); ++i)
        points[i] = static_cast<double>(i) / 7;
    geometry.add("Vertices").properties.push_back(Property::ofReals(points));
    // The negative index closes the polygon: -3 is the bitwise complement of 2, so this is the
    // triangle 0, 1, 2.
    geometry.add("PolygonVertexIndex").properties.push_back(Property::ofIntegers({0, 1, -3}));
    geometry.add("Name").properties.push_back(Property::ofString("quoted \"text\""));
    geometry.add("Raw").properties.push_back(Property::ofString(std::string("\0\1\2\3", 4), Property::Kind::Raw));
    file.top.add("Connections");
    return file;
}

// Runs versions on both sides of 7500, where the binary record fields widen from four bytes to
// eight, through both writers and back.
TEST(FbxFormat, WritesAndReadsBothFormatsAlike)
{
    for (const int version : {7100, 7400, 7500, 7700}) {
        SCOPED_TRACE(version);
        File file = sampleFile();
        file.version = version;
        // A text file tells its version only in this FBXVersion record, whereas a binary one has
        // it in its header. Both must agree, or the version check below would fail for text.
        file.top.children[0].children[0].properties[0].integer = version;
        for (const bool binary : {true, false}) {
            const std::string bytes = binary ? fbxfile::writeBinary(file) : fbxfile::writeText(file);
            EXPECT_EQ(fbxfile::isBinary(bytes), binary);
            fbxfile::Document document(fbxfile::readFile(bytes));
            EXPECT_EQ(document.file().version, version);
            const fbxfile::Object* box = document.object(7);
            // Stops here on a missing object, since the lines below dereference it.
            ASSERT_TRUE(box);
            // Only the part of the stored name before the separator is expected; the class part is
            // dropped.
            EXPECT_EQ(box->name, "Box");
            EXPECT_EQ(box->subclass, "Mesh");
            const std::vector<double> points = box->child("Vertices")->property(0)->toReals();
            ASSERT_EQ(points.size(), 300u);
            EXPECT_NEAR(points[299], 299.0 / 7, 1e-12);
            EXPECT_THAT(box->child("PolygonVertexIndex")->property(0)->toIntegers(), testing::ElementsAre(0, 1, -3));
            EXPECT_EQ(box->child("Name")->property(0)->toString(), "quoted \"text\"");
            // Raw bytes are compared for the binary form only.
            if (binary) {
                EXPECT_EQ(box->child("Raw")->property(0)->toString(), std::string("\0\1\2\3", 4));
            }
        }
    }
}

/// The offset of the first occurrence of the bytes, which the test needs to exist.
size_t find(const std::string& bytes, std::string_view what)
{
    const size_t at = bytes.find(what);
    EXPECT_NE(at, std::string::npos);
    return at;
}

// The type gives the width of the field that is overwritten, so callers name it explicitly:
// uint32_t at 27 would change just half of an eight-byte end offset. The value goes in with the
// host's byte order, and the field must lie within the string. The caller's bytes stay as they
// are, because the string is taken by value.
template <typename T>
std::string patched(std::string bytes, size_t at, T value)
{
    std::memcpy(bytes.data() + at, &value, sizeof(value));
    return bytes;
}

// Starts with a valid header so that only the depth decides the outcome: 100 levels must be
// refused and 60 accepted, which puts the reader's limit between them.
std::string nested(int depth)
{
    std::string text = "FBXHeaderExtension: {\n FBXVersion: 7400\n}\n";
    for (int i = 0; i < depth; ++i)
        text += "A: {\n";
    for (int i = 0; i < depth; ++i)
        text += "}\n";
    return text;
}

TEST(FbxFormat, RefusesDamagedFiles)
{
    const std::string binary = fbxfile::writeBinary(sampleFile());
    // Points just past the name, at the property's type code. From there the array length is at
    // +1, the encoding at +5, the compressed size at +9 and the stream at +13, so +20 is the
    // eighth byte of the stream.
    const size_t vertices = find(binary, "Vertices") + 8;
    const std::string mesh = test::readFile(test::sourceDir() / "tests/plugins/fbx/fixtures/morph_lights.fbx");
    const std::string nurbs = test::readFile(test::sourceDir() / "tests/plugins/fbx/fixtures/nurbs.fbx");
    // Each entry builds its own damaged copy when called. The order matters, as entry 7, the text
    // file of version 6100, is picked by index further down.
    const std::function<std::string()> damages[] = {
        [&] { return binary.substr(0, binary.size() / 2); },
        [&] { return patched<uint32_t>(binary, vertices + 1, 0x7fffffff); }, // array length
        [&] { return patched<uint32_t>(binary, vertices + 9, 0x7fffffff); }, // compressed size
        [&] { return patched<uint8_t>(binary, vertices + 20, 0x55); },       // deflate stream
        [&] { return patched<uint64_t>(binary, 27, binary.size() + 100); },  // end offset
        [&] { return patched<uint32_t>(binary, 23, 6100); },                 // version
        [&] { return nested(100); },
        [&] { return std::string("FBXHeaderExtension: {\n FBXVersion: 6100\n}\n"); },
        [&] { return std::string("Objects: {\n"); },
        [&] { return std::string("Vertices: *3 {\n a: 1,\"x\",3\n}\n"); },
        [&] {
            // Turns the vertex index 1 into 9. The text still parses, so the refusal has to come
            // from checking the index and not from the syntax.
            std::string bad = mesh;
            bad.replace(find(bad, "a: 0,1,-3"), 9, "a: 0,9,-3");
            return bad;
        },
        [&] {
            std::string bad = nurbs;
            // The surface now claims 9 x 9 = 81 control points where it claimed 3 x 3 = 9, again
            // in text that parses.
            bad.replace(find(bad, "Dimensions: 3,3"), 15, "Dimensions: 9,9");
            return bad;
        },
    };
    pluginfbx::ReaderWriterFBX reader;
    for (size_t i = 0; i < std::size(damages); ++i) {
        SCOPED_TRACE(i);
        std::istringstream stream(damages[i]());
        // The plugin has to turn every failure into an error status; an exception that escaped
        // would fail the test.
        auto result = reader.readNode(stream, nullptr);
        EXPECT_EQ(result.status(), osgDB::ReaderWriter::ReadResult::ERROR_IN_READING_FILE);
        EXPECT_FALSE(result.getNode());
    }
    std::istringstream old(damages[7]());
    EXPECT_THAT(reader.readNode(old, nullptr).message(), HasSubstr("FBX version 6100 is not supported"));
    EXPECT_NO_THROW(fbxfile::readFile(nested(60)));

    // A record whose name runs past its end, claiming more properties than memory holds.
    const std::string pastEnd = patched<uint64_t>(
        patched<uint64_t>(patched<uint64_t>(binary, 27, 27 + 26), 35, uint64_t{1} << 40), 43, uint64_t{1} << 41);
    // The end offset is 27 + 26 = 53 while the name starts at 52, after the 25-byte record header,
    // leaving one byte for a name of 18. The reader has to refuse this before it reserves room for
    // 2^40 properties.
    EXPECT_THAT([&] { fbxfile::readFile(pastEnd); },
                testing::ThrowsMessage<fbxfile::FormatError>(HasSubstr("bad property list")));
}

/// A compressed array of narrow values may claim about a thousand values for each byte of it, and each is kept in
/// eight: the arrays of a file together stay within a multiple of its size.
TEST(FbxFormat, RefusesArraysBeyondTheFilesBudget)
{
    // Writes a small valid file and swaps its array for one of `count` zeros, as building the
    // large array in the tree would take eight bytes a value.
    const auto withBoolArray = [](uint32_t count) {
        File file;
        file.version = 7500;
        file.top.add("Flags").properties.push_back(
            Property::ofIntegers(std::vector<int64_t>(200, 0), Property::Kind::BoolArray));
        std::string binary = fbxfile::writeBinary(file);
        // The array's header, then the zeros of `count` values in one deflate stream in its place.
        const size_t header = find(binary, std::string_view("\xc8\0\0\0\1\0\0\0", 8));
        uint32_t length = 0;
        // The old compressed size is the third header field, after the count and the encoding.
        std::memcpy(&length, binary.data() + header + 8, 4);
        std::string zeros(count, '\0');
        std::string packed(compressBound(count), '\0');
        // Holds the buffer's capacity going in and the size of the stream coming out, hence the
        // resize afterwards.
        uLongf packedSize = packed.size();
        EXPECT_EQ(compress2(reinterpret_cast<Bytef*>(packed.data()), &packedSize,
                            reinterpret_cast<const Bytef*>(zeros.data()), count, 9),
                  Z_OK);
        packed.resize(packedSize);
        std::string array;
        for (const uint32_t value : {count, uint32_t{1}, static_cast<uint32_t>(packed.size())})
            array.append(reinterpret_cast<const char*>(&value), 4);
        // Replaces the old 12-byte header together with its stream, so the new length field
        // matches the bytes that follow.
        binary.replace(header, 12 + length, array + packed);
        // The record's end and the length of its properties move with the array.
        const uint64_t grown = array.size() + packed.size() - 12 - length;
        // Only two fields need moving: the end offset at 27 and the property list length at 43.
        // The property count at 35 stays at one, and a top-level record has no parent whose end
        // would shift too.
        uint64_t end = 0, properties = 0;
        std::memcpy(&end, binary.data() + 27, 8);
        std::memcpy(&properties, binary.data() + 43, 8);
        return patched<uint64_t>(patched<uint64_t>(binary, 27, end + grown), 43, properties + grown);
    };
    EXPECT_NO_THROW(fbxfile::readFile(withBoolArray(1'000'000)));
    // These values would take 800 MB once read, from a file of less than 200 kB.
    const std::string claim = withBoolArray(100'000'000);
    EXPECT_LT(claim.size(), 200'000u);
    EXPECT_THAT([&] { fbxfile::readFile(claim); },
                testing::ThrowsMessage<fbxfile::FormatError>(HasSubstr("more values than a file of its size may")));
}

/// Top-level records that hold an array each, of every kind, large enough together that they are inflated side by
/// side.
File largeArraysFile()
{
    File file;
    file.version = 7500;
    // Ten rounds over five kinds give each kind twice, with lengths from 40000 to 49000 that all
    // differ, so arrays swapped by the reader would be noticed.
    for (int kind = 0; kind < 10; ++kind) {
        const size_t count = 40000 + 1000 * static_cast<size_t>(kind);
        std::vector<double> reals(count);
        std::vector<int64_t> integers(count);
        for (size_t i = 0; i < count; ++i) {
            reals[i] = std::sin(0.37 * static_cast<double>(i + count)) * 100;
            // Keeps values within their kind: 0 or 1 for the bool arrays of rounds 4 and 9, and
            // below 100000 for the rest, which fits 32 bits.
            integers[i] = std::abs(static_cast<int64_t>(reals[i] * 1000)) % (kind % 5 == 4 ? 2 : 100000);
        }
        using Kind = Property::Kind;
        const Kind kinds[] = {Kind::DoubleArray, Kind::FloatArray, Kind::Int64Array, Kind::Int32Array, Kind::BoolArray};
        const Kind arrayKind = kinds[kind % 5];
        const bool real = arrayKind == Kind::DoubleArray || arrayKind == Kind::FloatArray;
        file.top.add("Array" + std::to_string(kind))
            .properties.push_back(real ? Property::ofReals(reals, arrayKind) : Property::ofIntegers(integers, arrayKind));
    }
    return file;
}

TEST(FbxFormat, ReadsLargeArraysAsWrittenAndTellsTheFirstFault)
{
    const File file = largeArraysFile();
    const std::string binary = fbxfile::writeBinary(file);
    const File read = fbxfile::readFile(binary);
    const std::vector<Element>& arrays = read.top.children;
    ASSERT_EQ(arrays.size(), 10u);
    for (size_t i = 0; i < arrays.size(); ++i) {
        SCOPED_TRACE(i);
        const Property& written = file.top.children[i].properties[0];
        const Property& found = arrays[i].properties.at(0);
        EXPECT_EQ(found.kind, written.kind);
        // A float array is stored in four bytes a value, so the doubles come back rounded to
        // float: 0.1 would return as about 0.10000000149.
        if (written.kind == Property::Kind::FloatArray) {
            const std::vector<double> values = written.toReals();
            ASSERT_EQ(found.reals.size(), values.size());
            for (size_t k = 0; k < values.size(); ++k)
                ASSERT_EQ(found.reals[k], static_cast<double>(static_cast<float>(values[k]))) << k;
        } else {
            EXPECT_EQ(found.reals, written.reals);
            EXPECT_EQ(found.integers, written.integers);
        }
    }

    // A damaged stream in the last array, and in the first one of a file that is cut short after it as well.
    const auto damagedAt = [&](std::string bytes, const std::string& name) {
        // Skips the type code and the 12-byte array header, 13 bytes in all, then goes 200 bytes
        // into the stream. The exclusive or with a nonzero value is sure to change the byte.
        bytes[find(bytes, name) + name.size() + 13 + 200] ^= 0x5a;
        return bytes;
    };
    const std::string last = damagedAt(binary, "Array9");
    EXPECT_THAT([&] { fbxfile::readFile(last); },
                testing::ThrowsMessage<fbxfile::FormatError>(HasSubstr("compressed FBX array is damaged")));
    // This file has two faults, and the one that comes first in the file must be told, even if the
    // cut is noticed before the arrays are inflated. The check after it shows that the cut alone
    // gives another message.
    const std::string cut = damagedAt(binary, "Array0").substr(0, binary.size() / 2);
    EXPECT_THAT([&] { fbxfile::readFile(cut); },
                testing::ThrowsMessage<fbxfile::FormatError>(HasSubstr("compressed FBX array is damaged")));
    EXPECT_THAT([&] { fbxfile::readFile(binary.substr(0, binary.size() / 2)); },
                testing::ThrowsMessage<fbxfile::FormatError>(testing::Not(HasSubstr("damaged"))));
}

// The scene must still load: a walk along the connections has to end despite the loops, and a
// cluster without a bone must not spoil the rest.
TEST(FbxFormat, SurvivesCyclesAndClustersWithoutBones)
{
    std::string text = test::readFile(test::sourceDir() / "tests/plugins/fbx/fixtures/layered.fbx");
    // The quad below itself and the mask inside itself; a skin with a cluster that moves nothing.
    const std::string extra = "\tC: \"OO\",100,100\n\tC: \"OO\",0,100\n\tC: \"OP\",404,404, \"mask\"\n"
                              "\tC: \"OP\",403,404, \"mask\"\n\tC: \"OO\",900,200\n\tC: \"OO\",901,900\n}\n";
    // The last brace closes the block that ends the file, so the new connections go in before it,
    // and `extra` brings the brace back.
    text.replace(text.rfind('}'), 1, extra);
    text.replace(find(text, "\tAnimationStack: 600"), 0,
                 "\tDeformer: 900, \"Deformer::Skin\", \"Skin\" {\n\t}\n"
                 "\tDeformer: 901, \"SubDeformer::Loose\", \"Cluster\" {\n\t\tIndexes: *1 {\n\t\t\ta: 0\n\t\t}\n"
                 "\t\tWeights: *1 {\n\t\t\ta: 1\n\t\t}\n\t}\n");
    pluginfbx::ReaderWriterFBX reader;
    std::istringstream stream(text);
    auto result = reader.readNode(stream, nullptr);
    ASSERT_TRUE(result.validNode()) << result.message();
}

} // namespace

namespace {

// Cuts from each video record's start through the first closing line after it; the 3 covers that
// line's tab, brace and newline. Each pass removes the match it found, so the search comes to an
// end.
std::string withoutEmbeddedImages(std::string text)
{
    for (size_t at; (at = text.find("\tVideo: ")) != std::string::npos;)
        text.erase(at, text.find("\t}\n", at) + 3 - at);
    return text;
}

/// Damage anywhere in a file gives a result, never a crash; the sanitizer builds check the memory it touches. The
/// images are left out, as their damage is the image reader's to handle.
/// The end offsets of a binary file's top-level records, in order.
std::vector<size_t> topLevelEnds(const std::string& binary, bool wide)
{
    std::vector<size_t> ends;
    for (size_t at = 27; at + 8 <= binary.size();) {
        // Starts at zero because the narrow form fills only the low four bytes on a little-endian
        // host.
        uint64_t end = 0;
        std::memcpy(&end, binary.data() + at, wide ? 8 : 4);
        if (end == 0)
            break;
        ends.push_back(end);
        // End offsets count from the start of the file, so each is also where the next record
        // begins. The zero end of the null record stops the walk.
        at = end;
    }
    return ends;
}

/// Only the null record that closes the top level tells a whole binary file from one cut after any of its records.
TEST(FbxFormat, RefusesBinaryFilesCutBetweenTopLevelRecords)
{
    pluginfbx::ReaderWriterFBX reader;
    const auto read = [&](const std::string& bytes) {
        std::istringstream stream(bytes);
        return reader.readNode(stream, nullptr);
    };
    for (const int version : {7400, 7500}) {
        SCOPED_TRACE(version);
        File file = sampleFile();
        file.version = version;
        const std::string binary = fbxfile::writeBinary(file);
        // Three sizes of eight or four bytes and one byte for the name length: 3 * 8 + 1 = 25, or
        // 3 * 4 + 1 = 13.
        const size_t nullRecord = version >= 7500 ? 25 : 13;
        std::vector<size_t> cuts = topLevelEnds(binary, version >= 7500);
        ASSERT_EQ(cuts.size(), file.top.children.size());
        // Adds a cut right after the file header, one inside the first record's header, and one
        // that lacks the last byte of the null record. The list is evaluated before the insertion,
        // so back() is still the end of the last record.
        cuts.insert(cuts.end(), {27, 32, cuts.back() + nullRecord - 1});
        for (const size_t cut : cuts) {
            const auto result = read(binary.substr(0, cut));
            EXPECT_EQ(result.status(), osgDB::ReaderWriter::ReadResult::ERROR_IN_READING_FILE) << cut;
            EXPECT_THAT(result.message(), HasSubstr("null record")) << cut;
        }
        // Three cuts were appended, so the fourth from the end is the last record's end: index 2
        // of 6 here. With the whole null record behind it, the file must load.
        EXPECT_TRUE(read(binary.substr(0, cuts[cuts.size() - 4] + nullRecord)).validNode())
            << "the footer is not needed";
    }
}

TEST(FbxFormat, SurvivesBytesDamagedAnywhere)
{
    const std::string files[] = {
        test::readFile("/usr/share/assimp/models/FBX/huesitos.fbx"),
        withoutEmbeddedImages(test::readFile(test::sourceDir() / "tests/plugins/fbx/fixtures/layered.fbx")),
    };
    pluginfbx::ReaderWriterFBX reader;
    // The fixed seed repeats the same damage on each run, so a failure can be reproduced.
    std::mt19937 random(12);
    int loaded = 0;
    for (const std::string& original : files) {
        for (int attempt = 0; attempt < 150; ++attempt) {
            std::string damaged = original;
            std::uniform_int_distribution<size_t> at(0, damaged.size() - 1);
            // Changes one to four bytes by turns; attempt 6, for example, changes 1 + 6 % 4 = 3.
            for (int change = 0; change < 1 + attempt % 4; ++change)
                damaged[at(random)] = static_cast<char>(random());
            std::istringstream stream(damaged);
            // Either outcome is accepted for a single file, and the count only adds up those that
            // loaded.
            loaded += reader.readNode(stream, nullptr).validNode();
        }
    }
    // Guards against a reader that refuses everything, which would otherwise pass the loop above.
    EXPECT_GT(loaded, 0) << "small damage often leaves a readable file";
}

} // namespace
