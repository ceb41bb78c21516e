/*
 * Declares a small set of toy classes, enums and functions to the binding framework and gives
 * tests a fixture that uses them from Lua. The constructor gathers the declarations in one
 * LibraryIndex and adds it to the VM. Lua source then goes through run, evaluate wraps expressions
 * in a function and returns their values as text, and errorOf builds on evaluate to return an
 * error's message. The callback in kept is shared by the declared functions and the fixture, which
 * clears it at the end.
 */
#include "Toys.h"

#include "lua/StdNamespace.h"

#include <sstream>

namespace toy {
namespace {

using namespace nqlua;

using Viewpoint = Alias<Camera, struct ViewpointTag>;

// The cast is right only for a pointer that was a Root pointer before it became void; one to a
// derived object has to be converted to Root first.
const Root& root(const void* identity)
{
    return *static_cast<const Root*>(identity);
}

// Two slots made separately from the same index count as equal; their addresses play no part.
bool sameSlot(const Slot& a, const Slot& b)
{
    return a.index == b.index;
}

void declareClasses(LibraryIndex& index)
{
    // clang-format off
    Class<Root>(index, "toy.Root")
        .method("references", [](const Root& self) { return self.references.load(); })
        .method("kind", [](const Root&) { return "root"; })
        .method("setName", [](Root& self, const std::string& name) { self.name = name; }, "name")
        .method("getName", [](const Root& self) -> const std::string& { return self.name; });

    Class<Settings>(index, "toy.Settings")
        .constructor<>()
        .method("setMask", [](Settings& self, std::string mask) { self.mask = std::move(mask); }, "mask")
        .method("getMask", [](const Settings& self) { return self.mask; });

    // The results tell a test which declaration was called: kind gives "node" as a method and
    // "static" as a function, and the three forms of take return a boolean, a point with true, or
    // the number 1.
    Class<Node, Bases<Root>>(index, "toy.Node")
        .constructor<>()
        .method("kind", [](const Node&) { return "node"; })
        .function("kind", [] { return "static"; })
        .method("exists", [](const Node* self) { return self != nullptr; })
        .method("asRoot", [](Node& self) -> Root* { return &self; })
        .method("child", [](const Node& self, int i) { return self.children[i]; }, "i")
        .index(" i < self->size() ", [](const Node& self) { return self.children.size(); })
        .method("take", [](Node&, Node* node) { return node != nullptr; }, "node")
        .method("take", [](Node&, const Point& point, Mode) { return std::tuple(point, true); }, "point", "mode")
        .method("take", [](Node&, double, double) { return 1U; }, "x", "y")
        .listed<>()
        .method("byReference", [](Node&, Node&) {}, "other")
        .method("notNil", [](Node&, Node*) {}, notNil("other"))
        .method("noMatch", [](Node&, Node&) {}, nilIsNoMatch("other"));

    Class<Camera, Bases<Node, Settings>>(index, "toy.Camera").constructor<>();
    Class<Viewpoint, Bases<Root>>(index, "toy.Viewpoint");
    Class<Platform>(index, "hidden.Platform", Visibility::Hidden);

    Class<Point>(index, "toy.Point")
        .constructor<>()
        .factory([](double x) { return Point{x}; }, "x")
        .method("x", [](const Point& self) { return self.x; })
        .method("swap", [](Point& self, Point& other) { std::swap(self, other); }, "other")
        .operation(Operator::Multiply, [](const Point& self, double factor) { return Point{self.x * factor}; })
        .operation(Operator::Divide, [](const Point&, const Point&) { throw std::runtime_error("no quotient"); });

    Class<Slot>(index, "toy.Slot")
        .factory([](int i) { return Slot{i}; }, "index")
        .comparedBy<sameSlot>();

    Enum<Mode>(index, "toy.Node.Mode").value("SLOW", SLOW).value("FAST", FAST);
    Enum<Size>(index, "toy.Node.Size").value("SMALL", SMALL).value("LARGE", LARGE).alsoUnderOwnName();
    ScopedEnum<Turn>(index, "toy.Turn").value("LEFT", Turn::LEFT).value("RIGHT", Turn::RIGHT);
    // clang-format on
}

void declareFunctions(LibraryIndex& index)
{
    // clang-format off
    static Platform platform;
    // A generic lambda has no signature of its own, so each declaration below names the one that
    // it is to be bound with.
    const auto same = [](auto value) { return value; };

    // Besides plain values, these cover an empty optional, a list of pairs, a pointer to a static
    // object and a thrown int, which is no std::exception. The function keep has to be called
    // before fire, which calls whatever was kept last.
    Functions(index, "toy")
        .function<bool(bool)>("bool", same, "value")
        .function<int(int)>("int", same, "value")
        .function<unsigned(unsigned)>("unsigned", same, "value")
        .function<float(float)>("float", same, "value")
        .function<std::string(std::string)>("string", same, "value")
        .function<int(Mode)>("mode", same, "value")
        .function<int(Turn)>("turn", same, "value")
        .function("maybe", [](bool some) { return some ? std::optional(1) : std::nullopt; }, "some")
        .function("rows",
                  [] {
                      return std::vector<std::pair<int, std::string>>{{1, "a"}, {2, "b"}};
                  })
        .function("platform", [] { return &platform; })
        .function("viewpoint", [] { return Viewpoint{new Camera}; })
        .function("throwNumber", [] { throw 1; })
        .function("keep", [](std::shared_ptr<Callback> function) { kept = std::move(function); }, "f")
        .function("fire", [] { return kept->call(); });
    // clang-format on
}

} // namespace

// Both unref and unrefNoDelete lower the count, but only unref deletes at zero: from 1, the first
// destroys the object and the second leaves it alive with a count of 0.
constexpr Counter rootCounter{
    .count = [](const void* identity) { return root(identity).references.load(); },
    .ref = [](const void* identity) { ++root(identity).references; },
    .unref =
        [](const void* identity) {
            if (--root(identity).references == 0)
                delete &root(identity);
        },
    .unrefNoDelete = [](const void* identity) { --root(identity).references; },
};

Test::Test()
{
    const auto index = std::make_shared<LibraryIndex>();
    index->include<declareClasses, declareFunctions>();
    registerStdNamespace(*index);
    vm->initLanes();
    vm->addLibrary(index);
}

Test::~Test()
{
    // Objects can be held by the VM or through the kept callback, so both are let go before the
    // living ones are counted. As kept is no member, it would otherwise last into the next test.
    vm.reset();
    kept.reset();
    EXPECT_EQ(Root::living, 0);
}

void Test::run(const std::string& source)
{
    std::istringstream stream(source);
    vm->runChunk(stream, "=test");
}

// Takes a comma-separated list and joins the values with commas: 1, nil, "a" gives "1,nil,a".
// Counting with select("#") keeps nils, even trailing ones, and the parentheses around select(i,
// ...) cut it to a single value. The expressions run only when answer is called.
std::string Test::evaluate(const std::string& expressions)
{
    run(R"(local function show(...)
             local texts = {}
             for i = 1, select("#", ...) do texts[i] = tostring((select(i, ...))) end
             return table.concat(texts, ",")
           end
           function answer() return show()" +
        expressions + ") end");
    return *Callback::fromGlobal(*vm, "answer")->callFor<std::string>();
}

std::string Test::errorOf(const std::string& statements)
{
    // The chunk name "=test" makes Lua's positions start with "test:". Statements that raise
    // nothing give an empty string, which fails the check below.
    const std::string message = evaluate("select(2, pcall(function() " + statements + " end))");
    EXPECT_THAT(message, testing::StartsWith("test:"));
    // Cuts the position off at the first space: "test:6: boom" becomes "boom". Without a space,
    // npos + 1 wraps to 0 and the whole message is returned.
    return message.substr(message.find(' ') + 1);
}

} // namespace toy
