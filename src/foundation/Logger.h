#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>

namespace spdlog {
class logger;
}

namespace NQ::Logger {

enum class Level { trace, debug, info, warn, err, critical, off };

/// A named log channel that writes its records, from info up, to standard error. Any thread may use it.
///
///     const auto& logger = NQ::Logger::Registry::category("nq_nqi.nqi_core.Viewer");
///     logger.info() << "Loaded " << count << " markers";
class Category {
public:
    /// The text of one record, which is sent when the stream ends. Numbers read the same in every locale.
    class Stream {
    public:
        Stream(const Category& category, Level level);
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

    private:
        const Category& category_;
        Level level_;
        std::optional<std::ostringstream> text_; ///< Empty where the channel would drop the record.
    };

    explicit Category(const std::string& name);

    Stream stream(Level level) const { return {*this, level}; }
    Stream trace() const { return stream(Level::trace); }
    Stream debug() const { return stream(Level::debug); }
    Stream info() const { return stream(Level::info); }
    Stream warn() const { return stream(Level::warn); }
    Stream err() const { return stream(Level::err); }
    Stream critical() const { return stream(Level::critical); }

private:
    std::shared_ptr<spdlog::logger> backEnd_;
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
