// Writes the reference of everything that a package's scripts can name, read from the library index that their VMs
// publish, as Markdown:
//
//     lua_reference FILE
//
// The build runs it, so the reference always lists what this build binds.

#include "bindings/SceneNamespaces.h"
#include "lua/LibraryIndex.h"
#include "lua/Members.h"
#include "lua/Namespace.h"
#include "lua/StdNamespace.h"
#include "runtime/NqiNamespace.h"

#include <fstream>
#include <iostream>
#include <map>
#include <string>

namespace {

using namespace nqlua;

const char* const introduction = R"(# Lua reference

Every namespace, type and function that a package's scripts can name, with each form that a function takes, in the
order in which the forms are tried. A parameter written `T name` takes a value of type T; "or nil" marks the object
parameters that take nil. Objects are shared with the program and live while anything holds them; values are copies.
Methods inherited from a base are listed under the base. Plain enumerations publish their values in the enclosing
name, scoped ones under their own.

The scripts of a package also find the globals `sys`, `platform`, `osgReader`, `cam`, `viewer` and `archive`, and the
functions `inspect`, `bit_or`, `cast`, `mark_weak` and `unmark_weak`; docs/packages.md tells what they are for.
)";

const char* kindName(Kind kind)
{
    switch (kind) {
    case Kind::PlainEnum:
        return "A plain enumeration";
    case Kind::ScopedEnum:
        return "A scoped enumeration";
    case Kind::Value:
        return "A value";
    case Kind::Object:
        return "An object";
    default:
        return "A built-in type";
    }
}

const char* symbol(std::size_t operation)
{
    static const char* const symbols[] = {"+", "-", "*", "/"};
    return symbols[operation];
}

/// As an author writes it: a Lua function parameter is a function, a list or record result a table.
const char* typeName(const TypeDescriptor& type)
{
    if (&type == &pseudo::table)
        return "table";
    return type.kind == Kind::Function ? "function" : type.luaName;
}

std::string parameterText(const Parameter& parameter)
{
    std::string text = std::string(typeName(*parameter.type)) + " " + parameter.name;
    if (parameter.nil == Nil::Null)
        text += " or nil";
    return text;
}

std::string resultsText(const Overload& overload)
{
    if (overload.results.empty())
        return "";
    std::string text;
    for (const TypeDescriptor* result : overload.results)
        text.append(text.empty() ? " → " : ", ").append(typeName(*result));
    return text;
}

/// One line a form: `name(T a, U b) → R`.
void writeOverloads(std::ostream& out, const OverloadSet& function)
{
    for (const Overload& overload : function.overloads) {
        std::string parameters;
        for (const Parameter& parameter : overload.parameters)
            parameters.append(parameters.empty() ? "" : ", ").append(parameterText(parameter));
        out << "- `" << function.luaName << "(" << parameters << ")" << resultsText(overload) << "`\n";
    }
}

/// What the library index cannot tell of a type: values that have no name, and what its users must know.
const std::map<std::string, std::string> notes = {
    {"nqi.nqar.EventType",
     "- `2`, without a name: the per-frame event. `nqar:handleEvents(2, f)` calls `f` once a frame, after the marker "
     "handlers, with a `nqi.nqar.EventType` holding 2; `f` must return a boolean, and true keeps that frame from the "
     "functions registered after it. Nothing sends 0 or 1."},
    {"NQosgAV.AudioSource",
     "Made by `NQosgAV.createAudioSource` from a stream of a WAV (RIFF) or Ogg Vorbis file, such as one that "
     "`archive:loadFile(name, stream)` filled; any other file (MP3, FLAC, ...) gives nil and a warning naming the "
     "file. Played by `NQosgAV.AudioSystem.instance():play(source)`."},
};

void writeNote(std::ostream& out, const std::string& fullName)
{
    if (const auto note = notes.find(fullName); note != notes.end())
        out << "\n" << note->second << "\n";
}

void writeType(std::ostream& out, const std::string& fullName, const TypeDescriptor& type)
{
    out << "\n<a id=\"" << fullName << "\"></a>\n\n### " << fullName << "\n\n" << kindName(type.kind);
    if (!type.members) {
        out << ".\n";
        return;
    }
    const Members& members = *type.members;
    if (!members.bases.empty()) {
        out << "; bases:";
        for (const Base& base : members.bases)
            out << (&base == &members.bases.front() ? " " : ", ") << "[" << base.type->luaName << "](#"
                << base.type->luaName << ")";
    }
    out << ".\n\n";
    if (members.constructor)
        writeOverloads(out, *members.constructor);
    for (const auto& [name, function] : members.statics)
        writeOverloads(out, function);
    for (const auto& [name, function] : members.methods)
        writeOverloads(out, function);
    for (std::size_t operation = 0; operation < members.operators.size(); ++operation)
        for (const Overload& overload : members.operators[operation])
            out << "- `" << type.luaName << " " << symbol(operation) << " " << typeName(*overload.parameters[0].type)
                << resultsText(overload) << "`\n";
    const std::string valuesIn =
        type.kind == Kind::PlainEnum ? fullName.substr(0, fullName.rfind('.') + 1) : fullName + ".";
    for (const EnumValue& value : members.enumValues)
        out << "- `" << valuesIn << value.name << " = " << value.number << "`\n";
    if (type.kind == Kind::PlainEnum && members.valuesAlsoUnderOwnName)
        for (const EnumValue& value : members.enumValues)
            out << "- `" << fullName << "." << value.name << " = " << value.number << "`\n";
    writeNote(out, fullName);
}

/// Depth first, in the order of the names; the types below a namespace after its functions.
void writeNode(std::ostream& out, const Namespace& node, const std::string& fullName)
{
    if (node.type) {
        writeType(out, fullName, *node.type);
    } else if (!fullName.empty()) {
        out << "\n## " << fullName << "\n\n";
        for (const auto& [name, function] : node.functions)
            writeOverloads(out, *function);
    }
    for (const auto& [name, child] : node.children)
        writeNode(out, *child, fullName.empty() ? name : fullName + "." + name);
}

} // namespace

int main(int argc, char** argv)
try {
    if (argc != 2) {
        std::cerr << "usage: lua_reference FILE\n";
        return 2;
    }
    LibraryIndex index;
    registerStdNamespace(index);
    registerSceneNamespaces(index);
    nqi::registerNqiNamespace(index);

    std::ofstream out(argv[1], std::ios::binary);
    out << introduction;
    writeNode(out, index.root(), "");
    out.close();
    if (!out)
        throw std::runtime_error(std::string("cannot write ") + argv[1]);
    return 0;
} catch (const std::exception& error) {
    std::cerr << "lua_reference: " << error.what() << "\n";
    return 1;
}
