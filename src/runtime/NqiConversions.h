#pragma once

// How the types of the "nqi" namespace cross into Lua. Include it wherever one of them is bound or pushed.

#include "bindings/nqxml/WriterBinding.h"
#include "bindings/osg/Conversions.h"
#include "lua/Convert.h"
#include "packages/FilesArchive.h"
#include "runtime/Platform.h"

namespace nqlua {

extern const Counter archiveCounter;

/// Lua holds one reference on an archive while any userdata holds it. Archives are never lent, and stay on the
/// thread of their VM.
template <std::derived_from<nqi::FilesArchive> T>
struct Storage<T> : ByPointer {
    static std::shared_ptr<Hold> hold(const nqi::FilesArchive* archive) { return holdCounted(archive, archiveCounter); }
};

/// The host owns its platform, which outlives the VMs.
template <>
struct Storage<nqi::LuaInterfaces::Platform> : Unowned {
};

} // namespace nqlua
