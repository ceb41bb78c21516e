/*
 * Times the opening of an encrypted package through the reader registry, against a reference that
 * takes the same payload through AesReader and libarchive. Both work on one generated container,
 * built at the first call of sample() and kept until the process ends. package_open also reports
 * how much memory one opening needs at its peak. The reference reads the header and decrypts the
 * key once, before its loop, so its time covers the payload alone.
 */
#include "PeakMemory.h"

#include "packages/Ciphers.h"
#include "packages/ContentRegistry.h"
#include "packages/PackReaderRegistry.h"
#include "support/Files.h"
#include "support/Packages.h"

#include <archive.h>
#include <archive_entry.h>
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <fstream>
#include <random>

namespace {

constexpr std::size_t mebibyte = 1 << 20;

/// A container of 64 MiB. Like a real one, it is mostly media that do not compress, and some models that do.
struct Sample {
    Sample()
    {
        // At 4 MiB each, the 18 files are 72 MiB unpacked: the media stay at 56 MiB and the models
        // shrink from 16 to about 8, which makes the 64 MiB.
        constexpr int mediaFiles = 14;
        constexpr int modelFiles = 4;
        constexpr unsigned modelByteValues = 11; // Compresses to a half.

        // The default seed gives the same bytes in each run, so that results can be compared.
        std::mt19937 random;
        test::PackageFiles files = {{"ar.xml", "<markers/>"}};
        for (int index = 0; index < mediaFiles + modelFiles; ++index) {
            std::string& bytes = files["file" + std::to_string(index)];
            bytes.resize(4 * mebibyte);
            for (char& byte : bytes)
                byte = static_cast<char>(index < mediaFiles ? random() : random() % modelByteValues);
            unpackedSize += bytes.size();
        }
        test::makeContainer(path, files);
    }

    // Must stay before path, which is made from it.
    test::TemporaryDirectory folder;
    std::string path = folder / "sample.nqa";
    std::size_t unpackedSize = 0;
};

const Sample& sample()
{
    static const Sample instance;
    return instance;
}

void package_open(benchmark::State& state)
{
    // Leaves the archive as it is handed over, so that no work on the content is timed.
    struct Reader : nqi::ContentReader {
        void read(const nqi::ArchivePtr& archive, const nqi::ContentContext&) override
        {
            benchmark::DoNotOptimize(archive.get());
        }
    };
    nqi::ContentRegistry contentRegistry;
    contentRegistry.registerReader("2.0", std::make_shared<Reader>());

    nqi::ContentContext context;
    context.sourceName = sample().path;
    context.contentRegistry = &contentRegistry;
    // The container alone: no scene, and so no camera to open for it.
    context.loadFlags = nqi::ContentContext::LOAD_ALL & ~nqi::ContentContext::LOAD_SCENE;
    const auto open = [&] {
        std::ifstream file(context.sourceName, std::ios::binary);
        nqi::PackReaderRegistry::instance().readPackage(file, context);
    };

    for (auto _ : state)
        open();
    // Measured on one more opening, outside the timed loop. A growth of 90 MiB over the 72
    // unpacked would give 1.25.
    state.counters["peak_growth_over_unpacked"] = bench::peakGrowthOf(open) / static_cast<double>(sample().unpackedSize);
}

/// The files of the payload, through libarchive's own gzip filter, and the CRC-32 of their bytes: the filter does not
/// check the trailer of the gzip stream, which our reader does, so the reference does the sum itself.
std::pair<std::vector<std::unique_ptr<char[]>>, uLong> unpack(nqi::ByteSource& payload)
{
    const std::unique_ptr<archive, decltype(&archive_read_free)> tar(archive_read_new(), archive_read_free);
    archive_read_support_filter_gzip(tar.get());
    archive_read_support_format_tar(tar.get());
    const auto supply = [](archive*, void* source, const void** data) -> la_ssize_t {
        // An empty block returns 0, which libarchive takes as the end of the input.
        const auto block = static_cast<nqi::ByteSource*>(source)->next();
        *data = block.data();
        return std::ssize(block);
    };
    archive_read_open(tar.get(), &payload, nullptr, supply, nullptr);

    std::vector<std::unique_ptr<char[]>> files;
    uLong sum = crc32(0, nullptr, 0);
    for (archive_entry* entry = nullptr; archive_read_next_header(tar.get(), &entry) == ARCHIVE_OK;) {
        const auto size = static_cast<std::size_t>(archive_entry_size(entry));
        files.push_back(std::make_unique_for_overwrite<char[]>(size));
        const auto read = archive_read_data(tar.get(), files.back().get(), size);
        // A failed read returns a negative number, which as an unsigned length would run far past
        // the buffer: -30 would become 4,294,967,266. It counts as no bytes instead.
        sum = crc32(sum, reinterpret_cast<const Bytef*>(files.back().get()),
                    static_cast<uInt>(std::max(read, la_ssize_t{0})));
    }
    return {std::move(files), sum};
}

void package_open_ref(benchmark::State& state)
{
    constexpr int headerLines = 3;
    std::ifstream file(sample().path, std::ios::binary);
    std::string keyLine;
    // Each call replaces the text, so keyLine ends up holding the third line.
    for (int line = 0; line < headerLines; ++line)
        std::getline(file, keyLine);
    const auto key = nqi::decryptRsa(keyLine, test::readFile(test::buildDir() / "keys/viewer.key"));
    std::array<std::uint8_t, nqi::AesReader::ivSize> iv;
    file.read(reinterpret_cast<char*>(iv.data()), iv.size());
    const std::streampos payloadStart = file.tellg();

    for (auto _ : state) {
        // A pass that ran into the end of the file leaves its flags set, and seekg does not move a
        // stream that has failed.
        file.clear();
        nqi::AesReader payload(file.seekg(payloadStart), key, iv);
        benchmark::DoNotOptimize(unpack(payload));
    }
}

BENCHMARK(package_open)->Unit(benchmark::kMillisecond);
BENCHMARK(package_open_ref)->Unit(benchmark::kMillisecond);

} // namespace
