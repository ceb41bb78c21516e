#include "reading/ReadingServer.h"

#include "reading/FontProduct.h"
#include "reading/Product.h"
#include "reading/Protocol.h"
#include "reading/ReadingProcess.h"
#include "reading/Wire.h"

#include <osg/Shader>
#include <osgDB/FileNameUtils>
#include <osgDB/Registry>
#include <osgText/Font>

#include <seccomp.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <memory>
#include <sstream>
#include <vector>

#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace nqi::reading {
namespace {

using Result = osgDB::ReaderWriter::ReadResult;

/// The server's socket to the runtime, on which the sockets of reads come.
constexpr int serverSocket = 3;
/// The socket of this process's read, in a reading process.
int readSocket = -1;

/// The readers of the kinds that a package may hold, and the classes that their files name, loaded before the filter
/// closes the disk: nothing else can be loaded after.
constexpr const char* plugins[] = {"png", "jpeg", "bmp", "osg", "obj", "glsl", "freetype"};
constexpr const char* classLibraries[] = {"serializers_osg",         "serializers_osgtext", "serializers_osganimation",
                                          "deprecated_osg",          "deprecated_osgtext",  "deprecated_osganimation"};
constexpr const char* fontExtensions[] = {"ttf", "otf", "ttc", "pfa", "pfb", "woff", "fnt", "cff"};

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define NQ_SANITIZED
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__) || defined(NQ_SANITIZED)
constexpr bool sanitized = true;
#else
constexpr bool sanitized = false;
#endif

Channel& runtime()
{
    static Channel channel(readSocket);
    return channel;
}

/// What a reading process says when it faults, made before it reads: a handler may only write it.
std::string faultFrames[NSIG];
char faultStack[1 << 16];

void onFault(int signal)
{
    const std::string& said = faultFrames[signal];
    [[maybe_unused]] const ssize_t sent = ::send(readSocket, said.data(), said.size(), MSG_NOSIGNAL);
    ::_exit(1);
}

/// The signals of faults, a stack run out, the processor time used up and a refused system call.
constexpr int faultSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGXCPU, SIGSYS};

/// What each fault says, made once by the server: a reading process only writes it.
void sayFaults()
{
    const std::pair<int, std::string> faults[] = {
        {SIGSEGV, "its reader crashed (" + std::string(::strsignal(SIGSEGV)) + ")"},
        {SIGBUS, "its reader crashed (" + std::string(::strsignal(SIGBUS)) + ")"},
        {SIGFPE, "its reader crashed (" + std::string(::strsignal(SIGFPE)) + ")"},
        {SIGILL, "its reader crashed (" + std::string(::strsignal(SIGILL)) + ")"},
        {SIGABRT, "its reader gave up (" + std::string(::strsignal(SIGABRT)) + ")"},
        {SIGXCPU, "its reader takes more than the " + std::to_string(ReadLimits::cpuSeconds) +
                      " s of work that a read may take"},
        {SIGSYS, "its reader asks the system for what reading does not need"},
    };
    for (const auto& [signal, reason] : faults) {
        WireWriter body;
        body.text(reason);
        faultFrames[signal] = frame(Message::Refused, body.bytes());
    }
}

/// Each fault ends the read with its reason.
void catchFaults()
{
    stack_t stack{};
    stack.ss_sp = faultStack;
    stack.ss_size = sizeof faultStack;
    ::sigaltstack(&stack, nullptr);
    for (const int signal : faultSignals) {
        struct sigaction action {};
        action.sa_handler = onFault;
        action.sa_flags = SA_ONSTACK;
        ::sigaction(signal, &action, nullptr);
    }
}

void note(const std::string& text)
{
    WireWriter body;
    body.text(text);
    runtime().send(Message::Note, body.bytes());
}

void loadReaders()
{
    osgDB::Registry& registry = *osgDB::Registry::instance();
    for (const char* extension : plugins)
        registry.loadLibrary(registry.createLibraryNameForExtension(extension));
    for (const char* library : classLibraries)
        registry.loadLibrary(registry.createLibraryNameForExtension(library));
}

void limit()
{
    const rlimit none{0, 0};
    ::setrlimit(RLIMIT_CORE, &none);
    ::setrlimit(RLIMIT_FSIZE, &none);
    const rlimit cpu{ReadLimits::cpuSeconds, static_cast<rlim_t>(ReadLimits::wholeTime.count()) + 1};
    ::setrlimit(RLIMIT_CPU, &cpu);
    // A sanitizer reserves its shadow memory as address space; its allocator then bounds each allocation instead.
    if (!sanitized) {
        const rlimit memory{ReadLimits::addressSpace, ReadLimits::addressSpace};
        ::setrlimit(RLIMIT_AS, &memory);
    }
}

/// The filter of system calls of a reading process, as the kernel takes it: made once by the server, since making it
/// takes longer than a small read.
std::vector<sock_filter> filterProgram;

/// Lets the process compute, take memory and speak on its socket; opening a file fails, and any other call ends it
/// (its signal is caught, to say so).
void makeFilter()
{
    const std::unique_ptr<void, void (*)(scmp_filter_ctx)> filter(seccomp_init(SCMP_ACT_TRAP), seccomp_release);
    if (!filter)
        return;
    const int allowed[] = {
        SCMP_SYS(read),          SCMP_SYS(write),       SCMP_SYS(readv),        SCMP_SYS(writev),
        SCMP_SYS(recvfrom),      SCMP_SYS(sendto),      SCMP_SYS(recvmsg),      SCMP_SYS(sendmsg),
        SCMP_SYS(poll),          SCMP_SYS(ppoll),       SCMP_SYS(close),        SCMP_SYS(lseek),
        SCMP_SYS(fstat),         SCMP_SYS(mmap),        SCMP_SYS(munmap),       SCMP_SYS(mremap),
        SCMP_SYS(mprotect),      SCMP_SYS(brk),         SCMP_SYS(madvise),      SCMP_SYS(futex),
        SCMP_SYS(exit),          SCMP_SYS(exit_group),  SCMP_SYS(rt_sigreturn), SCMP_SYS(rt_sigprocmask),
        SCMP_SYS(rt_sigaction),  SCMP_SYS(clock_gettime), SCMP_SYS(gettimeofday), SCMP_SYS(getpid),
        SCMP_SYS(gettid),        SCMP_SYS(tgkill),      SCMP_SYS(getrandom),    SCMP_SYS(sched_yield),
        SCMP_SYS(restart_syscall), SCMP_SYS(sigaltstack), SCMP_SYS(nanosleep),  SCMP_SYS(clock_nanosleep),
    };
    for (const int call : allowed)
        seccomp_rule_add(filter.get(), SCMP_ACT_ALLOW, call, 0);
    // Each file that the file names adds to its processor time (grantTime()).
    const scmp_arg_cmp self{0, SCMP_CMP_EQ, 0, 0}, processorTime{1, SCMP_CMP_EQ, RLIMIT_CPU, 0};
    seccomp_rule_add(filter.get(), SCMP_ACT_ALLOW, SCMP_SYS(prlimit64), 2, self, processorTime);
    // A sanitizer checks memory with a pipe as it unwinds and reports.
    if (sanitized)
        for (const int call : {SCMP_SYS(pipe), SCMP_SYS(pipe2)})
            seccomp_rule_add(filter.get(), SCMP_ACT_ALLOW, call, 0);
    const int refused[] = {SCMP_SYS(open),    SCMP_SYS(openat),     SCMP_SYS(stat),       SCMP_SYS(lstat),
                           SCMP_SYS(newfstatat), SCMP_SYS(statx),   SCMP_SYS(access),     SCMP_SYS(faccessat),
                           SCMP_SYS(faccessat2), SCMP_SYS(readlink), SCMP_SYS(readlinkat), SCMP_SYS(getcwd),
                           SCMP_SYS(ioctl),   SCMP_SYS(fcntl)};
    for (const int call : refused)
        seccomp_rule_add(filter.get(), SCMP_ACT_ERRNO(EACCES), call, 0);
    int ends[2];
    if (::pipe(ends) != 0)
        return;
    // The program is a few hundred instructions, well within what a pipe holds.
    const bool exported = seccomp_export_bpf(filter.get(), ends[1]) == 0;
    ::close(ends[1]);
    std::string program;
    char block[4096];
    for (ssize_t got; (got = ::read(ends[0], block, sizeof block)) > 0;)
        program.append(block, static_cast<std::size_t>(got));
    ::close(ends[0]);
    if (exported && !program.empty() && program.size() % sizeof(sock_filter) == 0) {
        filterProgram.resize(program.size() / sizeof(sock_filter));
        std::memcpy(filterProgram.data(), program.data(), program.size());
    }
}

void confine()
{
    const sock_fprog program{static_cast<unsigned short>(filterProgram.size()), filterProgram.data()};
    if (filterProgram.empty() || ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 ||
        ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) != 0)
        ::_exit(2);
}

bool isFont(const std::string& extension)
{
    return std::find_if(std::begin(fontExtensions), std::end(fontExtensions),
                        [&](const char* font) { return extension == font; }) != std::end(fontExtensions);
}

using Read = Result (osgDB::ReaderWriter::*)(std::istream&, const osgDB::Options*) const;

/// Gives the process a read's processor time from now, for a file that the file names.
void grantTime()
{
    timespec used{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &used);
    rlimit cpu{};
    ::getrlimit(RLIMIT_CPU, &cpu);
    cpu.rlim_cur = std::min<rlim_t>(std::max<rlim_t>(cpu.rlim_cur, static_cast<rlim_t>(used.tv_sec) + 1 +
                                                                       ReadLimits::cpuSeconds),
                                    cpu.rlim_max);
    ::setrlimit(RLIMIT_CPU, &cpu);
}

/// The bytes of a read as a stream that readers may seek in, without a copy of them.
class BytesBuffer : public std::streambuf {
public:
    explicit BytesBuffer(std::string_view bytes)
    {
        char* begin = const_cast<char*>(bytes.data()); // Only read from: the buffer has no put area.
        setg(begin, begin, begin + bytes.size());
    }

protected:
    pos_type seekoff(off_type offset, std::ios::seekdir direction, std::ios::openmode which) override
    {
        if (!(which & std::ios::in))
            return pos_type(off_type(-1));
        const off_type from = direction == std::ios::beg ? 0 : direction == std::ios::cur ? gptr() - eback()
                                                                                            : egptr() - eback();
        return seekpos(pos_type(from + offset), which);
    }

    pos_type seekpos(pos_type position, std::ios::openmode which) override
    {
        if (!(which & std::ios::in) || off_type(position) < 0 || off_type(position) > egptr() - eback())
            return pos_type(off_type(-1));
        setg(eback(), eback() + off_type(position), egptr());
        return position;
    }
};

/// A stream over the bytes of a read.
class BytesStream : public std::istream {
public:
    explicit BytesStream(std::string_view bytes) : std::istream(nullptr), buffer_(bytes) { rdbuf(&buffer_); }

private:
    BytesBuffer buffer_;
};

/// Reads the bytes of an entry with the reader of its kind, with options whose reads look in its folder first.
Result readEntry(const std::string& entry, std::string_view bytes, const osgDB::Options* options, Read read)
{
    osgDB::ReaderWriter* reader =
        osgDB::Registry::instance()->getReaderWriterForExtension(osgDB::getLowerCaseFileExtension(entry));
    if (!reader)
        return Result::FILE_NOT_HANDLED;
    osg::ref_ptr<osgDB::Options> local = options ? options->cloneOptions() : new osgDB::Options;
    local->getDatabasePathList().push_front(osgDB::getFilePath(entry));
    BytesStream stream(bytes);
    return (reader->*read)(stream, local.get());
}

Read readerOf(Wanted what)
{
    switch (what) {
    case Wanted::Node:
        return &osgDB::ReaderWriter::readNode;
    case Wanted::Image:
        return &osgDB::ReaderWriter::readImage;
    case Wanted::HeightField:
        return &osgDB::ReaderWriter::readHeightField;
    case Wanted::Shader:
        return &osgDB::ReaderWriter::readShader;
    case Wanted::Object:
    case Wanted::Font:
        return &osgDB::ReaderWriter::readObject;
    }
    throw Malformed("a read of an unknown kind");
}

/// Why a read gave nothing, for its record.
std::string whyNothing(const Result& result)
{
    return !result.message().empty()                        ? result.message()
           : result.status() == Result::FILE_NOT_HANDLED ? "no reader takes it"
                                                         : "its reader makes nothing of it";
}

/// A font stands for its name here; the runtime finds it once the product is back.
osg::ref_ptr<osgText::Font> fontOfName(const std::string& name)
{
    osg::ref_ptr font = new osgText::Font;
    font->setName(name);
    return font;
}

/// The library looks for files itself before it reads them; here the name is all that there is to find.
class FindByName : public osgDB::FindFileCallback {
public:
    std::string findDataFile(const std::string& name, const osgDB::Options*, osgDB::CaseSensitivity) override
    {
        return name;
    }
    std::string findLibraryFile(const std::string&, const osgDB::Options*, osgDB::CaseSensitivity) override
    {
        return {};
    }
};

/// Serves the reads of the library from the runtime: each file that the file names comes as its bytes, read here
/// with the same readers, or as the product of a file that the runtime read; a font stands for its name.
class FromRuntime : public osgDB::ReadFileCallback {
public:
    Result readObject(const std::string& name, const osgDB::Options* options) override
    {
        if (isFont(osgDB::getLowerCaseFileExtension(name)))
            return fontOfName(name).get();
        return ask(name, options, Wanted::Object);
    }
    Result readImage(const std::string& name, const osgDB::Options* options) override
    {
        return ask(name, options, Wanted::Image);
    }
    Result readHeightField(const std::string& name, const osgDB::Options* options) override
    {
        return ask(name, options, Wanted::HeightField);
    }
    Result readNode(const std::string& name, const osgDB::Options* options) override
    {
        return ask(name, options, Wanted::Node);
    }
    Result readShader(const std::string& name, const osgDB::Options* options) override
    {
        return ask(name, options, Wanted::Shader);
    }
    Result readScript(const std::string&, const osgDB::Options*) override { return Result::FILE_NOT_HANDLED; }

private:
    Result ask(const std::string& name, const osgDB::Options* options, Wanted what)
    {
        WireWriter wanted;
        wanted.text(name);
        wanted.number(static_cast<std::uint8_t>(what));
        const osgDB::FilePathList none;
        const osgDB::FilePathList& folders = options ? options->getDatabasePathList() : none;
        wanted.number<std::uint64_t>(folders.size());
        for (const std::string& folder : folders)
            wanted.text(folder);
        runtime().send(Message::Wanted, wanted.bytes());
        const std::optional<Frame> answer = runtime().receive();
        if (!answer)
            ::_exit(3);
        if (answer->kind == Message::Bytes)
            return readNamed(answer->body, what);
        if (answer->kind != Message::Given)
            return Result::FILE_NOT_HANDLED;
        return readProduct(answer->body, fontOfName).get();
    }

    /// Reads a file that the file names here, with the same readers and a read's processor time of its own, and
    /// tells the runtime that it has.
    static Result readNamed(std::string_view given, Wanted what)
    {
        WireReader body(given);
        const std::string entry(body.text());
        const std::string_view bytes = body.text();
        grantTime();
        osg::ref_ptr options = new osgDB::Options;
        options->setReadFileCallback(new FromRuntime);
        options->setFindFileCallback(new FindByName);
        Result result = readEntry(entry, bytes, options.get(), readerOf(what));
        if (auto* shader = dynamic_cast<osg::Shader*>(result.getObject()); shader && shader->getName().empty())
            shader->setName(entry);
        std::string why = result.getObject() ? std::string() : whyNothing(result);
        // A picture takes its budget alone, as a file read on its own would.
        if (const auto* image = dynamic_cast<const osg::Image*>(result.getObject());
            image && image->getTotalSizeInBytes() > ProductLimits::maxPictureBytes) {
            why = "its pictures take more than the " + std::to_string(ProductLimits::maxPictureBytes) +
                  " bytes that the pictures of one file may take";
            result = Result::FILE_NOT_HANDLED;
        }
        WireWriter done;
        done.text(why);
        runtime().send(Message::Done, done.bytes());
        return result;
    }
};

void refuse(const std::string& why)
{
    WireWriter body;
    body.text(why);
    runtime().send(Message::Refused, body.bytes());
}

/// Opens the font whatever its name, and draws its glyphs at the resolution that the read asks for.
void drawFont(std::string_view bytes, WireReader& request)
{
    const osgText::FontResolution resolution{request.number<std::uint32_t>(), request.number<std::uint32_t>()};
    if (resolution.first == 0 || resolution.second == 0 || resolution.first > FontLimits::maxResolution ||
        resolution.second > FontLimits::maxResolution)
        throw Malformed("a font asked for at a resolution out of bounds");
    BytesStream stream(bytes);
    osgDB::ReaderWriter* reader = osgDB::Registry::instance()->getReaderWriterForExtension("ttf");
    Result result = reader ? reader->readObject(stream) : Result(Result::FILE_NOT_HANDLED);
    auto* font = dynamic_cast<osgText::Font*>(result.getObject());
    if (!font)
        return refuse(!result.message().empty() ? result.message() : "it is no font that the font library opens");
    runtime().send(Message::Product, writeFontProduct(bytes, *font, resolution));
}

void serve()
{
    const std::optional<Frame> request = runtime().receive();
    if (!request || request->kind != Message::Read)
        return;
    WireReader body(request->body);
    const auto what = static_cast<Wanted>(body.number<std::uint8_t>());
    const std::string entry(body.text());
    const std::string_view bytes = body.text();

    if (what == Wanted::Font)
        return drawFont(bytes, body);
    osg::ref_ptr options = new osgDB::Options;
    options->setReadFileCallback(new FromRuntime);
    options->setFindFileCallback(new FindByName);
    Result result = readEntry(entry, bytes, options.get(), readerOf(what));
    osg::Object* object = result.getObject();
    if (!object) {
        refuse(whyNothing(result));
        return;
    }
    if (auto* shader = dynamic_cast<osg::Shader*>(object); shader && shader->getName().empty())
        shader->setName(entry);
    std::set<std::string> leftOut;
    const WireWriter product = lendProduct(*object, leftOut);
    if (!leftOut.empty()) {
        std::string kinds;
        for (const std::string& kind : leftOut)
            kinds += (kinds.empty() ? "" : ", ") + kind;
        note("it holds what is not taken over, and is shown without it: " + kinds);
    }
    runtime().send(Message::Product, product);
}

/// One read, in the process forked for it; it does not return.
[[noreturn]] void read(int socket)
{
    ::close(serverSocket);
    readSocket = socket;
    catchFaults();
    limit();
    confine();
    try {
        serve();
    } catch (const std::bad_alloc&) {
        refuse("its reader takes more memory than a read may take");
    } catch (const std::exception& error) {
        refuse(error.what());
    }
    // Nothing of the library is taken down: the process ends here.
    ::_exit(0);
}

} // namespace

bool isReadingServer(int argc, char** argv)
{
    return argc == 2 && std::string_view(argv[1]) == readingServerArgument;
}

int runReadingServer()
{
    ::close_range(serverSocket + 1, ~0U, 0);
    loadReaders();
    makeFilter();
    sayFaults();
    osgDB::Registry& registry = *osgDB::Registry::instance();
    registry.setReadFileCallback(new FromRuntime);
    registry.setFindFileCallback(new FindByName);
    serveForks(read);
    return 0;
}

void serveForks(void (*readOne)(int socket))
{
    // The runtime learns a process's end from its socket.
    ::signal(SIGCHLD, SIG_IGN);
    while (const auto request = receiveDescriptor(serverSocket)) {
        if (request->first < 0)
            continue;
        const pid_t pid = ::fork();
        if (pid == 0)
            readOne(request->first);
        ::close(request->first);
        const int process = pid > 0 ? static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)) : -1;
        if (!sendDescriptor(serverSocket, process, pid > 0 ? "started" : "failed"))
            break;
        if (process >= 0)
            ::close(process);
    }
}

} // namespace nqi::reading
