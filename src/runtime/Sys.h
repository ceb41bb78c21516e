#pragma once

#include "packages/FilesArchive.h"

#include <map>
#include <memory>
#include <string>

namespace nqlua {
class VM;
}

namespace nqi::LuaInterfaces {

/// The system services of one VM, published to its scripts as "sys": the clock and calendar, and the running of
/// further scripts of the package. Used on the thread of that VM.
class Sys {
public:
    /// The broken-down time that "date" and "gmdate" give: year, month, day, hour, min, sec and isdst.
    using Date = std::map<std::string, int>;

    /// Scripts that load each other deeper than this fail instead of exhausting the stack.
    static constexpr int maxLoadDepth = 100;

    Sys(ArchivePtr archive, std::weak_ptr<nqlua::VM> vm);
    virtual ~Sys() = default;

    /// Seconds since 1970-01-01 00:00:00 UTC, cut to 32 bits.
    static unsigned time();

    static Date date(unsigned attime);
    static Date gmdate(unsigned attime);

    /// Runs the package's script of that name, or of that name with the other kind of slash, in the VM; does nothing
    /// where the package has none. Every call reads and runs the file again. An error of the script is logged and
    /// thrown on.
    void load(const std::string& scriptname) const;

private:
    ArchivePtr archive_;
    std::weak_ptr<nqlua::VM> vm_;
};

} // namespace nqi::LuaInterfaces
