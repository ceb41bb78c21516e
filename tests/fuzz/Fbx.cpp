#include "Entries.h"
#include "plugins/fbx/ReaderWriterFBX.h"

#include <osg/Notify>
#include <osgDB/Options>

#include <atomic>
#include <cstddef>
#include <sstream>
#include <stdexcept>
#include <string>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define NQ_SANITIZER_ALLOCATOR 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define NQ_SANITIZER_ALLOCATOR 1
#endif
#endif

#ifdef NQ_SANITIZER_ALLOCATOR
#if __has_include(<sanitizer/allocator_interface.h>)
#include <sanitizer/allocator_interface.h>
#else
// The sanitizer runtimes of GCC have these, but not their header.
extern "C" {
std::size_t __sanitizer_get_allocated_size(const volatile void* pointer);
int __sanitizer_install_malloc_and_free_hooks(void (*malloc_hook)(const volatile void*, std::size_t),
                                              void (*free_hook)(const volatile void*));
}
#endif
#else
#include <malloc.h>
#endif

namespace fuzz {

namespace {

/// The most heap that reading a file may hold per byte of it, and besides. A binary file's arrays inflate up to a
/// thousandfold and become vertices, normals and maps of several times their size; what passes this is out of
/// proportion.
constexpr std::int64_t HEAP_PER_BYTE = 16 << 10;
constexpr std::int64_t HEAP_ALLOWANCE = 64 << 20;

#ifdef NQ_SANITIZER_ALLOCATOR

std::atomic<bool> counting{false};
std::atomic<std::int64_t> live{0};
std::atomic<std::int64_t> peak{0};

void countAllocation(const volatile void*, std::size_t size)
{
    if (!counting.load(std::memory_order_relaxed))
        return;
    const std::int64_t now = live.fetch_add(static_cast<std::int64_t>(size)) + static_cast<std::int64_t>(size);
    for (std::int64_t high = peak.load(); now > high && !peak.compare_exchange_weak(high, now);) {
    }
}

void countRelease(const volatile void* pointer)
{
    if (pointer && counting.load(std::memory_order_relaxed))
        live.fetch_sub(static_cast<std::int64_t>(__sanitizer_get_allocated_size(pointer)));
}

/// The most heap held at once while it lives, from the sanitizer's allocator.
class HeapCount {
public:
    HeapCount()
    {
        static const bool installed = __sanitizer_install_malloc_and_free_hooks(countAllocation, countRelease) != 0;
        if (!installed)
            throw std::runtime_error("The sanitizer takes no more allocation hooks");
        live = 0;
        peak = 0;
        counting = true;
    }
    ~HeapCount() { counting = false; }
    HeapCount(const HeapCount&) = delete;
    HeapCount& operator=(const HeapCount&) = delete;

    std::int64_t held() const { return peak.load(); }
};

#else

/// The heap held now more than when it was made, from the C library's allocator; the result of a read is all of
/// what the read holds at its end.
class HeapCount {
public:
    HeapCount() : start_(inUse()) {}

    std::int64_t held() const { return inUse() - start_; }

private:
    static std::int64_t inUse()
    {
        const struct mallinfo2 info = mallinfo2();
        return static_cast<std::int64_t>(info.uordblks + info.hblkhd);
    }

    std::int64_t start_;
};

#endif

/// Keeps the reader off the disk: a file that the bytes name is not there.
class NoFiles : public osgDB::ReadFileCallback {
public:
    osgDB::ReaderWriter::ReadResult readImage(const std::string&, const osgDB::Options*) override
    {
        return osgDB::ReaderWriter::ReadResult::FILE_NOT_FOUND;
    }
    osgDB::ReaderWriter::ReadResult readNode(const std::string&, const osgDB::Options*) override
    {
        return osgDB::ReaderWriter::ReadResult::FILE_NOT_FOUND;
    }
};

} // namespace

bool readFbx(Bytes bytes)
{
    static const bool quiet = [] {
        osg::setNotifyLevel(osg::FATAL);
        return true;
    }();
    (void)quiet;
    static const osg::ref_ptr<osgDB::Options> options = [] {
        osg::ref_ptr<osgDB::Options> options = new osgDB::Options;
        options->setReadFileCallback(new NoFiles);
        return options;
    }();
    static const pluginfbx::ReaderWriterFBX reader;
    std::istringstream stream(std::string(bytes.begin(), bytes.end()));
    const HeapCount heap;
    const osgDB::ReaderWriter::ReadResult result = reader.readNode(stream, options.get());
    const std::int64_t held = heap.held();
    if (held > HEAP_PER_BYTE * static_cast<std::int64_t>(bytes.size()) + HEAP_ALLOWANCE)
        throw std::runtime_error("Reading a file of " + std::to_string(bytes.size()) + " bytes held " +
                                 std::to_string(held) + " bytes of heap");
    return result.success();
}

} // namespace fuzz
