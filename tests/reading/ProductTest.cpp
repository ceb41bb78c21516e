/*
 * Scene objects are turned into product bytes by writeProduct or lendProduct and rebuilt by
 * readProduct, and the tests compare what comes back, or the reason given for a refusal. Several
 * graphs start from one triangle that a callback changes. Bytes reach the reader as a string, as
 * an OwnedBytes buffer that a picture may take over, or as the body of a frame sent through a
 * socket pair. Bad input is made in two ways: from graphs that the writer accepts and the reader
 * must refuse, and from good products whose bytes are cut or changed.
 */
#include "foundation/ShaderSource.h"
#include "reading/Product.h"
#include "reading/Protocol.h"
#include "reading/Wire.h"

#include <osg/Geode>
#include <osg/Geometry>
#include <osg/Program>
#include <osg/Shape>
#include <osg/Texture2D>

#include <gmock/gmock.h>

#include <cstring>
#include <functional>
#include <optional>
#include <thread>

#include <sys/socket.h>
#include <unistd.h>

using namespace nqi::reading;
using namespace testing;

namespace {

// Writes the object whole, as the reference for the other ways of writing. The names collected in
// leftOut are dropped, so a test that needs them has to call writeProduct itself.
std::string product(const osg::Object& object)
{
    std::set<std::string> leftOut;
    return writeProduct(object, leftOut);
}

// Its three vertices are the 3 in the refusals expected below, such as "draws 3 vertices from 1 of
// the 3". A change here has to be carried into those texts.
osg::ref_ptr<osg::Geometry> triangle()
{
    osg::ref_ptr geometry = new osg::Geometry;
    osg::ref_ptr vertices = new osg::Vec3Array;
    for (const osg::Vec3 vertex : {osg::Vec3(0, 0, 0), osg::Vec3(1, 0, 0), osg::Vec3(0, 1, 0)})
        vertices->push_back(vertex);
    geometry->setVertexArray(vertices);
    return geometry;
}

/// A geode of one triangle, changed as the function says.
osg::ref_ptr<osg::Geode> geodeWith(const std::function<void(osg::Geometry&)>& change)
{
    // The change runs on a fresh triangle for each call, so cases cannot affect one another. It
    // sees the geometry before the geode holds it, and can add sets, arrays or state.
    osg::ref_ptr geometry = triangle();
    change(*geometry);
    osg::ref_ptr geode = new osg::Geode;
    geode->addDrawable(geometry);
    return geode;
}

/// The reading process is not trusted: whatever graph it describes, the runtime rebuilds only what keeps within the
/// arrays that the viewer draws from and the limits of pictures and shaders.
TEST(Product, RefusesGraphsThatBreakWhatTheViewerReliesOn)
{
    // Each change breaks one rule and leaves the rest in order, so that the reason found is the
    // one meant. The reasons are parts of the message with its numbers worked out: mode 0x4711 is
    // 18193, and 1 << 30 instances are 1073741824. DrawArrays from 1 over 3 vertices needs
    // vertices 1, 2 and 3, while the triangle ends at 2.
    const struct {
        const char* what;
        std::function<void(osg::Geometry&)> change;
        const char* reason;
    } cases[] = {
        {"draw past the vertices", [](osg::Geometry& g) { g.addPrimitiveSet(new osg::DrawArrays(GL_TRIANGLES, 1, 3)); },
         "draws 3 vertices from 1 of the 3"},
        {"draw from before them", [](osg::Geometry& g) { g.addPrimitiveSet(new osg::DrawArrays(GL_TRIANGLES, -1, 3)); },
         "draws 3 vertices from -1"},
        {"index past them",
         [](osg::Geometry& g) {
             // 4000000000 fits an unsigned 32-bit index but not a signed one. The message must
             // show it as written, so an index that turned negative on its way would fail the
             // case.
             osg::ref_ptr indices = new osg::DrawElementsUInt(GL_TRIANGLES);
             for (const GLuint index : {0u, 1u, 4000000000u})
                 indices->push_back(index);
             g.addPrimitiveSet(indices);
         },
         "draws vertex 4000000000 of the 3"},
        {"lengths past them",
         [](osg::Geometry& g) {
             // The two strips follow one another from vertex 0: lengths 2 and 2 take vertices 0 to
             // 3, four in all. Neither strip is too long alone, so the sum has to be checked.
             osg::ref_ptr lengths = new osg::DrawArrayLengths(GL_LINE_STRIP, 0);
             lengths->push_back(2);
             lengths->push_back(2);
             g.addPrimitiveSet(lengths);
         },
         "draws vertex 4 of the 3"},
        {"normals short of the vertices",
         [](osg::Geometry& g) { g.setNormalArray(new osg::Vec3Array(2), osg::Array::BIND_PER_VERTEX); },
         "normals has 2 items for its 3"},
        {"colours short of the sets",
         [](osg::Geometry& g) {
             // Both sets stay within the three vertices, so the one colour for two sets is what
             // breaks the bound. With this binding the count to match is that of the sets, 2, and
             // not that of the vertices.
             g.addPrimitiveSet(new osg::DrawArrays(GL_POINTS, 0, 1));
             g.addPrimitiveSet(new osg::DrawArrays(GL_POINTS, 1, 1));
             g.setColorArray(new osg::Vec4Array(1), osg::Array::BIND_PER_PRIMITIVE_SET);
         },
         "colours has 1 items for its 2"},
        {"coordinates short", [](osg::Geometry& g) { g.setTexCoordArray(1, new osg::Vec2Array(1), osg::Array::BIND_PER_VERTEX); },
         "texture coordinates has 1 items for its 3"},
        {"unknown mode", [](osg::Geometry& g) { g.addPrimitiveSet(new osg::DrawArrays(0x4711, 0, 3)); },
         "unknown mode 18193"},
        {"instances without end", [](osg::Geometry& g) { g.addPrimitiveSet(new osg::DrawArrays(GL_TRIANGLES, 0, 3, 1 << 30)); },
         "draws 1073741824 instances"},
        {"shader beyond the driver",
         [](osg::Geometry& g) {
             // One byte more than the limit, so the case fails if the bound is moved up by even
             // one. The program hangs on the geometry's state set, which shows that the state of a
             // drawable is checked as well as its arrays.
             osg::ref_ptr program = new osg::Program;
             program->addShader(new osg::Shader(osg::Shader::FRAGMENT, std::string(NQ::maxShaderBytes + 1, ' ')));
             g.getOrCreateStateSet()->setAttribute(program);
         },
         "more than the 1048576"},
    };
    for (const auto& [what, change, reason] : cases) {
        SCOPED_TRACE(what);
        // The product is written outside the expectation: a writer that threw here would fail the
        // test, so each refusal matched below comes from readProduct.
        const std::string bytes = product(*geodeWith(change));
        EXPECT_THAT([&] { readProduct(bytes, nullptr); }, ThrowsMessage<std::runtime_error>(HasSubstr(reason)));
    }
    // The counterpart of the cases: the same triangle drawn from 0 over 3 vertices uses just 0, 1
    // and 2 and must be accepted. Without it a reader that refused everything would come through
    // the loop unless its reasons were wrong.
    EXPECT_THAT(readProduct(product(*geodeWith([](osg::Geometry& g) {
                    g.addPrimitiveSet(new osg::DrawArrays(GL_TRIANGLES, 0, 3));
                })), nullptr),
                NotNull());
}

TEST(Product, HoldsNoCycleAndKeepsWhatIsShared)
{
    // Here it is the writer that must refuse, since the expectation wraps product. Following ring
    // to inner and back to ring would otherwise never end.
    osg::ref_ptr ring = new osg::Group;
    osg::ref_ptr inner = new osg::Group;
    ring->addChild(inner);
    inner->addChild(ring);
    EXPECT_THAT([&] { product(*ring); }, ThrowsMessage<std::runtime_error>(HasSubstr("holds a cycle")));
    // Opens the ring again. Two groups that hold counted references to each other would never be
    // freed, and inner is used below as the shared child, where it must have no way back to a
    // parent.
    inner->removeChildren(0, 1);

    osg::ref_ptr deep = new osg::Group;
    // Wraps the first group in maxDepth + 1 parents, which makes a chain of maxDepth + 2 groups,
    // past the limit whether or not the innermost is counted.
    for (int i = 0; i < ProductLimits::maxDepth + 1; ++i) {
        osg::ref_ptr outer = new osg::Group;
        // The new parent takes its reference before deep is pointed at it; in the other order the
        // chain so far would lose its last owner.
        outer->addChild(deep);
        deep = outer;
    }
    EXPECT_THAT([&] { product(*deep); }, ThrowsMessage<std::runtime_error>(HasSubstr("nests more than 256")));

    // A picture that two textures share, and a child under two parents, stay one object each.
    osg::ref_ptr picture = new osg::Image;
    // Four channels of two bytes make 8 bytes a pixel, so the 2 by 2 picture has 32 bytes. A
    // reader that took the channels for single bytes would end at 16.
    picture->allocateImage(2, 2, 1, GL_RGBA, GL_UNSIGNED_SHORT);
    const osg::ref_ptr root = new osg::Group;
    for (int i = 0; i < 2; ++i) {
        // The triangle becomes child 0 of the geode and inner child 1, which is why the last check
        // asks for getChild(1).
        osg::ref_ptr geode = geodeWith([](osg::Geometry&) {});
        geode->getOrCreateStateSet()->setTextureAttribute(0, new osg::Texture2D(picture));
        geode->addChild(inner);
        root->addChild(geode);
    }
    // The reference must stay alive to the end of the test, as group and the pointers compared
    // below are plain pointers into the graph it owns.
    const osg::ref_ptr read = readProduct(product(*root), nullptr);
    const osg::Group* group = dynamic_cast<osg::Group*>(read.get());
    ASSERT_THAT(group, NotNull());
    ASSERT_EQ(group->getNumChildren(), 2u);
    const auto pictureOf = [&](unsigned i) {
        return group->getChild(i)->getStateSet()->getTextureAttribute(0, osg::StateAttribute::TEXTURE)->asTexture()->getImage(0);
    };
    // Compares addresses, not contents: two equal copies of the picture would fail here, as would
    // two copies of the shared child in the last check.
    EXPECT_EQ(pictureOf(0), pictureOf(1));
    EXPECT_EQ(pictureOf(0)->getTotalSizeInBytes(), 2u * 2 * 4 * 2);
    EXPECT_EQ(group->getChild(0)->asGroup()->getChild(1), group->getChild(1)->asGroup()->getChild(1));
}

/// A product cut anywhere, or whose bytes a process gone wrong has changed, is refused and never read past its end.
TEST(Product, RefusesDamagedBytes)
{
    // Picture, overall normal, vertices and a primitive set together give the damage below several
    // kinds of content to fall on.
    osg::ref_ptr picture = new osg::Image;
    picture->allocateImage(3, 2, 1, GL_RGB, GL_UNSIGNED_BYTE);
    osg::ref_ptr geode = geodeWith([](osg::Geometry& g) {
        g.addPrimitiveSet(new osg::DrawArrays(GL_TRIANGLES, 0, 3));
        g.setNormalArray(new osg::Vec3Array(1), osg::Array::BIND_OVERALL);
    });
    geode->getOrCreateStateSet()->setTextureAttribute(0, new osg::Texture2D(picture));
    const std::string whole = product(*geode);
    ASSERT_THAT(readProduct(whole, nullptr), NotNull());
    // Tries each proper prefix, from no bytes at all to one byte short of the whole. As the full
    // product was accepted just above, the missing end is the reason for each refusal.
    for (std::size_t size = 0; size < whole.size(); ++size)
        EXPECT_THROW(readProduct(whole.substr(0, size), nullptr), std::runtime_error) << size;
    int refused = 0;
    for (std::size_t at = 0; at < whole.size(); ++at) {
        std::string changed = whole;
        // The exclusive or with 0xa5 flips four bits, so the byte always differs from what it was:
        // 0x00 becomes 0xa5 and 0x01 becomes 0xa4.
        changed[at] = static_cast<char>(changed[at] ^ 0xa5);
        try {
            // Being accepted is no failure here, since a changed pixel or coordinate can still
            // make a valid product. An exception of another type is not caught and fails the test.
            readProduct(changed, nullptr);
        } catch (const std::runtime_error&) {
            ++refused;
        }
    }
    // Asks for one refusal at least, not for a count, because the number depends on how many bytes
    // are free values such as pixels.
    EXPECT_GT(refused, 0);

    WireWriter forward; // A reference to an object that comes later, or never.
    // A tag of 1 followed by index 0. No object has been read at this point, so even the lowest
    // index refers to nothing.
    forward.number<std::uint8_t>(1);
    forward.number<std::uint64_t>(0);
    EXPECT_THAT([&] { readProduct(forward.bytes(), nullptr); }, ThrowsMessage<Malformed>(HasSubstr("not yet given")));
}

} // namespace

/// A product taken as its bytes gives its largest picture those bytes, its pixels moved to their start, and whatever
/// follows the pixels reads as it was; a picture that keeps them does so only where the whole product is taken.
TEST(Product, APictureKeepsTheBytesOfItsProduct)
{
    // Multiplies modulo 2^32 and keeps bits 13 to 20, so neighbouring bytes differ widely and a
    // shift by one byte shows. For i + seed = 1 the product 2654435761 shifted by 13 is 324027,
    // whose low byte is 187. The seed is the unit, so two pictures of one size have different
    // bytes.
    const auto picture = [](int side, unsigned seed) {
        osg::ref_ptr image = new osg::Image;
        image->allocateImage(side, side, 1, GL_RGB, GL_UNSIGNED_BYTE);
        for (unsigned int i = 0; i < image->getTotalSizeInBytes(); ++i)
            image->data()[i] = static_cast<unsigned char>((i + seed) * 2654435761u >> 13);
        return image;
    };
    // Copies the product into an array made with new[], the form of allocation that a picture in
    // the mode USE_NEW_DELETE releases. The string itself could not be handed over like that.
    const auto owned = [](const std::string& bytes) {
        OwnedBytes taken{std::make_unique<unsigned char[]>(bytes.size()), bytes.size()};
        std::memcpy(taken.data.get(), bytes.data(), bytes.size());
        return taken;
    };
    // Takes the length of the attribute list as the number of units, so textures have to fill the
    // units from 0 without a gap; an empty unit would give a null attribute.
    const auto textures = [](const osg::Node& node) {
        std::vector<const osg::Image*> images;
        const osg::StateSet* state = node.getStateSet();
        for (unsigned unit = 0; state && unit < state->getTextureAttributeList().size(); ++unit)
            images.push_back(state->getTextureAttribute(unit, osg::StateAttribute::TEXTURE)->asTexture()->getImage(0));
        return images;
    };
    // A picture of side 256 has 256 * 256 * 3 = 196608 bytes and one of side 4 has 48. One large
    // picture is nearly the whole product, so it keeps the buffer; two of them share it about
    // evenly, with the geometry on top, so each stays under half and none keeps it.
    const struct {
        const char* what;
        std::vector<int> sides; ///< Of the textures, unit by unit.
        int keeper;             ///< The unit whose picture keeps the bytes, or -1.
        bool drawsPast;         ///< The geometry after them breaks a bound.
    } cases[] = {
        {"one picture", {256}, 0, false},
        {"a small picture, then a large one", {4, 256}, 1, false},
        {"two pictures, neither half of the bytes", {256, 256}, -1, false},
        {"a picture, then a draw past the vertices", {256}, 0, true},
    };
    for (const auto& [what, sides, keeper, drawsPast] : cases) {
        SCOPED_TRACE(what);
        std::vector<osg::ref_ptr<osg::Image>> written;
        osg::ref_ptr geode = geodeWith([&](osg::Geometry& g) {
            g.addPrimitiveSet(new osg::DrawArrays(GL_TRIANGLES, drawsPast ? 1 : 0, 3));
            // The third normal gets a value of its own, because default zeros would hide a normal
            // read from the wrong place.
            g.setNormalArray(new osg::Vec3Array(3), osg::Array::BIND_PER_VERTEX);
            (*static_cast<osg::Vec3Array*>(g.getNormalArray()))[2] = osg::Vec3(0.25f, 0.5f, 0.75f);
        });
        for (std::size_t unit = 0; unit < sides.size(); ++unit) {
            written.push_back(picture(sides[unit], static_cast<unsigned>(unit)));
            geode->getOrCreateStateSet()->setTextureAttribute(static_cast<unsigned>(unit),
                                                              new osg::Texture2D(written.back()));
        }
        const std::string bytes = product(*geode);
        if (drawsPast) {
            // The picture comes before the geometry in the bytes, so the refusal arises when the
            // picture has already been met. There is no graph to compare afterwards, hence the
            // continue.
            EXPECT_THROW(readProduct(owned(bytes), nullptr), std::runtime_error);
            continue;
        }
        OwnedBytes taken = owned(bytes);
        // Noted before the move, after which taken no longer serves to find the buffer. The
        // address is compared with those of the pictures and never read through.
        const unsigned char* start = taken.data.get();
        const osg::ref_ptr read = readProduct(std::move(taken), nullptr);
        const auto* node = dynamic_cast<const osg::Geode*>(read.get());
        ASSERT_THAT(node, NotNull());
        const std::vector<const osg::Image*> images = textures(*node);
        ASSERT_EQ(images.size(), written.size());
        for (std::size_t unit = 0; unit < images.size(); ++unit) {
            // Must stop the test when the sizes differ, as the memcmp after it reads that many
            // bytes from both pictures.
            ASSERT_EQ(images[unit]->getTotalSizeInBytes(), written[unit]->getTotalSizeInBytes());
            EXPECT_EQ(std::memcmp(images[unit]->data(), written[unit]->data(), images[unit]->getTotalSizeInBytes()), 0)
                << unit;
            EXPECT_EQ(images[unit]->getAllocationMode(), osg::Image::USE_NEW_DELETE) << unit;
            // A keeper of -1 equals no unit, so for two large pictures both must lie elsewhere.
            // For sides 4 and 256 unit 0 must lie elsewhere and unit 1 at the start.
            EXPECT_EQ(images[unit]->data() == start, static_cast<int>(unit) == keeper) << unit;
        }
        const auto* geometry = node->getDrawable(0)->asGeometry();
        const auto& normals = static_cast<const osg::Vec3Array&>(*geometry->getNormalArray());
        ASSERT_EQ(normals.size(), 3u);
        EXPECT_EQ(normals[2], osg::Vec3(0.25f, 0.5f, 0.75f));
        EXPECT_EQ(static_cast<const osg::Vec3Array&>(*geometry->getVertexArray())[1], osg::Vec3(1, 0, 0));
    }
}

/// A product whose pictures and arrays are sent from where they lie arrives as the same bytes as one written whole,
/// however its large and small parts alternate, and rebuilds into the same pixels, vertices, indices and heights.
TEST(Product, ArrivesWholeWhenItsLargePartsAreSentFromWhereTheyLie)
{
    // That is 240000 bytes of vertices at 12 each, 160000 of coordinates at 8 and 80000 of lengths
    // at 4.
    constexpr unsigned vertices = 20000; // Each array of them is longer than a part that is copied.
    osg::ref_ptr picture = new osg::Image;
    picture->allocateImage(256, 256, 1, GL_RGB, GL_UNSIGNED_BYTE);
    for (unsigned int i = 0; i < picture->getTotalSizeInBytes(); ++i)
        picture->data()[i] = static_cast<unsigned char>(i * 2654435761u >> 13);
    osg::ref_ptr geode = geodeWith([&](osg::Geometry& g) {
        auto* points = static_cast<osg::Vec3Array*>(g.getVertexArray());
        auto* coordinates = new osg::Vec2Array;
        // Starts at the triangle's 3 points and adds up to 20000. The value of each point follows
        // from its index, so the last can be checked without keeping a copy.
        for (unsigned i = points->size(); i < vertices; ++i)
            points->push_back(osg::Vec3(float(i), 0.5f, -float(i)));
        for (unsigned i = 0; i < vertices; ++i)
            coordinates->push_back(osg::Vec2(float(i) / vertices, 1));
        g.setNormalArray(new osg::Vec3Array(1), osg::Array::BIND_OVERALL);
        g.setTexCoordArray(0, coordinates, osg::Array::BIND_PER_VERTEX);
        auto* shorts = new osg::DrawElementsUShort(GL_TRIANGLES);
        // The largest product, 59999 * 7 = 419993, stays far within an unsigned, and the remainder
        // is below 20000, so it fits the 16-bit index and names an existing vertex.
        for (unsigned i = 0; i < 3 * vertices; ++i)
            shorts->push_back(static_cast<GLushort>((i * 7) % vertices));
        g.addPrimitiveSet(shorts);
        auto* bytes = new osg::DrawElementsUByte(GL_POINTS);
        // Three bytes of indices between two long sets: a small part that has to keep its place
        // between large ones.
        for (const GLubyte index : {0, 1, 2})
            bytes->push_back(index);
        g.addPrimitiveSet(bytes);
        auto* lengths = new osg::DrawArrayLengths(GL_POINTS, 0);
        // 20000 lengths of 1 add up to the number of vertices exactly, the most that the bound on
        // lengths allows.
        for (unsigned i = 0; i < vertices; ++i)
            lengths->push_back(1);
        g.addPrimitiveSet(lengths);
    });
    geode->getOrCreateStateSet()->setTextureAttribute(0, new osg::Texture2D(picture));
    osg::ref_ptr field = new osg::HeightField;
    // 40000 heights of 4 bytes. Steps of 0.25 are exact in a float, so the check may compare for
    // equality: the last is 39999 * 0.25 = 9999.75.
    field->allocate(200, 200);
    for (unsigned int i = 0; i < 200 * 200; ++i)
        field->getFloatArray()->at(i) = float(i) * 0.25f;

    const struct {
        const char* what;
        osg::ref_ptr<osg::Object> object;
        std::function<void(const osg::Object&)> check;
    } cases[] = {
        {"a textured geode", geode,
         [&](const osg::Object& read) {
             const auto& node = dynamic_cast<const osg::Geode&>(read);
             const osg::Image* image =
                 node.getStateSet()->getTextureAttribute(0, osg::StateAttribute::TEXTURE)->asTexture()->getImage(0);
             ASSERT_EQ(image->getTotalSizeInBytes(), picture->getTotalSizeInBytes());
             EXPECT_EQ(std::memcmp(image->data(), picture->data(), image->getTotalSizeInBytes()), 0);
             const osg::Geometry& g = *node.getDrawable(0)->asGeometry();
             EXPECT_EQ(static_cast<const osg::Vec3Array&>(*g.getVertexArray())[vertices - 1],
                       osg::Vec3(float(vertices - 1), 0.5f, -float(vertices - 1)));
             EXPECT_EQ(static_cast<const osg::Vec2Array&>(*g.getTexCoordArray(0))[vertices / 2], osg::Vec2(0.5f, 1));
             ASSERT_EQ(g.getNumPrimitiveSets(), 3u);
             EXPECT_EQ(g.getPrimitiveSet(0)->getNumIndices(), 3 * vertices);
             // The last index is 59999 * 7 modulo 20000, which is 19993.
             EXPECT_EQ(g.getPrimitiveSet(0)->index(3 * vertices - 1), (3 * vertices - 1) * 7 % vertices);
             EXPECT_EQ(g.getPrimitiveSet(1)->index(2), 2u);
             EXPECT_EQ(g.getPrimitiveSet(2)->getNumPrimitives(), vertices);
         }},
        {"a height field", field,
         [&](const osg::Object& read) {
             const auto& heights = dynamic_cast<const osg::HeightField&>(read);
             ASSERT_EQ(heights.getNumColumns() * heights.getNumRows(), 200u * 200u);
             EXPECT_EQ(heights.getHeight(199, 199), float(200 * 200 - 1) * 0.25f);
         }},
    };
    for (const auto& [what, object, check] : cases) {
        SCOPED_TRACE(what);
        int ends[2];
        ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
        std::optional<Frame> received;
        // Receives on its own thread because a send into a socket blocks once the buffer is full;
        // with both ends on one thread a large product could wait for ever.
        std::thread receiver([&] { received = Channel(ends[1]).receive(); });
        std::set<std::string> leftOut;
        // The parts lent point into the object's own arrays, so the object must stay alive and
        // unchanged until the send is done. The case holds it through its ref_ptr.
        const WireWriter lent = lendProduct(*object, leftOut);
        // Shows that something really is lent; a product copied whole would match the bytes below
        // too and prove nothing about lending.
        EXPECT_FALSE(lent.lent().empty());
        EXPECT_TRUE(Channel(ends[0]).send(nqi::reading::Message::Product, lent));
        // Has to come before received is read, since the other thread writes it.
        receiver.join();
        ::close(ends[0]);
        ::close(ends[1]);
        ASSERT_TRUE(received.has_value());
        EXPECT_EQ(received->kind, nqi::reading::Message::Product);
        // Compares within EXPECT_TRUE so that a failure prints the short message and not hundreds
        // of thousands of bytes.
        EXPECT_TRUE(received->body == product(*object)) << "the bytes differ from those written whole";
        const osg::ref_ptr read = readProduct(received->body, nullptr);
        ASSERT_THAT(read, NotNull());
        check(*read);
    }
}
