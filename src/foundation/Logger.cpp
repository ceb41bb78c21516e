#include "foundation/Logger.h"

#include <spdlog/logger.h>
#include <spdlog/sinks/stdout_sinks.h>

namespace NQ::Logger {
namespace {

spdlog::level::level_enum backEndLevel(Level level)
{
    return static_cast<spdlog::level::level_enum>(level);
}

} // namespace

Category::Stream::Stream(const Category& category, Level level) : category_(category), level_(level)
{
    if (category.backEnd_->should_log(backEndLevel(level)))
        text_.emplace().imbue(std::locale::classic());
}

Category::Stream::~Stream()
{
    if (text_)
        category_.backEnd_->log(backEndLevel(level_), spdlog::string_view_t(text_->view()));
}

Category::Category(const std::string& name)
    : backEnd_(std::make_shared<spdlog::logger>(name, std::make_shared<spdlog::sinks::stderr_sink_mt>()))
{
    backEnd_->set_pattern("%+");
    backEnd_->set_level(spdlog::level::info);
    backEnd_->flush_on(spdlog::level::err);
}

Registry& Registry::instance()
{
    static Registry& registry = *new Registry;
    return registry;
}

Category& Registry::category(const std::string& name)
{
    Registry& registry = instance();
    const std::lock_guard lock(registry.mutex_);
    return registry.categories_.try_emplace(name, name).first->second;
}

bool Registry::has(const std::string& name)
{
    Registry& registry = instance();
    const std::lock_guard lock(registry.mutex_);
    return registry.categories_.contains(name);
}

} // namespace NQ::Logger
