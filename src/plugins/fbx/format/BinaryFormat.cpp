#include "plugins/fbx/format/Format.h"

#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <new>
#include <thread>
#include <type_traits>

namespace fbxfile {
namespace {

constexpr std::string_view MAGIC{"Kaydara FBX Binary  \0\x1a\0", 23};
constexpr size_t HEADER_SIZE = MAGIC.size() + 4;
constexpr int MAX_DEPTH = 64;
/// Deflate cannot shrink data by more than this, so a larger claim is a lie.
constexpr uint64_t MAX_DEFLATE_RATIO = 1032;
constexpr uint32_t ENCODING_ZLIB = 1;
/// Compressed arrays that inflate to this many bytes in all are shared out among up to this many threads.
constexpr uint64_t PARALLEL_INFLATION_SIZE = 1 << 20;
constexpr size_t MAX_INFLATING_THREADS = 4;
/// The arrays of one file, stored as they are kept (eight bytes a value, whatever the file's type), take no more than
/// this many times the file's bytes, and this many bytes besides: deflate and the widening of narrow values
/// together could make a file of a hundred kilobytes claim a gigabyte.
constexpr uint64_t MAX_STORED_RATIO = 64;
constexpr uint64_t STORED_ALLOWANCE = uint64_t{64} << 20;
/// Arrays of at least this many bytes are written compressed.
constexpr size_t COMPRESSION_THRESHOLD = 128;

class Cursor {
public:
    Cursor(std::string_view bytes, size_t position) : bytes_(bytes), position_(position) {}

    size_t position() const { return position_; }
    size_t remaining() const { return bytes_.size() - position_; }

    template <typename T>
    T read()
    {
        need(sizeof(T));
        T value;
        std::memcpy(&value, bytes_.data() + position_, sizeof(T));
        position_ += sizeof(T);
        return value;
    }

    std::string_view take(uint64_t count)
    {
        need(count);
        std::string_view part = bytes_.substr(position_, count);
        position_ += count;
        return part;
    }

    void seek(uint64_t position)
    {
        if (position > bytes_.size())
            throw FormatError("An FBX record ends past the end of the file");
        position_ = position;
    }

private:
    void need(uint64_t count) const
    {
        if (count > remaining())
            throw FormatError("The FBX file ends in the middle of a record");
    }

    std::string_view bytes_;
    size_t position_;
};

/// Widens `count` values of type T stored in `data` into `out`.
template <typename T, typename Wide>
void unpack(std::string_view data, uint64_t count, Wide* out)
{
    for (uint64_t i = 0; i < count; ++i) {
        T value;
        std::memcpy(&value, data.data() + i * sizeof(T), sizeof(T));
        out[i] = static_cast<Wide>(value);
    }
}

/// An array's values as their kind stores them: integers or reals.
template <typename T, typename Wide>
void unpack(std::string_view data, uint64_t count, std::vector<Wide>& out)
{
    out.resize(count);
    unpack<T>(data, count, out.data());
}

size_t elementSize(char type)
{
    switch (type) {
    case 'b':
    case 'c':
        return 1;
    case 'i':
    case 'f':
        return 4;
    default:
        return 8;
    }
}

/// A compressed array of a property, to be inflated once all records are read: `count` values of the file's type
/// letter, widened into the property's integers or reals. The property stays where it is from then on.
struct PendingArray {
    std::string_view compressed;
    char type;
    uint64_t count;
    Property* property = nullptr;

    uint64_t size() const { return count * elementSize(type); }
};

/// Decompresses whole arrays, reusing its state from one array to the next.
class Inflater {
public:
    Inflater() : decompressor_(libdeflate_alloc_decompressor())
    {
        if (!decompressor_)
            throw std::bad_alloc();
    }

    /// Inflates the array straight into its place; the stream's checksum is verified.
    void inflate(const PendingArray& array)
    {
        switch (array.type) {
        case 'd':
            inflateWidened<double>(array, array.property->reals);
            return;
        case 'l':
            inflateWidened<int64_t>(array, array.property->integers);
            return;
        case 'f':
            inflateWidened<float>(array, array.property->reals);
            return;
        case 'i':
            inflateWidened<int32_t>(array, array.property->integers);
            return;
        default:
            inflateWidened<uint8_t>(array, array.property->integers);
            return;
        }
    }

    static void checkClaim(std::string_view compressed, uint64_t size)
    {
        if (size > compressed.size() * MAX_DEFLATE_RATIO + 64)
            throw FormatError("A compressed FBX array claims more data than it can hold");
    }

private:
    /// The values of type T go to the end of the property's eight-byte values, and are widened from the front: each
    /// is read before its wide value is written, which ends where the narrow values not yet read begin. So no array
    /// is held twice.
    template <typename T, typename Wide>
    void inflateWidened(const PendingArray& array, std::vector<Wide>& out)
    {
        static_assert(sizeof(Wide) == 8 && sizeof(T) <= sizeof(Wide));
        out.resize(array.count);
        char* bytes = reinterpret_cast<char*>(out.data());
        const size_t narrowStart = (sizeof(Wide) - sizeof(T)) * array.count;
        inflateInto(array.compressed, bytes + narrowStart, array.size());
        if constexpr (!std::is_same_v<T, Wide>)
            for (uint64_t i = 0; i < array.count; ++i) {
                T value;
                std::memcpy(&value, bytes + narrowStart + i * sizeof(T), sizeof(T));
                out[i] = static_cast<Wide>(value);
            }
    }

    void inflateInto(std::string_view compressed, void* out, uint64_t size)
    {
        const libdeflate_result status =
            libdeflate_zlib_decompress(decompressor_.get(), compressed.data(), compressed.size(), out, size, nullptr);
        if (status != LIBDEFLATE_SUCCESS)
            throw FormatError("A compressed FBX array is damaged");
    }

    struct Free {
        void operator()(libdeflate_decompressor* decompressor) const { libdeflate_free_decompressor(decompressor); }
    };
    std::unique_ptr<libdeflate_decompressor, Free> decompressor_;
};

/// Inflates the arrays in file order; the first that fails throws as it would have while its record was read.
void inflateInOrder(const std::vector<PendingArray>& arrays)
{
    Inflater inflater;
    for (const PendingArray& array : arrays)
        inflater.inflate(array);
}

/// Inflates the arrays, on a few threads where there is enough to share out. Each array is inflated by one thread
/// into its own place, so the result does not depend on how many run. When one fails, they are inflated again in
/// file order, so that the error is the one that reading them in order gives.
void inflateAll(const std::vector<PendingArray>& arrays)
{
    uint64_t total = 0;
    for (const PendingArray& array : arrays)
        total += array.size();
    const size_t threads = std::min<size_t>({MAX_INFLATING_THREADS, std::max(1u, std::thread::hardware_concurrency()),
                                             arrays.size()});
    if (total < PARALLEL_INFLATION_SIZE || threads < 2) {
        inflateInOrder(arrays);
        return;
    }
    // The reading thread takes the arrays from the largest down, the helpers from the smallest up: a helper that a
    // busy machine holds back keeps no more than a small array from the reading thread.
    std::vector<const PendingArray*> order;
    order.reserve(arrays.size());
    for (const PendingArray& array : arrays)
        order.push_back(&array);
    std::stable_sort(order.begin(), order.end(),
                     [](const PendingArray* a, const PendingArray* b) { return a->size() > b->size(); });
    std::mutex taking;
    size_t front = 0, back = order.size();
    std::atomic<bool> failed{false};
    const auto take = [&](bool largest) -> const PendingArray* {
        const std::lock_guard lock(taking);
        if (front == back || failed)
            return nullptr;
        return largest ? order[front++] : order[--back];
    };
    const auto work = [&](bool largest) noexcept {
        try {
            Inflater inflater;
            while (const PendingArray* array = take(largest))
                inflater.inflate(*array);
        } catch (...) {
            failed = true;
        }
    };
    std::vector<std::thread> helpers;
    try {
        while (helpers.size() + 1 < threads)
            helpers.emplace_back(work, false);
    } catch (...) {
        // Fewer helpers, or none (a thread or its memory not to be had): this thread takes what they leave.
    }
    work(true);
    for (std::thread& helper : helpers)
        helper.join();
    if (failed)
        inflateInOrder(arrays);
}

/// The bytes that a file's arrays may still take once stored.
class ArrayBudget {
public:
    explicit ArrayBudget(uint64_t fileSize) : left_(fileSize * MAX_STORED_RATIO + STORED_ALLOWANCE) {}

    void take(uint64_t count)
    {
        const uint64_t bytes = count * sizeof(int64_t);
        if (bytes > left_)
            throw FormatError("The arrays of the FBX file hold more values than a file of its size may");
        left_ -= bytes;
    }

private:
    uint64_t left_;
};

/// Reads an array property. A compressed one gets its place, and is left to inflate with the others.
Property readArray(Cursor& cursor, char type, std::vector<PendingArray>& pending, ArrayBudget& budget)
{
    const auto count = cursor.read<uint32_t>();
    const auto encoding = cursor.read<uint32_t>();
    const auto length = cursor.read<uint32_t>();
    const std::string_view data = cursor.take(length);
    const uint64_t size = uint64_t{count} * elementSize(type);
    budget.take(count);
    Property property;
    property.kind = type == 'c' ? Property::Kind::BoolArray : static_cast<Property::Kind>(type);
    if (encoding == ENCODING_ZLIB) {
        Inflater::checkClaim(data, size);
        pending.push_back({data, type, count}); // The record gives the property its place.
        return property;
    }
    if (encoding != 0 || length != size)
        throw FormatError("An FBX array has the wrong size");
    switch (type) {
    case 'b':
    case 'c':
        unpack<uint8_t>(data, count, property.integers);
        break;
    case 'i':
        unpack<int32_t>(data, count, property.integers);
        break;
    case 'l':
        unpack<int64_t>(data, count, property.integers);
        break;
    case 'f':
        unpack<float>(data, count, property.reals);
        break;
    case 'd':
        unpack<double>(data, count, property.reals);
        break;
    }
    return property;
}

Property readProperty(Cursor& cursor, std::vector<PendingArray>& pending, ArrayBudget& budget)
{
    const char type = cursor.read<char>();
    using Kind = Property::Kind;
    switch (type) {
    case 'C':
        return Property::ofInteger(Kind::Bool, cursor.read<uint8_t>() != 0);
    case 'Y':
        return Property::ofInteger(Kind::Int16, cursor.read<int16_t>());
    case 'I':
        return Property::ofInteger(Kind::Int32, cursor.read<int32_t>());
    case 'L':
        return Property::ofInteger(Kind::Int64, cursor.read<int64_t>());
    case 'F':
        return Property::ofReal(Kind::Float, cursor.read<float>());
    case 'D':
        return Property::ofReal(Kind::Double, cursor.read<double>());
    case 'S':
    case 'R': {
        const auto length = cursor.read<uint32_t>();
        return Property::ofString(std::string(cursor.take(length)), static_cast<Kind>(type));
    }
    case 'b':
    case 'c':
    case 'i':
    case 'l':
    case 'f':
    case 'd':
        return readArray(cursor, type, pending, budget);
    default:
        throw FormatError("An FBX property has an unknown type");
    }
}

class BinaryReader {
public:
    BinaryReader(std::string_view bytes, int version) : bytes_(bytes), wide_(version >= 7500), budget_(bytes.size()) {}

    /// Reads the top level's records and then inflates their compressed arrays.
    void readFile(Cursor& cursor, Element& top)
    {
        try {
            readList(cursor, top, bytes_.size(), 0);
        } catch (...) {
            // A damaged array that comes before the fault tells first.
            inflateInOrder(pending_);
            throw;
        }
        inflateAll(pending_);
    }

private:
    /// Reads records until a null record or the end of the parent record. The top level has no parent to end it:
    /// its null record is what tells a whole file from one cut after any of its records.
    void readList(Cursor& cursor, Element& parent, size_t end, int depth)
    {
        if (depth > MAX_DEPTH)
            throw FormatError("FBX records are nested too deeply");
        while (cursor.position() < end && cursor.remaining() >= nullRecordSize()) {
            if (!readRecord(cursor, parent, depth))
                return;
        }
        if (depth == 0)
            throw FormatError("The FBX file ends before the null record that closes its top level");
    }

    uint64_t readOffset(Cursor& cursor) { return wide_ ? cursor.read<uint64_t>() : cursor.read<uint32_t>(); }
    size_t nullRecordSize() const { return wide_ ? 25 : 13; }

    /// Whether a record was read; false at a null record.
    bool readRecord(Cursor& cursor, Element& parent, int depth)
    {
        const size_t start = cursor.position();
        const uint64_t endOffset = readOffset(cursor);
        const uint64_t propertyCount = readOffset(cursor);
        const uint64_t propertyLength = readOffset(cursor);
        const auto nameLength = cursor.read<uint8_t>();
        if (endOffset == 0 && propertyCount == 0 && propertyLength == 0 && nameLength == 0)
            return false;
        if (endOffset <= start || endOffset > bytes_.size())
            throw FormatError("An FBX record has a bad end offset");
        Element& element = parent.add(std::string(cursor.take(nameLength)));
        const size_t propertiesStart = cursor.position();
        if (propertiesStart > endOffset || propertyLength > endOffset - propertiesStart ||
            propertyCount > propertyLength)
            throw FormatError("An FBX record has a bad property list");
        Cursor properties(bytes_.substr(0, propertiesStart + propertyLength), propertiesStart);
        // Reserved, so that a property whose array is left to inflate keeps its place.
        element.properties.reserve(propertyCount);
        for (uint64_t i = 0; i < propertyCount; ++i) {
            const size_t pending = pending_.size();
            element.properties.push_back(readProperty(properties, pending_, budget_));
            if (pending_.size() > pending)
                pending_.back().property = &element.properties.back();
        }
        cursor.seek(propertiesStart + propertyLength);
        Cursor children(bytes_.substr(0, endOffset), cursor.position());
        readList(children, element, endOffset, depth + 1);
        cursor.seek(endOffset);
        return true;
    }

    std::string_view bytes_;
    bool wide_;
    std::vector<PendingArray> pending_;
    ArrayBudget budget_;
};

class BinaryWriter {
public:
    explicit BinaryWriter(int version) : wide_(version >= 7500) {}

    std::string& out() { return out_; }

    void writeList(const std::vector<Element>& elements)
    {
        for (const Element& element : elements)
            writeRecord(element);
        writeNullRecord();
    }

    void writeNullRecord() { out_.append(wide_ ? 25 : 13, '\0'); }

    template <typename T>
    void put(T value)
    {
        out_.append(reinterpret_cast<const char*>(&value), sizeof(T));
    }

private:
    void putOffset(uint64_t value)
    {
        if (wide_)
            put<uint64_t>(value);
        else
            put<uint32_t>(static_cast<uint32_t>(value));
    }

    void patchOffset(size_t at, uint64_t value)
    {
        if (wide_)
            std::memcpy(out_.data() + at, &value, sizeof(value));
        else {
            const auto narrow = static_cast<uint32_t>(value);
            std::memcpy(out_.data() + at, &narrow, sizeof(narrow));
        }
    }

    void writeRecord(const Element& element)
    {
        const size_t offsetSize = wide_ ? 8 : 4;
        const size_t start = out_.size();
        putOffset(0);
        putOffset(element.properties.size());
        putOffset(0);
        put<uint8_t>(static_cast<uint8_t>(std::min<size_t>(element.name.size(), 255)));
        out_.append(element.name, 0, 255);
        const size_t propertiesStart = out_.size();
        for (const Property& property : element.properties)
            writeProperty(property);
        patchOffset(start + 2 * offsetSize, out_.size() - propertiesStart);
        if (!element.children.empty())
            writeList(element.children);
        patchOffset(start, out_.size());
    }

    template <typename T, typename Source>
    void writeArray(char type, const std::vector<Source>& values)
    {
        std::string data(values.size() * sizeof(T), '\0');
        for (size_t i = 0; i < values.size(); ++i) {
            const T value = static_cast<T>(values[i]);
            std::memcpy(data.data() + i * sizeof(T), &value, sizeof(T));
        }
        put<char>(type);
        put<uint32_t>(static_cast<uint32_t>(values.size()));
        if (data.size() >= COMPRESSION_THRESHOLD) {
            uLongf size = compressBound(data.size());
            std::string packed(size, '\0');
            compress(reinterpret_cast<Bytef*>(packed.data()), &size, reinterpret_cast<const Bytef*>(data.data()),
                     data.size());
            packed.resize(size);
            put<uint32_t>(ENCODING_ZLIB);
            put<uint32_t>(static_cast<uint32_t>(packed.size()));
            out_ += packed;
        } else {
            put<uint32_t>(0);
            put<uint32_t>(static_cast<uint32_t>(data.size()));
            out_ += data;
        }
    }

    void writeProperty(const Property& property)
    {
        using Kind = Property::Kind;
        switch (property.kind) {
        case Kind::Bool:
            put<char>('C');
            put<uint8_t>(property.integer != 0);
            break;
        case Kind::Int16:
            put<char>('Y');
            put<int16_t>(static_cast<int16_t>(property.integer));
            break;
        case Kind::Int32:
            put<char>('I');
            put<int32_t>(static_cast<int32_t>(property.integer));
            break;
        case Kind::Int64:
            put<char>('L');
            put<int64_t>(property.integer);
            break;
        case Kind::Float:
            put<char>('F');
            put<float>(static_cast<float>(property.real));
            break;
        case Kind::Double:
            put<char>('D');
            put<double>(property.real);
            break;
        case Kind::String:
        case Kind::Raw:
            put<char>(static_cast<char>(property.kind));
            put<uint32_t>(static_cast<uint32_t>(property.bytes.size()));
            out_ += property.bytes;
            break;
        case Kind::BoolArray:
            writeArray<uint8_t>('b', property.toIntegers());
            break;
        case Kind::Int32Array:
            writeArray<int32_t>('i', property.toIntegers());
            break;
        case Kind::Int64Array:
            writeArray<int64_t>('l', property.toIntegers());
            break;
        case Kind::FloatArray:
            writeArray<float>('f', property.toReals());
            break;
        case Kind::DoubleArray:
            writeArray<double>('d', property.toReals());
            break;
        }
    }

    bool wide_;
    std::string out_;
};

constexpr std::array<uint8_t, 16> FOOTER_ID{0xfa, 0xbc, 0xab, 0x09, 0xd0, 0xc8, 0xd4, 0x66,
                                            0xb1, 0x76, 0xfb, 0x83, 0x1c, 0xf7, 0x26, 0x7e};
constexpr std::array<uint8_t, 16> FOOTER_MAGIC{0xf8, 0x5a, 0x8c, 0x6a, 0xde, 0xf5, 0xd9, 0x7e,
                                               0xec, 0xe9, 0x0c, 0xe3, 0x75, 0x8f, 0x29, 0x0b};

} // namespace

bool isBinary(std::string_view bytes)
{
    return bytes.substr(0, MAGIC.size() - 3) == MAGIC.substr(0, MAGIC.size() - 3);
}

File readBinary(std::string_view bytes)
{
    if (!isBinary(bytes) || bytes.size() < HEADER_SIZE)
        throw FormatError("Not a binary FBX file");
    File file;
    file.binary = true;
    Cursor cursor(bytes, MAGIC.size());
    file.version = static_cast<int>(cursor.read<uint32_t>());
    if (file.version < OLDEST_VERSION || file.version > NEWEST_VERSION)
        throw FormatError("FBX version " + std::to_string(file.version) + " is not supported; versions " +
                          std::to_string(OLDEST_VERSION) + " to " + std::to_string(NEWEST_VERSION) + " are");
    BinaryReader(bytes, file.version).readFile(cursor, file.top);
    return file;
}

std::string writeBinary(const File& file)
{
    BinaryWriter writer(file.version);
    std::string& out = writer.out();
    out.append(MAGIC);
    writer.put<uint32_t>(static_cast<uint32_t>(file.version));
    writer.writeList(file.top.children);
    out.append(reinterpret_cast<const char*>(FOOTER_ID.data()), FOOTER_ID.size());
    out.append(4, '\0');
    out.append((16 - out.size() % 16) % 16, '\0');
    writer.put<uint32_t>(static_cast<uint32_t>(file.version));
    out.append(120, '\0');
    out.append(reinterpret_cast<const char*>(FOOTER_MAGIC.data()), FOOTER_MAGIC.size());
    return out;
}

File readFile(std::string_view bytes)
{
    return isBinary(bytes) ? readBinary(bytes) : readText(bytes);
}

} // namespace fbxfile
