#include "foundation/Logger.h"

#include <spdlog/fmt/fmt.h>
#include <spdlog/logger.h>
#include <spdlog/sinks/stdout_sinks.h>

#include <algorithm>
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

/// A control character as the log writes it, so that none reaches the terminal of whoever reads it: "\x1b".
std::string escaped(unsigned char c)
{
    constexpr char digits[] = "0123456789abcdef";
    return {'\\', 'x', digits[c >> 4], digits[c & 0xf]};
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

    /// A record with a source repeats by its source, else by its text.
    void write(const Category& category, Level level, const Place& place, std::string text,
               std::optional<std::string> source)
    {
        const auto now = Clock::now();
        const bool bySource = source.has_value();
        Key key{&category, level, place.file_name(), place.line(), bySource, bySource ? std::move(*source) : text};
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
            emit(ended->first, ended->second.text, ended->second.leftOut, now);
            ended->second = Run{now, 0, std::move(ended->second.text)};
            order_.push_back(ended);
        }
        const auto [run, first] = runs_.try_emplace(std::move(key), Run{now, 0, {}});
        if (!first) {
            ++run->second.leftOut;
            if (bySource)
                run->second.text = std::move(text);
            return;
        }
        run->second.text = std::move(text);
        order_.push_back(run);
        emit(run->first, run->second.text, 0, now);
    }

    /// Writes the counts of the runs that have not ended yet.
    void flush()
    {
        const std::lock_guard lock(mutex_);
        const auto now = Clock::now();
        for (const auto run : order_)
            if (run->second.leftOut > 0)
                emit(run->first, run->second.text, run->second.leftOut, now);
        order_.clear();
        runs_.clear();
        noteLeftOut(now, true);
    }

private:
    using Clock = std::chrono::steady_clock;

    struct Key {
        const Category* category;
        Level level;
        std::string_view file;
        std::uint_least32_t line;
        bool bySource;
        std::string identity; ///< The source, or the text.

        auto operator<=>(const Key&) const = default;
    };

    struct Run {
        Clock::time_point start;
        long leftOut = 0;
        std::string text; ///< The last record's.
    };

    /// What a record takes besides its text: its time, channel, level and line end.
    static constexpr std::size_t headBytes = 64;

    Repeats() { noteLogger_.set_pattern("%+"); }

    void emit(const Key& key, const std::string& text, long leftOut, Clock::time_point now)
    {
        if (!admit(text.size() + headBytes, key.level, now))
            return;
        noteLeftOut(now);
        spdlog::logger& backEnd = *key.category->backEnd_;
        if (leftOut == 0)
            backEnd.log(backEndLevel(key.level), spdlog::string_view_t(text));
        else
            backEnd.log(backEndLevel(key.level), "{} [left out {} more within 1 s]", text, leftOut);
    }

    /// Whether the log takes a record of so many bytes now; counts it where it does not.
    bool admit(std::size_t bytes, Level level, Clock::time_point now)
    {
        const double seconds = std::chrono::duration<double>(now - refilled_).count();
        refilled_ = now;
        allowance_ = std::min(static_cast<double>(Category::burstBytes),
                              allowance_ + seconds * static_cast<double>(Category::bytesPerSecond));
        if (level >= Level::critical || allowance_ >= static_cast<double>(bytes)) {
            allowance_ = std::max(0.0, allowance_ - static_cast<double>(bytes));
            return true;
        }
        ++leftOutRecords_;
        leftOutBytes_ += bytes;
        return false;
    }

    /// Writes the note of the records that the bound of bytes left out, if any, at most once a second unless it is
    /// the last: a note before every record that the log takes would double it. The note's bytes count in the bound.
    void noteLeftOut(Clock::time_point now, bool last = false)
    {
        if (leftOutRecords_ == 0 || (!last && now - noted_ < std::chrono::seconds(1)))
            return;
        const std::string note = fmt::format(
            "The log left out {} records of {} bytes: it takes at most {} KB a second after {} KB", leftOutRecords_,
            leftOutBytes_, Category::bytesPerSecond / 1024, Category::burstBytes / 1024);
        noteLogger_.log(spdlog::level::warn, spdlog::string_view_t(note));
        allowance_ = std::max(0.0, allowance_ - static_cast<double>(note.size() + headBytes));
        noted_ = now;
        leftOutRecords_ = 0;
        leftOutBytes_ = 0;
    }

    std::mutex mutex_;
    spdlog::logger noteLogger_{"nq_core.Logger", std::make_shared<spdlog::sinks::stderr_sink_mt>()};
    double allowance_ = static_cast<double>(Category::burstBytes);
    Clock::time_point refilled_ = Clock::now();
    long leftOutRecords_ = 0;
    std::size_t leftOutBytes_ = 0;
    Clock::time_point noted_; ///< When the last note was written.
    std::map<Key, Run> runs_;
    std::deque<std::map<Key, Run>::iterator> order_; ///< The runs by their start, the oldest first.
};

namespace {

/// Counts that are still open are written when the process ends in order.
const struct FlushRepeatsAtExit {
    ~FlushRepeatsAtExit() { Repeats::instance().flush(); }
} flushRepeatsAtExit;

} // namespace

namespace {

/// The records that the thread is making: they nest where a record's text is made by a function that makes its own.
constinit thread_local int recordsMade = 0;

} // namespace

bool makingARecord()
{
    return recordsMade > 0;
}

Category::Stream::Stream(const Category& category, Level level, Place place)
    : category_(category), level_(level), place_(place)
{
    ++recordsMade;
    try {
        if (category.backEnd_->should_log(backEndLevel(level)))
            text_.emplace().imbue(std::locale::classic());
    } catch (...) {
        --recordsMade;
        throw;
    }
}

Category::Stream::~Stream()
{
    const struct Made {
        ~Made() { --recordsMade; }
    } made;
    if (!text_)
        return;
    // One record, one line: the lines of a text such as a traceback are joined.
    std::string text = std::move(*text_).str();
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.pop_back();
    std::string joined;
    joined.reserve(text.size());
    for (std::size_t at = 0; at < text.size(); ++at) {
        const auto c = static_cast<unsigned char>(text[at]);
        if (c == '\n')
            joined += lineJoint;
        else if (c == '\r' && at + 1 < text.size() && text[at + 1] == '\n')
            continue;
        else if ((c < 0x20 && c != '\t') || c == 0x7f)
            joined += escaped(c);
        else
            joined += static_cast<char>(c);
    }
    category_.write(level_, place_, std::move(joined), std::move(source_));
}

namespace {

/// The innermost hold of the thread, if any.
constinit thread_local Hold* holding = nullptr;

} // namespace

struct Hold::Record {
    const Category* category;
    Level level;
    Place place;
    std::string text;
    std::optional<std::string> source;
};

void Category::write(Level level, const Place& place, std::string text, std::optional<std::string> source) const
{
    if (holding)
        holding->records_.push_back({this, level, place, std::move(text), std::move(source)});
    else
        Repeats::instance().write(*this, level, place, std::move(text), std::move(source));
}

Hold::Hold() : outer_(holding)
{
    holding = this;
}

Hold::~Hold()
{
    if (holding_)
        holding = outer_;
}

void Hold::release()
{
    if (!holding_)
        return;
    holding_ = false;
    holding = outer_;
    for (Record& record : records_)
        record.category->write(record.level, record.place, std::move(record.text), std::move(record.source));
    records_.clear();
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
