// nqlua_run FILE [ARG...]: runs a script in a VM prepared as a package's scripts' are, memory budget included, with
// the script's folder as the package.

#include "lua/VM.h"
#include "packages/DirArchive.h"
#include "runtime/LuaContext.h"

#include <filesystem>
#include <fstream>
#include <iostream>

int main(int argc, char** argv)
try {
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

    vm->runChunk(source, "@" + path);
    return 0;
} catch (const std::exception& error) {
    std::cerr << error.what() << '\n';
    return 1;
}
