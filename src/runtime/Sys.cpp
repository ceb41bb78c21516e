#include "runtime/Sys.h"

#include "foundation/Exception.h"
#include "foundation/Logger.h"
#include "foundation/ScopeExit.h"
#include "lua/VM.h"

#include <algorithm>
#include <chrono>
#include <ctime>
#include <sstream>

namespace nqi::LuaInterfaces {
namespace {

const auto& logger = NQ::Logger::Registry::category("nq_nqi.nqi_core.nqiinterfaces");

constexpr int firstYear = 1900;

/// How deep the scripts on this thread's stack have loaded each other.
thread_local int loadDepth = 0;

/// The failure that a load on this thread has logged, while it passes out through the loads around that one: their
/// messages hold it again, each with more around it, and are not logged. Cleared when the outermost load ends.
thread_local std::string loggedFailure;

Sys::Date toDate(const std::tm& time)
{
    return {{"year", time.tm_year + firstYear},
            {"month", time.tm_mon + 1},
            {"day", time.tm_mday},
            {"hour", time.tm_hour},
            {"min", time.tm_min},
            {"sec", time.tm_sec},
            {"isdst", time.tm_isdst}};
}

std::string withSlashes(std::string name, char from, char to)
{
    std::ranges::replace(name, from, to);
    return name;
}

} // namespace

Sys::Sys(ArchivePtr archive, std::weak_ptr<nqlua::VM> vm) : archive_(std::move(archive)), vm_(std::move(vm)) {}

unsigned Sys::time()
{
    return static_cast<unsigned>(std::time(nullptr));
}

Sys::Date Sys::date(unsigned attime)
{
    const std::time_t time = attime;
    std::tm brokenDown{};
    localtime_r(&time, &brokenDown);
    return toDate(brokenDown);
}

Sys::Date Sys::gmdate(unsigned attime)
{
    const std::time_t time = attime;
    std::tm brokenDown{};
    gmtime_r(&time, &brokenDown);
    return toDate(brokenDown);
}

void Sys::load(const std::string& scriptname) const
{
    const std::string candidates[] = {scriptname, withSlashes(scriptname, '/', '\\'),
                                      withSlashes(scriptname, '\\', '/')};
    const auto found = std::ranges::find_if(candidates, [this](const auto& name) { return archive_->hasFile(name); });
    if (found == std::end(candidates))
        return;

    try {
        if (loadDepth >= maxLoadDepth)
            throw Exception("Scripts load each other more than " + std::to_string(maxLoadDepth) + " deep");
        ++loadDepth;
        const NQ::ScopeExit leave([] { --loadDepth; });

        std::istringstream source(archive_->loadFileToString(*found));
        const auto vm = vm_.lock();
        if (!vm)
            throw Exception("The script's VM is gone");
        vm->runChunk(source, "@" + scriptname);
        if (loadDepth == 1)
            loggedFailure.clear();
    } catch (const std::exception& error) {
        logger.err() << "Error while loading script: " << scriptname;
        const std::string_view message = error.what();
        if (loggedFailure.empty() || message.find(loggedFailure) == std::string_view::npos) {
            logger.err() << message;
            loggedFailure = message;
        }
        if (loadDepth == 0)
            loggedFailure.clear();
        throw;
    }
}

} // namespace nqi::LuaInterfaces
