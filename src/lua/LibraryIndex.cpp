/*
 * Records types and free functions in flat lists and, by their dotted names, in a tree of
 * namespaces. Each declaring function fills a unit index of its own once, and merge then registers
 * the unit's entries again in every index that includes it. Indexes thus have separate trees but
 * point to the same types and functions.
 */
#include "lua/LibraryIndex.h"

#include "lua/Namespace.h"

#include <algorithm>

namespace nqlua {
namespace {

// Splits at the last dot and recurses for the rest: "a.b.c" first finds or makes "a", then "b" in
// it, then "c". Nodes that exist are reused, so a type and its enclosing name may be registered in
// either order.
Namespace& findOrCreate(Namespace& root, std::string_view dottedName)
{
    const std::size_t dot = dottedName.rfind('.');
    const bool isTopLevel = dot == std::string_view::npos;
    Namespace& parent = isTopLevel ? root : findOrCreate(root, dottedName.substr(0, dot));
    const std::string name(isTopLevel ? dottedName : dottedName.substr(dot + 1));
    std::shared_ptr<Namespace>& node = parent.children[name];
    if (!node)
        node = std::make_shared<Namespace>(Namespace{name});
    return *node;
}

} // namespace

LibraryIndex::LibraryIndex() : root_(std::make_shared<Namespace>()) {}

void LibraryIndex::registerType(const TypeDescriptor& type)
{
    // Compares addresses, since units that overlap bring the same descriptor more than once.
    if (std::ranges::find(types_, &type) != types_.end())
        return;
    types_.push_back(&type);
    if (type.published)
        findOrCreate(*root_, type.luaName).type = &type;
}

void LibraryIndex::registerFunction(OverloadSet& function)
{
    if (std::ranges::find(functions_, &function) != functions_.end())
        return;
    functions_.push_back(&function);
    const std::string& name = function.luaName;
    const std::size_t dot = name.rfind('.');
    findOrCreate(*root_, std::string_view(name).substr(0, dot)).functions[name.substr(dot + 1)] = &function;
}

OverloadSet& LibraryIndex::declareFunction(const OverloadSet& empty)
{
    // A name already declared in this index yields its existing set, and the argument is then
    // ignored.
    const auto known = std::ranges::find(functions_, empty.luaName, &OverloadSet::luaName);
    if (known != functions_.end())
        return **known;
    auto& function = *new OverloadSet(empty);
    registerFunction(function);
    return function;
}

const LibraryIndex& LibraryIndex::declareUnit(void (*declare)(LibraryIndex&))
{
    auto unit = std::make_unique<LibraryIndex>();
    declare(*unit);
    // Never freed, because includeOne keeps a static reference to it.
    return *unit.release();
}

void LibraryIndex::merge(const LibraryIndex& other)
{
    for (const TypeDescriptor* type : other.types_)
        registerType(*type);
    for (OverloadSet* function : other.functions_)
        registerFunction(*function);
}

} // namespace nqlua
