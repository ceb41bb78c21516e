#pragma once

#include "reading/Product.h"
#include "reading/Protocol.h"

#include <osg/Object>
#include <osg/ref_ptr>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace nqi::reading {

/// What the reading process may take for one read. A read that goes past one is refused.
struct ReadLimits {
    /// Its address space, the libraries' code included.
    static constexpr std::uint64_t addressSpace = std::uint64_t{1536} << 20;
    /// Its processor time, and as much again for each file that it names.
    static constexpr int cpuSeconds = 3;
    /// From its start to its product, as the runtime counts it, and as much again for each file that it names; the
    /// runtime kills it then.
    static constexpr std::chrono::seconds wallTime{5};
    /// The longest that a read may take, the files that it names included.
    static constexpr std::chrono::seconds wholeTime{30};
    /// The files of one read, the one read first and all that it names.
    static constexpr int maxNamedFiles = 256;
    /// The most files, one within another, that a read reads in its process.
    static constexpr std::size_t maxNesting = 16;
    /// The most times that a read is made again without a file that it names, which broke its reader.
    static constexpr int maxAttempts = 4;
};

/// A file that a file names, as the runtime hands it to the reading process: its entry and bytes, screened, which the
/// process reads with the readers that read the file that names it; or the product of a file that the runtime read
/// itself, of a kind whose reader is ours.
struct NamedFile {
    std::string entry;
    std::string bytes;
    bool product = false;
};

/// The file that a file names, or none where the archive lacks it or it is refused (and then its own record says
/// why). Takes the name as the file gives it, the kind of object, and the folders to look in.
using FileSource = std::function<std::optional<NamedFile>(const std::string& name, Wanted what,
                                                          const std::vector<std::string>& folders)>;

/// Reads a package's file through the scene-graph library's readers in a process of its own, which the reading server
/// (ReadingServer.h) forks for the read, under ReadLimits and a filter of system calls that lets it reach neither the
/// disk nor the network, and rebuilds what it hands back with readProduct(). A crash, a hang or an overrun of the
/// process is a refusal like any other. The files that it names are read in the same process, each with ReadLimits
/// of its own; one that crashes, hangs or overruns it is refused by name, and the file is read again without it. The first call starts the server, and a call after the server has gone starts
/// it again; every call ends its process. Any thread may call.
class ReadingProcess {
public:
    struct Outcome {
        osg::ref_ptr<osg::Object> object; ///< Null when refused.
        std::string refusal;              ///< Why not, for the record of the read.
    };

    /// Why the bytes of a read are not to be read, or "". It runs on a thread of its own while the reading process
    /// reads them; until it has let them through, the records of the read are held back and nothing that the process
    /// hands back is taken.
    using Screen = std::function<std::string()>;

    /// Notes about parts left out go to the log, naming `entry`. Not for a font: see readFont(). Where the screen
    /// refuses the bytes, its reason is the refusal, whatever the process makes of them.
    static Outcome read(Wanted what, const std::string& entry, std::string_view bytes, const FileSource& files,
                        const FontSource& fonts, const Screen& screen = {});

    struct FontOutcome {
        osg::ref_ptr<osgText::Font> font; ///< Null when refused.
        std::string refusal;
    };

    /// The font of those bytes, whose glyphs the reading process draws (FontProduct.h): the viewer runs no font parser
    /// on them. Refused where the font crashed, hung or overran the reading process, is no font, or is beyond
    /// FontLimits.
    static FontOutcome readFont(const std::string& entry, std::string_view bytes);

    /// Makes the running program its own reading server, started with readingServerArgument (ReadingServer.h): a
    /// viewer that carries its package is one file. Called by main() before any read.
    static void serveFromThisProgram();

    /// The reading server's program: the running one where it serves reads itself, else "nq_read" next to the running
    /// executable or in the nearest folder above it that holds one, as the tests of a build tree lie below the
    /// programs. "" where there is none.
    static const std::string& program();
};

} // namespace nqi::reading
