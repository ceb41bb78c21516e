#pragma once

#include <chrono>
#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace spdlog {
class logger;
}

namespace NQ::Logger {

enum class Level { trace, debug, info, warn, err, critical, off };

/// Whether the calling thread is making a record, from its stream's start to its end, where it is written: bounds that
/// the program sets on its memory leave the log's own allocations alone, since the end of a record cannot fail.
bool makingARecord();

/// The line of the source that makes a record. It is built on the compilers' builtins rather than on
/// std::source_location, which some pairs of compiler and standard library lack.
class Place {
public:
    static constexpr Place current(const char* file = __builtin_FILE(), unsigned line = __builtin_LINE()) noexcept
    {
        return Place(file, line);
    }

    constexpr const char* file_name() const noexcept { return file_; }
    constexpr unsigned line() const noexcept { return line_; }

private:
    constexpr Place(const char* file, unsigned line) : file_(file), line_(line) {}

    const char* file_;
    unsigned line_;
};

/// A named log channel that writes its records, from info up, to standard error. Any thread may use it.
///
///     const auto& logger = NQ::Logger::Registry::category("nq_nqi.nqi_core.Viewer");
///     logger.info() << "Loaded " << count << " markers";
///
/// A record with the same text, level and channel as one written from the same place (the line that made the stream)
/// less than `repeatWindow` before is left out, so that a record made every frame does not flood the log; so is one
/// from the same place and source (Stream::from()), whatever its text. The first record of such a run is written at
/// once; once its window has passed, the count of those left out follows as a record of its own: the last record's
/// text with " [left out N more within 1 s]" appended. That count is written at the next record of any channel, and
/// at the process's exit at the latest. A window in which the record is counted, not written, follows each count, so
/// that a record made on and on is written once a window.
///
/// The log takes at most `bytesPerSecond` bytes a second after a burst of `burstBytes`: records past that, but for
/// critical ones, are left out, and a note of their count and bytes comes before the next record written.
///
/// Each record is one line, with its time, channel and level: the line ends inside its text are written as " | ", and
/// every other byte that is no printable character is written as "\xNN".
class Category {
public:
    /// How long after a written record the same record is left out, and counted.
    static constexpr std::chrono::milliseconds repeatWindow{1000};

    /// What the log takes for long, and at once.
    static constexpr std::size_t bytesPerSecond = 32 * 1024;
    static constexpr std::size_t burstBytes = 256 * 1024;

    /// The text of one record, which is sent when the stream ends. Numbers read the same in every locale.
    class Stream {
    public:
        Stream(const Category& category, Level level, Place place = Place::current());
        ~Stream();

        Stream(const Stream&) = delete;
        Stream& operator=(const Stream&) = delete;

        template <class Value>
        Stream& operator<<(const Value& value)
        {
            if (text_)
                *text_ << value;
            return *this;
        }

        /// Names what the record is about, such as the function of a script that failed: records of one place and
        /// source repeat whatever their texts.
        Stream& from(std::string source)
        {
            source_ = std::move(source);
            return *this;
        }

    private:
        const Category& category_;
        Level level_;
        Place place_;
        std::optional<std::string> source_;
        std::optional<std::ostringstream> text_; ///< Empty where the channel would drop the record.
    };

    explicit Category(const std::string& name);

    /// Each stream's place is the line that calls these.
    Stream stream(Level level, Place place = Place::current()) const { return {*this, level, place}; }
    Stream trace(Place place = Place::current()) const { return stream(Level::trace, place); }
    Stream debug(Place place = Place::current()) const { return stream(Level::debug, place); }
    Stream info(Place place = Place::current()) const { return stream(Level::info, place); }
    Stream warn(Place place = Place::current()) const { return stream(Level::warn, place); }
    Stream err(Place place = Place::current()) const { return stream(Level::err, place); }
    Stream critical(Place place = Place::current()) const { return stream(Level::critical, place); }

private:
    friend class Repeats;
    friend class Hold;

    /// Writes the record, or keeps it in the thread's hold.
    void write(Level level, const Place& place, std::string text, std::optional<std::string> source) const;

    std::shared_ptr<spdlog::logger> backEnd_;
};

/// Holds back the records that the calling thread makes while it lives, in the order made, for work whose records
/// count only once a check that runs beside it has let it through: release() writes them as if they were made then,
/// and those not released are dropped with the hold. Holds nest: an inner one releases into the one around it. Only
/// the thread that made it may use or end it.
class Hold {
public:
    Hold();
    ~Hold();

    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;

    /// Writes what was held, and holds nothing more.
    void release();

private:
    friend class Category;
    struct Record;

    std::vector<Record> records_;
    Hold* outer_;
    bool holding_ = true;
};

/// The channels of the process. They are never destroyed, so static destructors and late threads may still log.
class Registry {
public:
    static Registry& instance();

    /// The channel of that name, which is created on the first request.
    static Category& category(const std::string& name);

    /// Whether the channel of that name has been created.
    static bool has(const std::string& name);

private:
    Registry() = default;

    std::mutex mutex_;
    std::map<std::string, Category> categories_;
};

} // namespace NQ::Logger
