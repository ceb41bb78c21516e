/*
 * Checks how bound C++ classes and functions behave in Lua scripts: conversions, error messages,
 * published names, casts, equality and the lifetime of objects. Most tests hand script text to
 * evaluate, which gives the values back as one comma-separated string, or to errorOf, which gives
 * the message of the error raised. Globals that run sets remain for the later calls of the same
 * test. Objects are counted in toy::Root::living, which shows when Lua has let go of them.
 */
#include "Toys.h"

using namespace testing;

using Binding = toy::Test;
using Cases = std::initializer_list<std::pair<const char*, const char*>>;

TEST_F(Binding, ConvertsArgumentsAndResults)
{
    // Fractions are cut towards zero, so -2.9 gives -2. For int, 2^31 and 0/0 both come out as
    // -2147483648, while unsigned wraps modulo 2^32: -1 gives 4294967295 and 2^32 gives 0. An
    // empty optional returns no value at all, not a nil, hence the count of 0. Strings keep zero
    // bytes, so 'a\0b' has length 3.
    const Cases cases = {
        {"toy.int(-2.9), toy.int(2^31), toy.int(0/0), toy.int(toy.Node.FAST)", "-2,-2147483648,-2147483648,4"},
        {"toy.unsigned(-1), toy.unsigned(2^32), toy.unsigned(2.9), toy.unsigned(1e300)", "4294967295,0,2,0"},
        {"toy.bool(false), toy.bool(toy.Node.SLOW), toy.bool(cast(0, toy.Node.Mode))", "false,true,false"},
        {"toy.float(0.1), #toy.string('a\\0b')", "0.10000000149012,3"},
        {"toy.mode(-12345), toy.mode(toy.Node.FAST), toy.turn(toy.Turn.RIGHT)", "-12345,4,1"},
        {"select('#', toy.maybe(false)), toy.maybe(true)", "0,1"},
        {"#toy.rows(), unpack(toy.rows()[2])", "2,2,b"},
        {"toy.Node():take(nil), toy.Node():take(toy.Camera()), toy.Node():take(1, 2)", "false,true,1"},
        {"bit_or(), bit_or(-1), bit_or(2.5, toy.Node.FAST, toy.Node.SLOW)", "0,4294967295,7"},
    };
    for (const auto& [expressions, values] : cases)
        EXPECT_EQ(evaluate(expressions), values) << expressions;
}

TEST_F(Binding, RefusesArgumentsOfOtherTypes)
{
    // Lua's own coercion between numbers and strings does not apply: '1' is no int and 1 is no
    // string. A Mode takes plain numbers if they are whole and fit an int, so 1.5 and 2^31 are
    // refused, while a Turn takes only its own constants. Userdata from elsewhere, such as
    // io.stdout and a newproxy, must be recognised as foreign and refused as well.
    for (const char* call : {"toy.bool(1)", "toy.bool(nil)", "toy.int('1')", "toy.int(true)", "toy.int(toy.Turn.LEFT)",
                             "toy.float(toy.Node.FAST)", "toy.string(1)", "toy.mode(1.5)", "toy.mode(2^31)",
                             "toy.mode(toy.Turn.LEFT)", "toy.turn(0)", "toy.keep(nil)", "toy.Point():swap(nil)",
                             "toy.Node():take(toy.Node():asRoot())", "toy.Node():take(io.stdout)",
                             "toy.Node():take(newproxy())", "toy.Node():take(toy.Node)", "toy.Node():noMatch(nil)"})
        EXPECT_THAT(errorOf(call), StartsWith("error: Invalid arguments: got ")) << call;
}

TEST_F(Binding, ReportsMistakesInItsExactWords)
{
    // The messages are compared whole, so the order of the overloads and the names of the
    // parameters count too. A method that toy.Camera inherits is reported under toy.Root. The
    // index of child is checked at both ends: with a size of 2, both 2 and -1 are refused.
    const Cases cases = {
        {"toy.Node():take({}, print)", "error: Invalid arguments: got toy.Node:take(luatable__, luafunction__)\n"
                                       "  Possible overloads:\n"
                                       "     1. toy.Node:take(toy.Node node) -> bool\n"
                                       "     2. toy.Node:take(toy.Point point, toy.Node.Mode mode) -> toy.Point, bool\n"
                                       "     3. toy.Node:take(double x, double y) -> void\n"},
        {"toy.Node(1, nil)", "error: Invalid arguments: got toy.Node(luanumber__, luanil__)\n"
                             "  Possible overloads:\n"
                             "     1. toy.Node() -> void\n"},
        {"toy.Point(1, 2)", "Too many arguments to `toy.Point'"},
        {"toy.Camera():getName(1)", "Too many arguments to `toy.Root:getName'"},
        {"toy.Node().kind()", "Cannot call non-static member function without `self' argument"},
        {"toy.Node().kind(toy.Point())", "invalid self: expected toy.Node, got toy.Point"},
        {"toy.Node().kind(nil)", "invalid self: expected toy.Node, got luanil__"},
        {"toy.Node():child(2)", "error: precondition failed: i is 2, not below self:size(), which is 2"},
        {"toy.Node():child(-1)", "error: precondition failed: i is -1, not below self:size(), which is 2"},
        {"toy.Node():byReference(nil)", "error: precondition failed: other is nil, where an object is needed"},
        {"toy.Node():notNil(nil)", "error: precondition failed: other is nil, where an object is needed"},
        {"toy.throwNumber()", "unexpected error"},
        {"toy.Node.Mode()", "'Mode' is not callable"},
        {"toy.Point()()", "No call method!"},
        {"local _ = 2 * toy.Point()", "No operator `*' for types luanumber__ and toy.Point"},
        {"local _ = toy.Point() / toy.Point()", "no quotient"},
        {"cast(1)", "`cast' requires two arguments: an object and a type"},
        {"cast(1, toy)", "second argument to `cast' must be a type"},
        {"bit_or(toy.Turn.LEFT)", "bad argument to bit_or"},
    };
    for (const auto& [statements, message] : cases)
        EXPECT_EQ(errorOf(statements), message) << statements;
}

TEST_F(Binding, PublishesNamesWhereScriptsLookForThem)
{
    // The constant FAST is found in toy.Node but not in toy.Node.Mode, and a method of instances,
    // such as take, is no field of its class.
    EXPECT_EQ(evaluate("toy, toy.Node, toy.Node.Mode.FAST, toy.LEFT, toy.Node.take, toy[1], hidden"),
              "Namespace toy,Type toy.Node,nil,nil,nil,nil,nil");
    // The constants of Size, unlike those of Mode, are found both in the enumeration and in the
    // class around it.
    EXPECT_EQ(evaluate("toy.Node.Size.LARGE == toy.Node.LARGE, toy.Node.Size.SMALL == toy.Node.SMALL, toy.Size"),
              "true,true,nil");
    // The type of the userdata decides which kind is called: the same sort of object answers
    // "node" as a toy.Node and "root" after asRoot. Instances of toy.Camera inherit the method,
    // but the class toy.Camera does not inherit the static function.
    EXPECT_EQ(evaluate("toy.Camera():kind(), toy.Node():asRoot():kind(), toy.Node.kind(), toy.Camera.kind"),
              "node,root,static,nil");
    // A type keeps its printable name even where scripts find no global for its namespace.
    EXPECT_THAT(evaluate("toy.platform()"), StartsWith("hidden.Platform: 0x"));
    EXPECT_THAT(evaluate("inspect(toy.Camera())"), HasSubstr("toy.Settings:setMask(std.string mask) -> void"));
    EXPECT_THAT(evaluate("inspect(toy.Node)"), AllOf(HasSubstr("toy.Node.kind()"), HasSubstr("FAST = 4")));
    EXPECT_THAT(evaluate("inspect(toy)"), HasSubstr("toy.rows() -> luatable__\n"));
}

TEST_F(Binding, ReachesVirtualAndOffsetBasesAndCastsBack)
{
    // The cast to toy.Settings gives a copy: its mask becomes 'copy', while the camera reached
    // again through root still has 'all'.
    run("camera = toy.Camera() camera:setName('eye') camera:setMask('all')"
        "root = camera:asRoot() settings = cast(camera, toy.Settings) settings:setMask('copy')");
    EXPECT_EQ(evaluate("root:getName(), cast(root, toy.Camera):getMask(), settings:getMask()"), "eye,all,copy");
    // A failed cast gives nil and raises nothing. Among these are a node that is no camera, the
    // copied settings, which have no camera around them, and 2.5, which is not whole and so no
    // Mode.
    EXPECT_EQ(evaluate("cast(toy.Node():asRoot(), toy.Camera), cast(settings, toy.Camera), cast(nil, toy.Node), "
                       "cast(toy.viewpoint(), toy.Camera), cast(camera, toy.Viewpoint), cast(2.5, toy.Node.Mode)"),
              "nil,nil,nil,nil,nil,nil");
    // The same camera does give a toy.Viewpoint from root, though not from its toy.Camera userdata
    // above: what a cast can reach depends on the type it starts from.
    EXPECT_THAT(evaluate("cast(root, toy.Viewpoint)"), StartsWith("toy.Viewpoint: "));
}

TEST_F(Binding, ComparesOnlyUserdataOfOneTypeByThatTypesRule)
{
    run("node = toy.Node() camera = toy.Camera() point = toy.Point()");
    // Both sides must have the same type, even for one object: node and node:asRoot() differ.
    // Within a type, objects such as nodes are equal if they are the same object, and slots and
    // enum constants if their values are. Two new points differ, and a point equals only itself.
    // FAST == 4 is false because Lua compares no userdata with a number.
    const Cases cases = {
        {"node:asRoot() == node:asRoot()", "true"},
        {"toy.platform() == toy.platform()", "true"},
        {"cast(camera:asRoot(), toy.Camera) == camera", "true"},
        {"cast(4, toy.Node.Mode) == toy.Node.FAST", "true"},
        {"point == point, toy.Slot(2) == toy.Slot(2)", "true,true"},
        {"node == node:asRoot(), node:asRoot() == node", "false,false"},
        {"cast(camera:asRoot(), toy.Node) == camera, camera:asRoot() == camera", "false,false"},
        {"cast(camera, toy.Settings) == camera", "false"},
        {"node == toy.Node(), node:asRoot() == camera:asRoot(), node == camera", "false,false,false"},
        {"toy.Point() == toy.Point(), toy.Slot(1) == toy.Slot(2)", "false,false"},
        {"toy.Node.FAST == 4, toy.Node.SLOW == toy.Turn.RIGHT", "false,false"},
    };
    for (const auto& [expressions, values] : cases)
        EXPECT_EQ(evaluate(expressions), values) << expressions;
}

TEST_F(Binding, ChangesSelfInPlaceAndCopiesOtherValues)
{
    run("a, b = toy.Point(1), toy.Point(2) a:swap(b)");
    // Only a changes: it takes the 2 of b, while b was passed as a copy and keeps its own 2.
    EXPECT_EQ(evaluate("a:x(), b:x(), (a * 4):x()"), "2,2,8");
}

TEST_F(Binding, HoldsOneReferenceUntilTheLastUserdataGoes)
{
    // Three userdata of two types now stand for one node, which still counts a single reference.
    run("node = toy.Node() root = node:asRoot() again = cast(root, toy.Node)");
    EXPECT_EQ(evaluate("node:references()"), "1");
    run("node, again = nil collectgarbage()");
    // The node outlives two of its userdata, since root still holds it.
    EXPECT_EQ(toy::Root::living, 1);
    run("mark_weak(root) unmark_weak(root) root = nil collectgarbage()");
    EXPECT_EQ(toy::Root::living, 0);
}

TEST_F(Binding, AWeakMarkKeepsTheReference)
{
    auto* node = new toy::Node;
    vm->setGlobal("node", node);
    run("mark_weak(node) node = nil collectgarbage()");
    // The pointer is used again below, so the test must stop here if the node has been deleted.
    ASSERT_EQ(toy::Root::living, 1);
    vm->setGlobal("node", node);
    run("mark_weak(node, false)");
}

TEST_F(Binding, AnObjectThatAFinaliserRevivesIsDead)
{
    // The guard is made before the node because Lua finalises userdata in reverse order of
    // creation. The node is thus already finalised when the guard's finaliser stores it in
    // revived, and its userdata must refuse every use from then on.
    run(R"(do
             local guard = newproxy(true)
             local node = toy.Node()
             getmetatable(guard).__gc = function() revived = node end
           end
           collectgarbage())");
    EXPECT_EQ(errorOf("revived:getName()"), "error: this toy.Node no longer exists");
}
