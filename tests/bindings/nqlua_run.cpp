// nqlua_run FILE [ARG...]: runs a script in a VM prepared as a package's scripts' are, memory budget included, with
// the script's folder as the package. It exits with the status that a script gives os.exit(), from a lane too: the
// scripts are stopped, and the runner ends in order.

#include "lua/VM.h"
#include "packages/DirArchive.h"
#include "runtime/LuaContext.h"

#include <atomic>
#include <filesystem>
#include <fstream>
#include <iostream>

namespace {

constexpr int noStatus = -1;
std::atomic<int> scriptsStatus = noStatus;

} // namespace

int main(int argc, char** argv)
try {
    nqlua::setExitHandler([](int status) {
        int none = noStatus;
        scriptsStatus.compare_exchange_strong(none, status); // The first one asked holds.
        nqlua::stopAllScripts();
    });
    if (argc < 2)
        throw std::runtime_error("Usage: nqlua_run FILE [ARG...]");
    const std::string path = argv[1];
    std::ifstream source(path, std::ios::binary);
    if (!source)
        throw std::runtime_error("Cannot open " + path);

    const nqi::ArchivePtr package = new nqi::DirArchive(std::filesystem::absolute(path).parent_path());
    const nqi::NQILuaContext context(package, nullptr, -1, nullptr, nqi::BasicLuaContext::PACKAGE_SCRIPT);
    const auto vm = nqi::makeScriptVM(context, nqi::makeScriptBudget());

    lua_State* L = vm->state();
    lua_newtable(L);
    for (int i = 1; i < argc; ++i) {
        lua_pushstring(L, argv[i]);
        lua_rawseti(L, -2, i - 1);
    }
    lua_setglobal(L, "arg");

    try {
        vm->runChunk(source, "@" + path);
    } catch (const std::exception&) {
        if (scriptsStatus == noStatus)
            throw;
    }
    return scriptsStatus == noStatus ? 0 : scriptsStatus.load();
} catch (const std::exception& error) {
    // Control characters of the message are written as the log writes them, not to the terminal.
    for (const char* at = error.what(); *at; ++at) {
        const auto c = static_cast<unsigned char>(*at);
        if ((c < 0x20 && c != '\n' && c != '\t') || c == 0x7f)
            std::cerr << "\\x" << "0123456789abcdef"[c >> 4] << "0123456789abcdef"[c & 0xf];
        else
            std::cerr << *at;
    }
    std::cerr << '\n';
    return 1;
}
