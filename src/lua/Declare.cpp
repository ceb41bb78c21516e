/*
 * Turns each declared line into an Overload and files it under its type's members or, for a
 * namespace, in the library index. A type's constructor has to run first, since it fills the
 * shared descriptor and allocates the members that the add functions write to. Those functions
 * leave last_ at the newest overload, which index checks and listed results then amend, so both
 * must directly follow the overload they belong to.
 */
#include "lua/Declare.h"

#include <algorithm>

namespace nqlua::detail {
namespace {

void expect(bool holds, const char* luaName, const char* complaint)
{
    if (!holds)
        throw std::logic_error(std::string("The declaration of ") + luaName + " " + complaint);
}

std::string_view firstWord(std::string_view text)
{
    // For text of nothing but spaces the search gives npos, which min cuts to the full length,
    // leaving an empty word. " i < self->getNumChildren() " gives "i".
    text.remove_prefix(std::min(text.find_first_not_of(' '), text.size()));
    return text.substr(0, text.find(' '));
}

/// Tables have no type that messages could list.
void listResults(Overload& overload, std::span<const TypeDescriptor* const> results)
{
    overload.results.assign(results.begin(), results.end());
    std::erase(overload.results, nullptr);
}

} // namespace

Declaration::Declaration(LibraryIndex& index, TypeDescriptor& type, const TypeDescriptor& description,
                         std::initializer_list<Base> bases)
    : index_(index), luaName_(description.luaName), type_(&type)
{
    // Checked before the record is overwritten, so a second declaration throws and leaves the
    // first one intact.
    expect(type.kind == Kind::Undeclared, luaName_, "is the second of its C++ type");
    type = description;
    type.members = new Members;
    type.members->bases = bases;
    index.registerType(type);
}

Overload Declaration::makeOverload(const Sketch& sketch)
{
    Overload overload;
    for (std::size_t i = 0; i < sketch.names.size(); ++i) {
        const Parameter& parameter = sketch.signature.parameters[i];
        // A nil rule given with the name wins over that of the C++ type: notNil makes a pointer
        // Refused where its conversion says Null.
        overload.parameters.push_back(
            {parameter.type, sketch.names[i].nil.value_or(parameter.nil), sketch.names[i].name});
    }
    listResults(overload, sketch.signature.results);
    overload.takesDeadSelf = sketch.signature.takesDeadSelf;
    overload.thunk = sketch.signature.thunk;
    overload.callable = sketch.callable;
    return overload;
}

void Declaration::add(OverloadSet& function, const Sketch& sketch)
{
    // Growing the vector may move earlier overloads, so last_ is taken afresh from the new
    // element.
    last_ = &function.overloads.emplace_back(makeOverload(sketch));
    // Self is not among the parameters but counts as an argument: a method with two named
    // parameters has a maximum of 3.
    const int self = function.kind == OverloadSet::Kind::Method ? 1 : 0;
    function.maximum = std::max(function.maximum, static_cast<int>(last_->parameters.size()) + self);
}

void Declaration::addConstructor(const Sketch& sketch)
{
    std::optional<OverloadSet>& constructor = type_->members->constructor;
    if (!constructor)
        constructor = OverloadSet{luaName_, type_, OverloadSet::Kind::Constructor};
    add(*constructor, sketch);
    // A factory returning a pointer to a derived class passes, because Class::factory has already
    // rewritten that result to the declared class.
    expect(last_->results.size() == 1 && last_->results[0] == type_, luaName_, "constructs another type");
    last_->results.clear();
}

void Declaration::addMethod(const char* name, const Sketch& sketch)
{
    const OverloadSet empty{std::string(luaName_) + ":" + name, type_, OverloadSet::Kind::Method};
    add(type_->members->methods.try_emplace(name, empty).first->second, sketch);
}

void Declaration::addFunction(const char* name, const Sketch& sketch)
{
    const OverloadSet empty{std::string(luaName_) + "." + name, type_, OverloadSet::Kind::Function};
    add(type_ ? type_->members->statics.try_emplace(name, empty).first->second : index_.declareFunction(empty), sketch);
}

void Declaration::addOperator(Operator operation, const Sketch& sketch)
{
    last_ = &type_->members->operators[static_cast<std::size_t>(operation)].emplace_back(makeOverload(sketch));
}

void Declaration::addIndexCheck(const char* condition, decltype(IndexCheck::count) count,
                                const StoredCallable& callable)
{
    expect(last_ != nullptr, luaName_, "checks an index before any method");
    const auto& parameters = last_->parameters;
    const auto parameter = std::ranges::find(parameters, firstWord(condition), &Parameter::name);
    expect(parameter != parameters.end(), luaName_, "checks an index that is no parameter");
    // Parameter positions are stored counting from 1, so a condition on the first parameter stores
    // 1.
    last_->indexChecks.push_back(
        {condition, static_cast<std::size_t>(parameter - parameters.begin()) + 1, count, callable});
}

void Declaration::setListedResults(std::span<const TypeDescriptor* const> results)
{
    expect(last_ != nullptr, luaName_, "lists results before any function");
    listResults(*last_, results);
}

} // namespace nqlua::detail
