#pragma once

#include "lua/Members.h"

#include <memory>

namespace nqlua {

/// One dotted name that scripts can write: a namespace or a type.
struct Namespace {
    struct Constant {
        const TypeDescriptor* type;
        int number;
    };

    std::string name;                     ///< The last component.
    const TypeDescriptor* type = nullptr; ///< Null for a plain namespace.
    std::map<std::string, std::shared_ptr<Namespace>, std::less<>> children{};
    std::map<std::string, OverloadSet*, std::less<>> functions{};

    /// The values of the plain enumerations directly below this name, and its own if it is a scoped one.
    std::map<std::string_view, Constant> constants() const;
};

void pushNamespace(lua_State* L, std::shared_ptr<const Namespace> node);

/// Null where the value is no namespace or type.
std::shared_ptr<const Namespace> toNamespace(const Value& value);

} // namespace nqlua
