/*
 * Inflates the blocks of another ByteSource into one buffer that is reused for each call. next()
 * runs until the buffer is full or the source ends between two gzip members; an end inside a
 * member throws.
 */
#include "packages/GzipReader.h"

#include "foundation/Exception.h"

namespace nqi {

GzipReader::GzipReader(ByteSource& source) : source_(source), block_(blockSize)
{
    constexpr int expectGzipWrapper = 16;
    if (inflateInit2(&stream_, MAX_WBITS + expectGzipWrapper) != Z_OK)
        throw std::bad_alloc();
}

GzipReader::~GzipReader()
{
    inflateEnd(&stream_);
}

ByteSource::Block GzipReader::next()
{
    stream_.next_out = block_.data();
    stream_.avail_out = static_cast<uInt>(block_.size());
    // memberEnded_ starts as false, so an empty source counts as truncated and not as empty data.
    while (stream_.avail_out > 0 && (!memberEnded_ || startNextMember()))
        inflateSome();
    return {block_.data(), stream_.next_out};
}

/// False when the source has no more.
bool GzipReader::refill()
{
    // The source's block is valid only until its next call, so a new one is fetched only when the
    // old one is used up.
    if (stream_.avail_in == 0) {
        const Block input = source_.next();
        stream_.next_in = const_cast<Bytef*>(input.data());
        stream_.avail_in = static_cast<uInt>(input.size());
    }
    return stream_.avail_in > 0;
}

/// Gzip data may have several members, and some tar programs pad it with zeros.
bool GzipReader::startNextMember()
{
    // Zeros are skipped across block borders. The first other byte must begin a new gzip header,
    // or inflate() reports damage.
    for (; refill(); ++stream_.next_in, --stream_.avail_in) {
        if (*stream_.next_in != 0) {
            inflateReset(&stream_);
            return true;
        }
    }
    return false;
}

void GzipReader::inflateSome()
{
    if (!refill())
        throw ArchiveException("TGZ", "the payload is truncated");

    // There is input and room for output at this point, so inflate() can make progress and any
    // result but these two means damage.
    const int result = inflate(&stream_, Z_NO_FLUSH);
    memberEnded_ = result == Z_STREAM_END;
    if (result != Z_OK && !memberEnded_)
        throw ArchiveException("TGZ",
                               std::string("the payload is damaged: ") + (stream_.msg ? stream_.msg : zError(result)));
}

} // namespace nqi
