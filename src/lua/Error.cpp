/*
 * Raises failed preconditions as exceptions and words the message for an index out of range,
 * rewriting the C++ text of the declared condition for script authors.
 */
#include "lua/Error.h"

#include <string_view>

namespace nqlua {

void failPrecondition(const char* failure)
{
    throw PreconditionFailed(failure);
}

namespace {

std::string trimmed(std::string_view text)
{
    const auto first = text.find_first_not_of(' ');
    // Blank text has to leave here, as substr throws when it starts at npos.
    if (first == std::string_view::npos)
        return {};
    return std::string(text.substr(first, text.find_last_not_of(' ') - first + 1));
}

/// Scripts call methods with ':', where the declarations' conditions are written in C++.
std::string inLuaTerms(std::string text)
{
    for (std::size_t at = text.find("->"); at != std::string::npos; at = text.find("->", at))
        text.replace(at, 2, ":");
    return text;
}

} // namespace

std::string describeIndexFailure(const char* condition, long long index, std::size_t count)
{
    const std::string_view text = condition;
    const auto below = text.find('<');
    if (below == std::string_view::npos)
        return inLuaTerms(trimmed(text)) + " does not hold";
    const std::string name = trimmed(text.substr(0, below));
    const std::string limit = inLuaTerms(trimmed(text.substr(below + 1)));
    // With index 5 and count 3, " i < self->getNumChildren() " becomes "i is 5, not below
    // self:getNumChildren(), which is 3". A limit written as the number itself gets no such
    // ending.
    std::string failure = name + " is " + std::to_string(index) + ", not below " + limit;
    if (limit != std::to_string(count))
        failure += ", which is " + std::to_string(count);
    return failure;
}

} // namespace nqlua
