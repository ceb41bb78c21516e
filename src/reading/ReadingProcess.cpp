#include "reading/ReadingProcess.h"

#include "foundation/Logger.h"
#include "reading/FontProduct.h"
#include "reading/ReadingServer.h"
#include "reading/Wire.h"

#include <algorithm>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <system_error>
#include <thread>
#include <variant>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace nqi::reading {
namespace {

const auto& logger = NQ::Logger::Registry::category("nq_nqi.nqi_core.ReadingProcess");

constexpr const char* programName = "nq_read";
/// The descriptor on which the server finds its end of its socket.
constexpr int serverSocket = 3;

/// A descriptor closed by its destructor.
class Descriptor {
public:
    explicit Descriptor(int fd = -1) : fd_(fd) {}
    ~Descriptor() { reset(); }
    Descriptor(Descriptor&& other) noexcept : fd_(other.release()) {}
    Descriptor& operator=(Descriptor&& other) noexcept
    {
        if (this != &other) {
            reset();
            fd_ = other.release();
        }
        return *this;
    }
    int get() const { return fd_; }
    int release() { return std::exchange(fd_, -1); }
    void reset()
    {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = -1;
    }

private:
    int fd_;
};

std::vector<std::string> environment();

/// A reading process, known by a descriptor of it (it is the server's child, not ours), killed by the destructor: by
/// then it has handed back what it had, or is to end.
class Child {
public:
    explicit Child(int process) : process_(process) {}
    ~Child() { ::syscall(SYS_pidfd_send_signal, process_.get(), SIGKILL, nullptr, 0); }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

private:
    Descriptor process_;
};

/// The server that forks the reading processes: started with the first read, and again where it has gone. Reads from
/// several threads start their processes one at a time, and then run side by side.
class Server {
public:
    using Started = std::pair<Descriptor, std::unique_ptr<Child>>;

    /// A new reading process and the runtime's end of its socket, or why there is none.
    std::variant<Started, std::string> start()
    {
        const std::lock_guard lock(mutex_);
        std::string why;
        for (int attempt = 0; attempt < 2; ++attempt) {
            if (socket_.get() < 0 && !(why = spawn()).empty())
                return why;
            int ends[2];
            if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0)
                return std::string("no socket for its reader: ") + std::strerror(errno);
            Descriptor ours(ends[0]), theirs(ends[1]);
            if (sendDescriptor(socket_.get(), theirs.get(), "read")) {
                theirs.reset();
                if (const auto started = receiveDescriptor(socket_.get(), startTime); started && started->first >= 0)
                    return Started{std::move(ours), std::make_unique<Child>(started->first)};
            }
            why = "its reader does not start";
            stop();
        }
        return why;
    }

private:
    /// How long the server may take to fork, and a new server to load and bind the readers: many seconds on a
    /// loaded machine, and many times that in a sanitizer's build, where 10 s refused good models. A server that
    /// never answers is the rare case that this wait is for.
    static constexpr std::chrono::milliseconds startTime{60000};

    std::string spawn()
    {
        int ends[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0)
            return std::string("no socket for its reader: ") + std::strerror(errno);
        Descriptor ours(ends[0]), theirs(ends[1]);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, theirs.get(), serverSocket);
        for (const int standard : {0, 1, 2})
            posix_spawn_file_actions_addopen(&actions, standard, "/dev/null", standard == 0 ? O_RDONLY : O_WRONLY, 0);
        const std::string& path = ReadingProcess::program();
        char* const arguments[] = {const_cast<char*>(programName), const_cast<char*>(readingServerArgument), nullptr};
        std::vector<std::string> variables = environment();
        std::vector<char*> pointers;
        for (std::string& variable : variables)
            pointers.push_back(variable.data());
        pointers.push_back(nullptr);
        const int spawned = ::posix_spawn(&pid_, path.c_str(), &actions, nullptr, arguments, pointers.data());
        posix_spawn_file_actions_destroy(&actions);
        if (spawned != 0)
            return std::string("its reader does not start: ") + std::strerror(spawned);
        socket_ = std::move(ours);
        return {};
    }

    void stop()
    {
        socket_.reset();
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        pid_ = 0;
    }

    std::mutex mutex_;
    Descriptor socket_;
    pid_t pid_ = 0;
};

Server& server()
{
    static Server& instance = *new Server; // Reads on threads that outlive main() may still start processes.
    return instance;
}

/// The environment of the reading server: the runtime's, where a sanitizer's allocator, which the limit of address
/// space would stop, refuses each allocation past the limit instead.
std::vector<std::string> environment()
{
    constexpr std::string_view sanitizer = "ASAN_OPTIONS=";
    const std::string bound = "allocator_may_return_null=1:max_allocation_size_mb=" +
                              std::to_string(ReadLimits::addressSpace >> 20);
    std::vector<std::string> variables;
    bool found = false;
    for (char** variable = environ; *variable; ++variable) {
        std::string text = *variable;
        if (text.starts_with(sanitizer)) {
            text += ":" + bound;
            found = true;
        }
        variables.push_back(std::move(text));
    }
    if (!found)
        variables.push_back(std::string(sanitizer) + bound);
    // The server binds every symbol of the libraries as it loads them, so that its reading processes do not each
    // bind them anew as they first call them.
    variables.push_back("LD_BIND_NOW=1");
    variables.push_back("GLIBC_TUNABLES=glibc.malloc.hugetlb=1");
    return variables;
}

bool servesItself = false;

std::filesystem::path runningProgram()
{
    std::error_code error;
    return std::filesystem::read_symlink("/proc/self/exe", error);
}

std::string findProgram()
{
    if (servesItself)
        return runningProgram().string();
    for (std::filesystem::path folder = runningProgram().parent_path(); !folder.empty(); folder = folder.parent_path()) {
        const std::filesystem::path candidate = folder / programName;
        if (::access(candidate.c_str(), X_OK) == 0)
            return candidate.string();
        if (folder == folder.root_path())
            break;
    }
    return {};
}

} // namespace

void ReadingProcess::serveFromThisProgram()
{
    servesItself = true;
}

const std::string& ReadingProcess::program()
{
    static const std::string path = findProgram();
    return path;
}

namespace {

/// What a reading process hands back: its product, or why there is none.
struct Exchange {
    std::optional<OwnedBytes> product;
    std::string refusal;
    /// The entry being read for the file when its process broke, if any: the file is read again without it.
    std::string broken;
};

/// A file that the read has been given as bytes, and that the reading process has not yet said it has read.
struct Open {
    std::string name; ///< As the file that names it gives it.
    std::string entry;
};

/// The screen of a read's bytes, on a thread of its own beside the read, which is made on the read's thread: the
/// records that the read makes are held until the screen lets the bytes through, and dropped where it refuses them.
class ScreenBeside {
public:
    /// Judges at once, on this thread, where no thread can be had for it.
    explicit ScreenBeside(const ReadingProcess::Screen* screen)
    {
        if (!screen || !*screen)
            return;
        done_ = Descriptor(::eventfd(0, EFD_CLOEXEC));
        if (done_.get() >= 0) {
            try {
                held_.emplace();
                thread_ = std::thread([this, screen] {
                    why_ = judged(*screen);
                    const std::uint64_t one = 1;
                    [[maybe_unused]] const ssize_t written = ::write(done_.get(), &one, sizeof one);
                });
                return;
            } catch (const std::system_error&) {
                held_.reset();
            }
        }
        why_ = judged(*screen);
    }

    ~ScreenBeside()
    {
        if (thread_.joinable())
            thread_.join();
    }

    ScreenBeside(const ScreenBeside&) = delete;
    ScreenBeside& operator=(const ScreenBeside&) = delete;

    /// Whether it is still at work; its descriptor becomes readable once it is done.
    bool pending() const { return thread_.joinable(); }
    int descriptor() const { return done_.get(); }

    /// Its refusal, once it is done; where it lets the bytes through, the records held are written.
    std::optional<Exchange> verdict()
    {
        if (thread_.joinable())
            thread_.join();
        if (!why_.empty()) {
            held_.reset();
            return Exchange{{}, why_, {}};
        }
        if (held_) {
            held_->release();
            held_.reset();
        }
        return {};
    }

    /// Waits for the process's next message or for the verdict, whichever comes first, until the deadline; the
    /// screen's refusal, if that came.
    std::optional<Exchange> waitBeside(int socket, std::chrono::steady_clock::time_point deadline)
    {
        while (pending()) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            pollfd ready[] = {{socket, POLLIN, 0}, {done_.get(), POLLIN, 0}};
            const int polled = ::poll(ready, 2, static_cast<int>(std::max<std::int64_t>(left.count(), 0)));
            if (polled < 0 && errno == EINTR)
                continue;
            if (polled > 0 && (ready[1].revents & POLLIN))
                return verdict();
            return {};
        }
        return {};
    }

private:
    static std::string judged(const ReadingProcess::Screen& screen)
    {
        try {
            return screen();
        } catch (const std::exception& error) {
            return error.what();
        }
    }

    Descriptor done_;
    std::string why_;
    std::optional<NQ::Logger::Hold> held_;
    std::thread thread_;
};

/// The read's messages, once its request is sent: serves the files that it names, and takes its answer.
Exchange converse(Channel& channel, const std::string& entry, const FileSource& files,
                  const std::set<std::string>& left, ScreenBeside& beside)
{
    const auto begin = std::chrono::steady_clock::now();
    const auto end = begin + ReadLimits::wholeTime;
    auto deadline = begin + ReadLimits::wallTime;
    std::vector<Open> open;
    const auto broken = [&](std::string why) {
        return Exchange{{}, std::move(why), open.empty() ? std::string() : open.back().entry};
    };
    int named = 0;
    for (;;) {
        if (std::optional refused = beside.waitBeside(channel.socket(), deadline))
            return std::move(*refused);
        auto frame = channel.receiveOwned(deadline);
        if (!frame)
            break;
        WireReader body(frame->second.view());
        switch (frame->first) {
        case Message::Wanted: {
            const std::string name(body.text());
            const auto kind = static_cast<Wanted>(body.number<std::uint8_t>());
            if (kind < Wanted::Node || kind > Wanted::Shader || !files)
                throw Malformed("a file wanted as an unknown kind");
            std::vector<std::string> folders;
            for (auto n = body.count(8); n > 0; --n)
                folders.emplace_back(body.text());
            const auto serving = std::chrono::steady_clock::now();
            std::optional<NamedFile> file;
            if (++named < ReadLimits::maxNamedFiles)
                file = files(name, kind, folders);
            else if (named == ReadLimits::maxNamedFiles)
                logger.err() << "Cannot read '" << name << "': the files that it names come to more than "
                             << ReadLimits::maxNamedFiles;
            deadline = std::min(deadline + (std::chrono::steady_clock::now() - serving), end);
            const bool reopened = file && (file->entry == entry ||
                                           std::find_if(open.begin(), open.end(), [&](const Open& reading) {
                                               return reading.entry == file->entry;
                                           }) != open.end());
            if (file && !file->product && reopened)
                logger.err() << "Cannot read '" << name << "': the file names itself, within the files that it names";
            else if (file && !file->product && open.size() + 1 >= ReadLimits::maxNesting)
                logger.err() << "Cannot read '" << name << "': the file lies more than " << ReadLimits::maxNesting
                             << " files deep in the files that name each other";
            else if (file && file->product)
                channel.send(Message::Given, file->bytes);
            else if (file && !left.contains(file->entry)) {
                WireWriter given;
                given.text(file->entry);
                given.lendText(file->bytes);
                channel.send(Message::Bytes, given);
                open.push_back({name, file->entry});
                // Its reading takes a read's time of its own.
                deadline = std::min(deadline + ReadLimits::wallTime, end);
                break;
            }
            channel.send(Message::Missing, std::string_view());
            break;
        }
        case Message::Done: {
            if (open.empty())
                throw Malformed("a file said to be read that was not given");
            if (const std::string_view why = body.text(); !why.empty())
                logger.err() << "Cannot read '" << open.back().name << "': " << why;
            open.pop_back();
            break;
        }
        case Message::Note:
            logger.warn() << "'" << (open.empty() ? entry : open.back().entry) << "': " << body.text();
            break;
        case Message::Product:
            if (!open.empty())
                throw Malformed("a product before the files that it names are read");
            return {std::move(frame->second), {}, {}};
        case Message::Refused:
            return broken(std::string(body.text()));
        default:
            return broken("its reader answers with a message of the unknown kind " +
                          std::to_string(static_cast<int>(frame->first)));
        }
    }
    if (channel.failure() == "the time is up")
        return broken("its reader takes more than the " + std::to_string(ReadLimits::wallTime.count()) +
                      " s that a read may take");
    if (!channel.failure().empty())
        return broken(channel.failure());
    return broken("its reader ended and handed nothing back");
}

/// Runs one read in a reading process: sends the request, serves the files that it names, and takes its answer.
/// `extra` follows the entry's bytes in the request. The entries of `left` are given as missing. The screen, if any,
/// runs while the process reads; nothing that the process says is taken, nor its records written, before it has let
/// the bytes through, and its refusal ends the process.
Exchange exchange(Wanted what, const std::string& entry, std::string_view bytes, std::string_view extra,
                  const FileSource& files, const std::set<std::string>& left, const ReadingProcess::Screen* screen)
{
    ScreenBeside beside(screen);
    if (ReadingProcess::program().empty())
        return beside.verdict().value_or(
            Exchange{{}, std::string("the program ") + programName + " that reads it is not installed", {}});
    auto started = server().start();
    if (const auto* why = std::get_if<std::string>(&started))
        return beside.verdict().value_or(Exchange{{}, *why, {}});
    [[maybe_unused]] auto& [ours, child] = std::get<0>(started); // The child is killed as the read ends.

    Channel channel(ours.get());
    WireWriter request;
    request.number(static_cast<std::uint8_t>(what));
    request.text(entry);
    request.lendText(bytes);
    request.raw(extra.data(), extra.size());
    channel.send(Message::Read, request);
    if (!beside.pending())
        if (std::optional refused = beside.verdict())
            return std::move(*refused);
    try {
        Exchange done = converse(channel, entry, files, left, beside);
        if (std::optional refused = beside.verdict())
            return std::move(*refused);
        return done;
    } catch (...) {
        if (std::optional refused = beside.verdict())
            return std::move(*refused);
        throw;
    }
}

/// Reads the file, and again without each file that it names which breaks its reader, refused by name; the screen
/// runs beside the first read.
Exchange readWhole(Wanted what, const std::string& entry, std::string_view bytes, std::string_view extra,
                   const FileSource& files, const ReadingProcess::Screen& screen)
{
    std::set<std::string> left;
    for (int attempt = 1;; ++attempt) {
        Exchange done = exchange(what, entry, bytes, extra, files, left, attempt == 1 ? &screen : nullptr);
        if (done.product || done.broken.empty() || attempt == ReadLimits::maxAttempts)
            return done;
        logger.err() << "Cannot read '" << done.broken << "': " << done.refusal;
        left.insert(done.broken);
    }
}

/// The product of the font's glyphs at that resolution, or throws std::runtime_error with the reason why none.
std::string fontProduct(const std::string& entry, std::string_view bytes, const osgText::FontResolution& resolution)
{
    WireWriter extra;
    extra.number<std::uint32_t>(resolution.first);
    extra.number<std::uint32_t>(resolution.second);
    Exchange done = exchange(Wanted::Font, entry, bytes, extra.bytes(), {}, {}, nullptr);
    if (!done.product)
        throw std::runtime_error(done.refusal);
    return std::string(done.product->view());
}

} // namespace

ReadingProcess::Outcome ReadingProcess::read(Wanted what, const std::string& entry, std::string_view bytes,
                                             const FileSource& files, const FontSource& fonts, const Screen& screen)
try {
    if (what == Wanted::Font)
        throw Malformed("a font is read by readFont()");
    Exchange done = readWhole(what, entry, bytes, {}, files, screen);
    if (!done.product)
        return {{}, done.refusal};
    return {reading::readProduct(std::move(*done.product), fonts), {}};
} catch (const std::bad_alloc&) {
    return {{}, "what its reader hands back takes more memory than there is"};
} catch (const std::exception& error) {
    return {{}, error.what()};
}

ReadingProcess::FontOutcome ReadingProcess::readFont(const std::string& entry, std::string_view bytes)
try {
    auto kept = std::make_shared<const std::string>(bytes);
    const std::string first = fontProduct(entry, *kept, ProductFont::firstResolution);
    return {makeProductFont(entry, first,
                            [entry, kept](const osgText::FontResolution& resolution) {
                                return fontProduct(entry, *kept, resolution);
                            }),
            {}};
} catch (const std::bad_alloc&) {
    return {{}, "what its reader hands back takes more memory than there is"};
} catch (const std::exception& error) {
    return {{}, error.what()};
}

} // namespace nqi::reading
