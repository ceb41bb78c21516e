/*
 * Checks three parts of the viewer without opening its window: the package appended to an
 * executable, the mapping of toolkit keys and mouse buttons, and the globals given to Lua scripts.
 * The package tests build small files from a body, a count and a marker, then ask both whether a
 * package is there and what it holds. The Lua tests run each chunk in a fresh state and compare
 * its result or error as text.
 */
#include "nqi_viewer/ApplicationLua.h"
#include "nqi_viewer/GraphicsCanvas.h"
#include "nqi_viewer/InjectedPackage.h"
#include "support/Files.h"

#include <gmock/gmock.h>
#include <lua.hpp>

using namespace test;
using testing::Optional;

namespace {

/// An executable of those bytes followed by the trailer bytes.
std::filesystem::path executable(const TemporaryDirectory& folder, const std::string& body, const std::string& trailer)
{
    // Calls with the same folder share this one path, so a file must be checked before the next is
    // made.
    auto path = folder / "viewer";
    writeFile(path, body + trailer);
    return path;
}

// The count as four bytes, lowest first, whatever the host's byte order: 14 gives 0E 00 00 00. The
// braces build the string from a list of characters, so zero bytes are kept.
std::string count(std::uint32_t size)
{
    return {static_cast<char>(size & 0xFF), static_cast<char>(size >> 8 & 0xFF), static_cast<char>(size >> 16 & 0xFF),
            static_cast<char>(size >> 24)};
}

TEST(InjectedPackage, IsTheBytesBeforeItsCountAndMarker)
{
    const TemporaryDirectory folder;
    const std::string program(5000, 'x');
    // The length is given because the text holds a zero byte, which would otherwise end it: 8 + 1
    // + 5 = 14, the count written below.
    const std::string package("NQA:1.2\n\0bytes", 14);

    const auto carrying = executable(folder, program + package, count(14) + "INJ");
    EXPECT_TRUE(hasInjectedPackage(carrying));
    EXPECT_THAT(readInjectedPackage(carrying), Optional(package));

    // A count of zero is a package that is present but empty, which differs from no package at
    // all.
    const auto empty = executable(folder, program, count(0) + "INJ");
    EXPECT_TRUE(hasInjectedPackage(empty));
    EXPECT_THAT(readInjectedPackage(empty), Optional(std::string()));
}

TEST(InjectedPackage, IsAbsentWithoutItsMarkerOrWhenItsCountDoesNotFit)
{
    const TemporaryDirectory folder;
    const std::pair<const char*, std::string> cases[] = {
        {"no trailer", std::string(100, 'x')},
        {"marker in lower case", std::string(100, 'x') + count(10) + "inj"},
        {"another third byte", std::string(100, 'x') + count(10) + "INK"},
        {"shorter than a trailer", "NJ"},
    };
    for (const auto& [what, bytes] : cases) {
        SCOPED_TRACE(what);
        const auto path = executable(folder, bytes, "");
        EXPECT_FALSE(hasInjectedPackage(path));
        EXPECT_EQ(readInjectedPackage(path), std::nullopt);
    }

    // A count that the file cannot hold is refused before anything is allocated.
    for (const std::uint32_t size : {101u, 0x7FFFFFF8u, 0xFFFFFFFFu}) {
        // 101 is one more than the 100 bytes before the trailer, yet less than the whole file's
        // 107, so the trailer must not be counted as room. Adding the trailer's 7 to 0xFFFFFFFF in
        // 32 bits would wrap to 6.
        SCOPED_TRACE(size);
        const auto path = executable(folder, std::string(100, 'x'), count(size) + "INJ");
        // The marker alone decides this answer; only reading looks at the count.
        EXPECT_TRUE(hasInjectedPackage(path));
        EXPECT_EQ(readInjectedPackage(path), std::nullopt);
    }
    EXPECT_FALSE(hasInjectedPackage(folder / "absent"));
    EXPECT_EQ(readInjectedPackage(folder / "absent"), std::nullopt);
}

TEST(GraphicsCanvas, MapsToolkitKeysToTheSceneGraphsSymbols)
{
    using Canvas = nqi::wx::GraphicsCanvas;
    // Letters come out in lower case, both divide keys share one symbol, and a key without a
    // mapping, as the last, keeps its own code.
    const std::pair<int, int> keys[] = {
        {'A', 'a'},
        {'z', 'z'},
        {'!', '!'},
        {WXK_SPACE, 0x20},
        {WXK_ESCAPE, 0xFF1B},
        {WXK_F5, 0xFFC2},
        {WXK_F24, 0xFFD5},
        {WXK_HOME, 0xFF50},
        {WXK_DOWN, 0xFF54},
        {WXK_NUMPAD9, 0xFFB9},
        {WXK_NUMPAD_DIVIDE, 0xFFAF},
        {WXK_DIVIDE, 0xFFAF},
        {WXK_SHIFT, 0xFFE1},
        {WXK_WINDOWS_RIGHT, 0xFFEC},
        {WXK_SNAPSHOT, WXK_SNAPSHOT},
    };
    for (const auto& [code, symbol] : keys)
        EXPECT_EQ(Canvas::mapKey(code), symbol) << code;

    EXPECT_EQ(Canvas::mapMouseButton(wxMOUSE_BTN_LEFT), nqi::Window::Event::BUTTON_LEFT);
    EXPECT_EQ(Canvas::mapMouseButton(wxMOUSE_BTN_RIGHT), nqi::Window::Event::BUTTON_RIGHT);
    EXPECT_EQ(Canvas::mapMouseButton(wxMOUSE_BTN_MIDDLE), nqi::Window::Event::BUTTON_MIDDLE);
    EXPECT_EQ(Canvas::mapMouseButton(wxMOUSE_BTN_NONE), nqi::Window::Event::BUTTON_LEFT);
}

/// Runs the chunk in a state with the application's globals, and gives its result or error as text.
std::string run(const std::string& chunk)
{
    const std::unique_ptr<lua_State, decltype(&lua_close)> state(luaL_newstate(), &lua_close);
    luaL_openlibs(state.get());
    setApplicationGlobals(state.get(), 42);
    if (luaL_dostring(state.get(), chunk.c_str()) != 0)
        return std::string("error: ") + lua_tostring(state.get(), -1);
    std::size_t length = 0;
    // Taking the length keeps results with zero bytes whole. A value that is neither string nor
    // number gives null, reported as "nil".
    const char* result = lua_tolstring(state.get(), -1, &length);
    return result ? std::string(result, length) : "nil";
}

TEST(ApplicationLua, DecodesBase64WithEveryByte)
{
    // Backslashes are doubled so that Lua, not C++, reads the escapes; a real zero byte would cut
    // the chunk short. The number 12 is read as the text "12": the digits stand for 53 and 54, and
    // 53 * 4 + 54 / 16 = 215, or D7.
    const std::pair<const char*, std::string> cases[] = {
        {"return decode_base64('aGVs\\nbG8g d29y bGQ=')", "hello world"},
        {"return decode_base64('aGVs=bG8=')", "hello"},
        {"return decode_base64('AGJj')", std::string("\0bc", 3)},
        {"return decode_base64('')", ""},
        {"return decode_base64('aGVs\\0bG8g')", "hel"},
        {"return decode_base64('\\0aGVs')", ""},
        {"return decode_base64(12)", std::string(1, '\xd7')},
        {"return tostring(NQ_CRAFTORY_ON_WINDOWS) .. ' ' .. mainFrameId", "true 42"},
    };
    for (const auto& [chunk, expected] : cases)
        EXPECT_EQ(run(chunk), expected) << chunk;
    EXPECT_THAT(run("return decode_base64('a*b')"), testing::HasSubstr("not legal in a base64"));
    // Lua's escape is decimal: byte 200, which is negative where char is signed.
    EXPECT_THAT(run("return select(2, pcall(decode_base64, '\\200'))"), testing::HasSubstr("not legal"));
    EXPECT_THAT(run("return decode_base64({})"), testing::HasSubstr("bad argument #1"));
}

} // namespace
