#include "nqi_viewer/LostDisplayFaults.h"

#include "foundation/Logger.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <iterator>
#include <poll.h>
#include <string>
#include <string_view>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <glib.h>

namespace nqi::wx {

namespace {

/// The channel of App::OnDisplayLost's record.
constexpr char channel[] = "nq_nqi.nqi_viewer.App";
const auto& logger = NQ::Logger::Registry::category(channel);

/// The name of the socket on which local display N listens is this followed by N, in the file system and in the
/// abstract namespace.
constexpr char localSocketStem[] = "/tmp/.X11-unix/X";

/// The toolkit's words for a lost connection, in either of its forms, which its handler writes just before it ends the
/// program.
constexpr const char* toolkitsLostConnection[] = {"Fatal IO error", "lost its connection to the display"};

constexpr int handledSignals[] = {SIGSEGV, SIGBUS};

/// What the handler needs, made before any fault: the display's two local addresses, the record but its time, and
/// the actions it restores.
struct Prepared {
    bool judged = false;           ///< Whether the display is a local one, whose sockets tell.
    sockaddr_un abstractAddress{}; ///< The socket in the abstract namespace: sun_path[0] is 0.
    socklen_t abstractLength = 0;
    sockaddr_un pathAddress{}; ///< The socket in the file system.
    socklen_t pathLength = 0;
    char record[256]{}; ///< "] [channel] [critical] The connection ... ends\n", after the time.
    std::size_t recordLength = 0;
    long utcOffset = 0; ///< Seconds that local time is ahead of UTC, as the log's times are local.
    struct sigaction previous[std::size(handledSignals)]{};
};

Prepared prepared;

/// The display's number in DISPLAY when it names a local display (":N", ":N.S", "unix:N"); -1 otherwise.
long localDisplayNumber(const char* display)
{
    const char* colon = display ? std::strrchr(display, ':') : nullptr;
    if (!colon)
        return -1;
    if (const std::string host(display, colon); !host.empty() && host != "unix")
        return -1;
    char* end = nullptr;
    errno = 0;
    const long number = std::strtol(colon + 1, &end, 10);
    if (end == colon + 1 || errno != 0 || number < 0 || (*end != '\0' && *end != '.'))
        return -1;
    return number;
}

/// The opening of a connection in the X protocol, version 11.0 with no authorisation; its first byte says that the
/// numbers after it are little-endian.
constexpr unsigned char connectionSetup[12] = {'l', 0, 11, 0, 0, 0, 0, 0, 0, 0, 0, 0};

/// How long the server may take to answer the opening of a connection before it counts as there.
constexpr int answerPatience = 2000; // ms

/// Whether a server answers on the address. A server that is ending may still take connections into its backlog but
/// answers none; one that answers at all, even with a refusal, is there, and so is one that cannot be asked (no
/// socket, a full backlog, no answer within the patience).
bool answers(const sockaddr_un& address, socklen_t length)
{
    const int socket = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (socket < 0)
        return true;
    bool there = false;
    if (::connect(socket, reinterpret_cast<const sockaddr*>(&address), length) != 0) {
        there = errno == EAGAIN;
    } else if (::send(socket, connectionSetup, sizeof connectionSetup, MSG_NOSIGNAL) ==
               static_cast<ssize_t>(sizeof connectionSetup)) {
        pollfd answer = {socket, POLLIN, 0};
        const int ready = ::poll(&answer, 1, answerPatience);
        unsigned char status = 0;
        there = ready <= 0 || ::recv(socket, &status, 1, 0) == 1;
    }
    ::close(socket);
    return there;
}

/// The descriptors looked through for the program's own connections to the display: the toolkit and the driver open
/// theirs among the program's first.
constexpr int descriptorsLookedAt = 1024;

bool isAddress(const sockaddr_un& peer, socklen_t length, const sockaddr_un& address, socklen_t addressLength)
{
    return length == addressLength && std::memcmp(&peer, &address, length) == 0;
}

/// Whether a connection of the program's own to the display has been closed by its server. Another server may
/// have taken the display's number since, and answer on its sockets; the connections that the program drew through
/// still tell that theirs is gone.
bool ownConnectionClosed()
{
    for (int descriptor = 0; descriptor < descriptorsLookedAt; ++descriptor) {
        sockaddr_un peer{};
        socklen_t length = sizeof peer;
        if (::getpeername(descriptor, reinterpret_cast<sockaddr*>(&peer), &length) != 0 ||
            !(isAddress(peer, length, prepared.abstractAddress, prepared.abstractLength) ||
              isAddress(peer, length, prepared.pathAddress, prepared.pathLength)))
            continue;
        pollfd state = {descriptor, POLLIN, 0};
        if (::poll(&state, 1, 0) != 1)
            continue;
        unsigned char byte = 0;
        if ((state.revents & (POLLHUP | POLLERR)) != 0 ||
            ((state.revents & POLLIN) != 0 && ::recv(descriptor, &byte, 1, MSG_PEEK | MSG_DONTWAIT) == 0))
            return true;
    }
    return false;
}

bool displayGone()
{
    return prepared.judged && (ownConnectionClosed() || (!answers(prepared.abstractAddress, prepared.abstractLength) &&
                                                         !answers(prepared.pathAddress, prepared.pathLength)));
}

/// Writes the digits of value, padded with zeros to the width, at text; returns the end.
char* digits(char* text, long value, int width)
{
    for (int place = width - 1; place >= 0; --place, value /= 10)
        text[place] = static_cast<char>('0' + value % 10);
    return text + width;
}

/// "[YYYY-MM-DD HH:MM:SS.mmm" of now, local time, as the log writes it; returns the end.
char* writeTime(char* text)
{
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    const long long seconds = now.tv_sec + prepared.utcOffset;
    long long days = seconds / 86400;
    long secondOfDay = static_cast<long>(seconds % 86400);
    if (secondOfDay < 0) {
        secondOfDay += 86400;
        --days;
    }
    // The civil date of a day count from 1970-01-01, in eras of 400 years that start on 1 March.
    days += 719468;
    const long long era = (days >= 0 ? days : days - 146096) / 146097;
    const long dayOfEra = static_cast<long>(days - era * 146097);
    const long yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const long dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const long shiftedMonth = (5 * dayOfYear + 2) / 153;
    const long day = dayOfYear - (153 * shiftedMonth + 2) / 5 + 1;
    const long month = shiftedMonth < 10 ? shiftedMonth + 3 : shiftedMonth - 9;
    const long long year = yearOfEra + era * 400 + (month <= 2);

    *text++ = '[';
    text = digits(text, static_cast<long>(year), 4);
    *text++ = '-';
    text = digits(text, month, 2);
    *text++ = '-';
    text = digits(text, day, 2);
    *text++ = ' ';
    text = digits(text, secondOfDay / 3600, 2);
    *text++ = ':';
    text = digits(text, secondOfDay / 60 % 60, 2);
    *text++ = ':';
    text = digits(text, secondOfDay % 60, 2);
    *text++ = '.';
    return digits(text, now.tv_nsec / 1000000, 3);
}

void onFault(int signal, siginfo_t* info, void*)
{
    const int savedErrno = errno;
    if (displayGone()) {
        char line[sizeof prepared.record + 32];
        char* end = writeTime(line);
        std::memcpy(end, prepared.record, prepared.recordLength);
        end += prepared.recordLength;
        for (const char* next = line; next < end;) {
            const ssize_t written = ::write(STDERR_FILENO, next, static_cast<std::size_t>(end - next));
            if (written <= 0)
                break;
            next += written;
        }
        _exit(EXIT_FAILURE);
    }
    for (std::size_t index = 0; index < std::size(handledSignals); ++index)
        if (handledSignals[index] == signal)
            sigaction(signal, &prepared.previous[index], nullptr);
    errno = savedErrno;
    // A fault of the processor happens again when the handler returns; one sent by a process has to be sent again.
    if (info->si_code <= 0)
        raise(signal);
}

/// The text of the log's field of that name; empty where there is none.
std::string_view field(const GLogField* fields, gsize count, std::string_view name)
{
    for (gsize index = 0; index < count; ++index)
        if (fields[index].key == name && fields[index].value)
            return fields[index].length < 0
                       ? std::string_view(static_cast<const char*>(fields[index].value))
                       : std::string_view(static_cast<const char*>(fields[index].value), fields[index].length);
    return {};
}

bool saysTheConnectionIsLost(const GLogField* fields, gsize count)
{
    if (field(fields, count, "GLIB_DOMAIN") != "Gdk")
        return false;
    const std::string_view message = field(fields, count, "MESSAGE");
    return std::any_of(std::begin(toolkitsLostConnection), std::end(toolkitsLostConnection),
                       [&](const char* words) { return message.find(words) != std::string_view::npos; });
}

GLogWriterOutput writeToolkitsLog(GLogLevelFlags level, const GLogField* fields, gsize count, gpointer)
{
    if ((level & G_LOG_LEVEL_DEBUG) && saysTheConnectionIsLost(fields, count)) {
        const char* display = std::getenv("DISPLAY");
        logger.critical() << "The connection to the display " << (display ? display : "")
                          << " was lost; the viewer ends";
        std::fflush(stderr);
    }
    return g_log_writer_default(level, fields, count, nullptr);
}

} // namespace

void recordTheToolkitsLostDisplay()
{
    g_log_set_writer_func(writeToolkitsLog, nullptr, nullptr);
}

void recordFaultsOfALostDisplay()
{
    const char* display = std::getenv("DISPLAY");
    const long number = localDisplayNumber(display);
    if (number >= 0) {
        const std::string path = localSocketStem + std::to_string(number);
        prepared.abstractAddress.sun_family = AF_UNIX;
        std::memcpy(prepared.abstractAddress.sun_path + 1, path.data(), path.size());
        prepared.abstractLength = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + path.size());
        prepared.pathAddress.sun_family = AF_UNIX;
        std::memcpy(prepared.pathAddress.sun_path, path.data(), path.size());
        prepared.pathLength = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + path.size() + 1);
        prepared.judged = true;
    }
    const int length = std::snprintf(prepared.record, sizeof prepared.record,
                                     "] [%s] [critical] The connection to the display %s was lost; the viewer ends\n",
                                     channel, display ? display : "");
    prepared.recordLength = std::min(sizeof prepared.record - 1, static_cast<std::size_t>(std::max(length, 0)));
    if (prepared.recordLength > 0)
        prepared.record[prepared.recordLength - 1] = '\n'; // Also where a long name was cut.
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    if (localtime_r(&now, &local))
        prepared.utcOffset = local.tm_gmtoff;

    struct sigaction action {};
    action.sa_sigaction = onFault;
    action.sa_flags = SA_SIGINFO;
    sigemptyset(&action.sa_mask);
    for (std::size_t index = 0; index < std::size(handledSignals); ++index)
        sigaction(handledSignals[index], &action, &prepared.previous[index]);
}

} // namespace nqi::wx
