#include "reading/ReadingProcess.h"

#include "foundation/Logger.h"
#include "reading/Wire.h"

#include <csignal>
#include <cstring>
#include <filesystem>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace nqi::reading {
namespace {

const auto& logger = NQ::Logger::Registry::category("nq_nqi.nqi_core.ReadingProcess");

constexpr const char* programName = "nq_read";
/// The descriptor on which the reading process finds its end of the socket.
constexpr int childSocket = 3;

/// A descriptor closed by its destructor.
class Descriptor {
public:
    explicit Descriptor(int fd = -1) : fd_(fd) {}
    ~Descriptor() { reset(); }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }
    void reset()
    {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = -1;
    }

private:
    int fd_;
};

/// The reading process, killed and reaped by the destructor if it has not ended by then.
class Child {
public:
    explicit Child(pid_t pid) : pid_(pid) {}
    ~Child()
    {
        if (pid_ > 0 && !status_) {
            ::kill(pid_, SIGKILL);
            wait();
        }
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    /// Its status once it has ended: it is waited for.
    int wait()
    {
        if (!status_) {
            int status = 0;
            while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR)
                ;
            status_ = status;
        }
        return *status_;
    }

    void kill() { ::kill(pid_, SIGKILL); }

private:
    pid_t pid_;
    std::optional<int> status_;
};

/// Why the process ended without a product.
std::string ending(int status)
{
    if (WIFSIGNALED(status)) {
        const int signal = WTERMSIG(status);
        if (signal == SIGXCPU)
            return "its reader takes more than the " + std::to_string(ReadLimits::cpuSeconds) +
                   " s of work that a read may take";
        if (signal == SIGSYS)
            return "its reader asks the system for what reading does not need";
        return std::string("its reader crashed (") + ::strsignal(signal) + ")";
    }
    return "its reader ended with status " + std::to_string(WEXITSTATUS(status)) + " and handed nothing back";
}

/// The environment of the reading process: the runtime's, where a sanitizer's allocator, which the limit of address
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
    return variables;
}

std::string findProgram()
{
    std::error_code error;
    std::filesystem::path folder = std::filesystem::read_symlink("/proc/self/exe", error).parent_path();
    for (; !error && !folder.empty(); folder = folder.parent_path()) {
        const std::filesystem::path candidate = folder / programName;
        if (::access(candidate.c_str(), X_OK) == 0)
            return candidate.string();
        if (folder == folder.root_path())
            break;
    }
    return {};
}

} // namespace

const std::string& ReadingProcess::program()
{
    static const std::string path = findProgram();
    return path;
}

ReadingProcess::Outcome ReadingProcess::read(Wanted what, const std::string& entry, std::string_view bytes,
                                             const FileSource& files, const FontSource& fonts)
try {
    if (program().empty())
        return {{}, std::string("the program ") + programName + " that reads it is not installed"};
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0)
        return {{}, std::string("no socket for its reader: ") + std::strerror(errno)};
    Descriptor ours(ends[0]), theirs(ends[1]);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, theirs.get(), childSocket);
    for (const int standard : {0, 1, 2})
        posix_spawn_file_actions_addopen(&actions, standard, "/dev/null", standard == 0 ? O_RDONLY : O_WRONLY, 0);
    const std::string path = program();
    char* const arguments[] = {const_cast<char*>(programName), nullptr};
    std::vector<std::string> variables = environment();
    std::vector<char*> pointers;
    for (std::string& variable : variables)
        pointers.push_back(variable.data());
    pointers.push_back(nullptr);
    pid_t pid = 0;
    const int spawned = ::posix_spawn(&pid, path.c_str(), &actions, nullptr, arguments, pointers.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        return {{}, std::string("its reader does not start: ") + std::strerror(spawned)};
    Child child(pid);
    theirs.reset();

    auto deadline = std::chrono::steady_clock::now() + ReadLimits::wallTime;
    Channel channel(ours.get());
    WireWriter request;
    request.number(static_cast<std::uint8_t>(what));
    request.text(entry);
    request.text(bytes);
    channel.send(Message::Read, request.bytes());

    int named = 0;
    while (const std::optional<Frame> frame = channel.receive(deadline)) {
        WireReader body(frame->body);
        switch (frame->kind) {
        case Message::Wanted: {
            const std::string name(body.text());
            const auto kind = static_cast<Wanted>(body.number<std::uint8_t>());
            if (kind < Wanted::Node || kind > Wanted::Shader)
                throw Malformed("a file wanted as an unknown kind");
            std::vector<std::string> folders;
            for (auto n = body.count(8); n > 0; --n)
                folders.emplace_back(body.text());
            const auto serving = std::chrono::steady_clock::now();
            std::optional<std::string> product;
            if (++named <= ReadLimits::maxNamedFiles)
                product = files(name, kind, folders);
            else if (named == ReadLimits::maxNamedFiles + 1)
                logger.warn() << "'" << entry << "' names more than " << ReadLimits::maxNamedFiles
                              << " files, and is read without the rest";
            deadline += std::chrono::steady_clock::now() - serving;
            if (product)
                channel.send(Message::Given, *product);
            else
                channel.send(Message::Missing, {});
            break;
        }
        case Message::Note:
            logger.warn() << "'" << entry << "': " << body.text();
            break;
        case Message::Product:
            child.wait();
            return {readProduct(frame->body, fonts), {}};
        case Message::Refused:
            child.wait();
            return {{}, std::string(body.text())};
        default:
            return {{}, "its reader answers with a message of the unknown kind " +
                            std::to_string(static_cast<int>(frame->kind))};
        }
    }
    if (!channel.failure().empty()) {
        child.kill();
        const int status = child.wait();
        if (channel.failure() == "the time is up")
            return {{}, "its reader takes more than the " + std::to_string(ReadLimits::wallTime.count()) +
                            " s that a read may take"};
        (void)status;
        return {{}, channel.failure()};
    }
    return {{}, ending(child.wait())};
} catch (const std::bad_alloc&) {
    return {{}, "what its reader hands back takes more memory than there is"};
} catch (const std::exception& error) {
    return {{}, error.what()};
}

} // namespace nqi::reading
