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

// Printed as it stands ahead of the generated list. It explains the notation that the functions
// below produce, such as "or nil" from parameterText() and the place of enumeration values from
// writeType(), so a change to either has to be made in both.
const char* const introduction = R"(# Lua reference

Every namespace, type and function that a package's scripts can name, with each form that a function takes, in the
order in which the forms are tried. A parameter written `T name` takes a value of type T; "or nil" marks the object
parameters that take nil. Objects are shared with the program and live while anything holds them; values are copies.
Methods inherited from a base are listed under the base. Plain enumerations publish their values in the enclosing
name, scoped ones under their own.

The scripts of a package also find the globals `sys`, `platform`, `osgReader`, `cam`, `viewer` and `archive`, and the
functions `inspect`, `bit_or`, `cast`, `mark_weak` and `unmark_weak`; docs/packages.md tells what they are for. The
module `lanes` is described at the end.
)";

/// The viewer's own module of threads, which the library index does not hold.
const char* const lanesSection = R"(
## lanes

The global `lanes` runs a function on a thread of its own, a lane, and hands values between lanes and the script
through lindas. A lane shares nothing with the script that starts it but the scene graph's objects among what crosses
to it; everything else crosses as a copy. docs/packages.md has a recipe.

- `lanes.configure([settings]) → lanes`: the module itself; the settings change nothing.
- `lanes.gen([libraries], [options], f) → function`: the function starts a lane that calls `f` with the arguments
  given to it, and gives the lane. `libraries` names the standard libraries that the lane has, separated by commas
  ("math,table", "*" for all, the default); the base library and `lanes` are always there. `options.globals` is a
  table of globals that the lane is given. A lane finds the scene-graph namespaces (`osg`, ...) too.
- `lane[n]`: the lane's n-th result, once it has ended; an error of the lane is raised here.
- `lane:join([seconds]) → results`: waits for the end, for ever or at most the seconds, and gives the results; nil and
  the error after an error; nil and "timeout" or "cancelled".
- `lane.status`: "pending", "running", "waiting", "done", "error" or "cancelled".
- `lane:cancel([seconds]) → boolean`: asks the lane to end, at its next call into the viewer; gives whether it has
  ended within the seconds (1.5 unless given).
- `lanes.sleep([seconds])`: waits.
- `lanes.linda() → linda`: queues of values by key, shared by every lane that has the linda. A key is a string, a
  number or a boolean. A timeout comes first where a call takes one, in seconds, for ever unless given: a key that is
  a number needs one before it, nil for ever.
- `linda:send([timeout], key, value, ...) → boolean`: puts the values at the end of the key's queue; false when the
  queue stayed full (see `limit`) until the timeout.
- `linda:receive([timeout], key, ...) → key, value`: takes the first value of the first of the keys that has one,
  waiting until the timeout; nil when none came. A timeout of 0 does not wait: the way for a per-frame function.
- `linda:set(key, [value, ...])`: the key's queue becomes the values; with none it is emptied.
- `linda:get(key, [count]) → value, ...`: the first values of the queue (1 unless given), left in it; nil for none.
- `linda:limit(key, [count])`: at most this many values wait in the key's queue; none or a negative count, no bound.
- `linda:count([key, ...]) → number or table`: the values waiting under a key, or a table of them by key.

What crosses to a lane, as an argument, a result or a linda's value: nil, booleans, numbers and strings; tables, copied
whole with their cycles and metatables; Lua functions, copied with their upvalues; the functions of Lua's libraries;
lindas; and the scene graph's objects, which are shared, and values, which are copied. Coroutines, files, `std`
streams, lanes, iterators that a library made, ffi data and objects lent for one call cannot cross: the call that
would hand one over raises "... cannot be handed to another lane". What a lane changes in a copy does not change the
original, and a lane's values count against the package's memory budget.
)";

// Gives the opening words of a type's description, without a full stop, because writeType() goes
// on with the bases or ends the sentence itself. Kinds without a case of their own share the last
// text.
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
    // The position is the index into Members::operators, so 0 is "+" and 3 is "/". The table needs
    // an entry for each slot there, in the same order.
    static const char* const symbols[] = {"+", "-", "*", "/"};
    return symbols[operation];
}

/// As an author writes it: a Lua function parameter is a function, a list or record result a table.
const char* typeName(const TypeDescriptor& type)
{
    // Compared by address: this one descriptor stands for tables, whatever its own name says.
    if (&type == &pseudo::table)
        return "table";
    return type.kind == Kind::Function ? "function" : type.luaName;
}

// Gives the type, the name and, where null is accepted, the suffix: a parameter `node` of type
// `osg.Node` that takes nil becomes "osg.Node node or nil".
std::string parameterText(const Parameter& parameter)
{
    std::string text = std::string(typeName(*parameter.type)) + " " + parameter.name;
    if (parameter.nil == Nil::Null)
        text += " or nil";
    return text;
}

// A form without results gets no arrow at all. Otherwise the first result brings the arrow and the
// others a comma, so a number and a string give " → number, string".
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
    // The stored order is kept, since the introduction promises the forms in the order in which
    // they are tried.
    for (const Overload& overload : function.overloads) {
        std::string parameters;
        for (const Parameter& parameter : overload.parameters)
            parameters.append(parameters.empty() ? "" : ", ").append(parameterText(parameter));
        // The name is printed just as the set holds it, and no namespace is put in front here.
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
    // Looked up by the full dotted name. A type without an entry gets nothing, and an entry whose
    // key matches no written type is left out without a message.
    if (const auto note = notes.find(fullName); note != notes.end())
        out << "\n" << note->second << "\n";
}

void writeType(std::ostream& out, const std::string& fullName, const TypeDescriptor& type)
{
    // The anchor is the full name in the tree, while the links to bases further down use the
    // base's luaName. A link finds its target only where the two are the same.
    out << "\n<a id=\"" << fullName << "\"></a>\n\n### " << fullName << "\n\n" << kindName(type.kind);
    // A type without a member table is complete after its heading and kind, and the function
    // returns before it would look for a note.
    if (!type.members) {
        out << ".\n";
        return;
    }
    const Members& members = *type.members;
    if (!members.bases.empty()) {
        out << "; bases:";
        // The first base is told by its address, so that it follows the colon with a space and the
        // others with a comma.
        for (const Base& base : members.bases)
            out << (&base == &members.bases.front() ? " " : ", ") << "[" << base.type->luaName << "](#"
                << base.type->luaName << ")";
    }
    out << ".\n\n";
    // The constructor is optional. After it come the static functions, the methods, the operators
    // and the enumeration values, and the note closes the entry.
    if (members.constructor)
        writeOverloads(out, *members.constructor);
    for (const auto& [name, function] : members.statics)
        writeOverloads(out, function);
    for (const auto& [name, function] : members.methods)
        writeOverloads(out, function);
    // The type itself is the left operand and the first parameter the right one, so each operator
    // form must have a parameter. Slot 0 with a parameter and a result of type `osg.Vec3` reads
    // `osg.Vec3 + osg.Vec3 → osg.Vec3` under that type.
    for (std::size_t operation = 0; operation < members.operators.size(); ++operation)
        for (const Overload& overload : members.operators[operation])
            out << "- `" << type.luaName << " " << symbol(operation) << " " << typeName(*overload.parameters[0].type)
                << resultsText(overload) << "`\n";
    // A plain enumeration `osg.Texture.WrapMode` loses its last part, so a value `CLAMP` is listed
    // as `osg.Texture.CLAMP`; a scoped one keeps its whole name in front. For a plain name without
    // a dot, rfind() gives npos, adding 1 wraps to 0, and the prefix is empty.
    const std::string valuesIn =
        type.kind == Kind::PlainEnum ? fullName.substr(0, fullName.rfind('.') + 1) : fullName + ".";
    for (const EnumValue& value : members.enumValues)
        out << "- `" << valuesIn << value.name << " = " << value.number << "`\n";
    // Some plain enumerations can be reached by both names, and their values are then listed a
    // second time under the enumeration's own.
    if (type.kind == Kind::PlainEnum && members.valuesAlsoUnderOwnName)
        for (const EnumValue& value : members.enumValues)
            out << "- `" << fullName << "." << value.name << " = " << value.number << "`\n";
    writeNote(out, fullName);
}

/// Depth first, in the order of the names; the types below a namespace after its functions.
void writeNode(std::ostream& out, const Namespace& node, const std::string& fullName)
{
    // A node that has a type is written as that type, and its own function list is not consulted.
    // The root has an empty name and gets no heading, so only its children appear.
    if (node.type) {
        writeType(out, fullName, *node.type);
    } else if (!fullName.empty()) {
        out << "\n## " << fullName << "\n\n";
        for (const auto& [name, function] : node.functions)
            writeOverloads(out, *function);
    }
    // Runs for types as well as namespaces, so types nested in a type follow it. Below the root
    // the name is the key alone, such as `osg`; deeper down it is joined with a dot, as in
    // `osg.Node`.
    for (const auto& [name, child] : node.children)
        writeNode(out, *child, fullName.empty() ? name : fullName + "." + name);
}

} // namespace

// The try block spans the whole function, so an exception from the registrations or the writing
// ends in a message and exit code 1. Wrong usage gives 2, which a calling build can tell apart.
int main(int argc, char** argv)
try {
    if (argc != 2) {
        std::cerr << "usage: lua_reference FILE\n";
        return 2;
    }
    // The registrations fill the index directly, without a VM. They must all come before
    // writeNode(), which walks the finished tree once.
    LibraryIndex index;
    registerStdNamespace(index);
    registerSceneNamespaces(index);
    nqi::registerNqiNamespace(index);

    // Binary mode keeps the line ends the same on every platform.
    std::ofstream out(argv[1], std::ios::binary);
    out << introduction;
    writeNode(out, index.root(), "");
    out << lanesSection;
    // Closing flushes what is still buffered, so the check has to come after it to notice a full
    // disk. It also catches a file that could not be opened, because the stream stays failed
    // through all the writes.
    out.close();
    if (!out)
        throw std::runtime_error(std::string("cannot write ") + argv[1]);
    return 0;
} catch (const std::exception& error) {
    std::cerr << "lua_reference: " << error.what() << "\n";
    return 1;
}
