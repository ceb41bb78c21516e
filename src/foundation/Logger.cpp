#include "foundation/Logger.h"

#include <spdlog/logger.h>
#include <spdlog/sinks/stdout_sinks.h>

#include <cstdint>
#include <deque>

namespace NQ::Logger {
namespace {

/// What stands for a line end inside a record.
constexpr std::string_view lineJoint = " | ";

spdlog::level::level_enum backEndLevel(Level level)
{
    return static_cast<spdlog::level::level_enum>(level);
}

} // namespace

/// The runs of repeated records of every channel, under one lock, so that the count of a run that has ended is written
/// at the next record of any channel.
class Repeats {
public:
    /// Never destroyed, like the channels.
    static Repeats& instance()
    {
        static Repeats& repeats = *new Repeats;
        return repeats;
    }

    void write(const Category& category, Level level, const Place& place, std::string text)
    {
        const auto now = Clock::now();
        Key key{&category, level, place.file_name(), place.line(), std::move(text)};
        const std::lock_guard lock(mutex_);
        while (!order_.empty() && now - order_.front()->second.start >= Category::repeatWindow) {
            const auto ended = order_.front();
            order_.pop_front();
            if (ended->second.leftOut == 0) {
                runs_.erase(ended);
                continue;
            }
            // Its count is written, and a window in which the record is counted, not written, follows: a record made
            // on and on is written once a window, with its count.
            emit(ended->first, ended->second.leftOut);
            ended->second = Run{now};
            order_.push_back(ended);
        }
        const auto [run, first] = runs_.try_emplace(std::move(key), Run{now});
        if (!first) {
            ++run->second.leftOut;
            return;
        }
        order_.push_back(run);
        emit(run->first, 0);
    }

    /// Writes the counts of the runs that have not ended yet.
    void flush()
    {
        const std::lock_guard lock(mutex_);
        for (const auto run : order_)
            if (run->second.leftOut > 0)
                emit(run->first, run->second.leftOut);
        order_.clear();
        runs_.clear();
    }

private:
    using Clock = std::chrono::steady_clock;

    struct Key {
        const Category* category;
        Level level;
        std::string_view file;
        std::uint_least32_t line;
        std::string text;

        auto operator<=>(const Key&) const = default;
    };

    struct Run {
        Clock::time_point start;
        long leftOut = 0;
    };

    Repeats() = default;

    static void emit(const Key& key, long leftOut)
    {
        spdlog::logger& backEnd = *key.category->backEnd_;
        if (leftOut == 0)
            backEnd.log(backEndLevel(key.level), spdlog::string_view_t(key.text));
        else
            backEnd.log(backEndLevel(key.level), "{} [left out {} more within 1 s]", key.text, leftOut);
    }

    std::mutex mutex_;
    std::map<Key, Run> runs_;
    std::deque<std::map<Key, Run>::iterator> order_; ///< The runs by their start, the oldest first.
};

namespace {

/// Counts that are still open are written when the process ends in order.
const struct FlushRepeatsAtExit {
    ~FlushRepeatsAtExit() { Repeats::instance().flush(); }
} flushRepeatsAtExit;

} // namespace

Category::Stream::Stream(const Category& category, Level level, Place place)
    : category_(category), level_(level), place_(place)
{
    if (category.backEnd_->should_log(backEndLevel(level)))
        text_.emplace().imbue(std::locale::classic());
}

Category::Stream::~Stream()
{
    if (!text_)
        return;
    // One record, one line: the lines of a text such as a traceback are joined.
    std::string text = std::move(*text_).str();
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.pop_back();
    std::string joined;
    joined.reserve(text.size());
    for (const char c : text) {
        if (c == '\n')
            joined += lineJoint;
        else if (c != '\r')
            joined += c;
    }
    Repeats::instance().write(category_, level_, place_, std::move(joined));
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
