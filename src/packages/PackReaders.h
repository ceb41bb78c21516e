#pragma once

#include "packages/ContentContext.h"
#include "packages/FilesArchive.h"

namespace nqi {

/// Loads one kind of source.
class PackReader {
public:
    virtual ~PackReader() = default;

    /// The context is preprocessed and has its content registry. The stream is in a failed state where the source is
    /// no readable file. A reader that throws must leave the scene as it was.
    virtual void read(std::istream& stream, const ContentContext& context) = 0;
};

/// A reader of sources that hold a whole package, which goes to the content registry to be verified and read.
class ArchivePackReader : public PackReader {
public:
    void read(std::istream& stream, const ContentContext& context) final;

private:
    virtual ArchivePtr open(std::istream& stream, const std::string& sourceName) const = 0;
};

/// The NQA container in the stream.
class NQAReader : public ArchivePackReader {
    ArchivePtr open(std::istream& stream, const std::string& sourceName) const override;
};

/// The directory whose path stands before the last '.' of the source name.
class NQIDirReader : public ArchivePackReader {
    ArchivePtr open(std::istream& stream, const std::string& sourceName) const override;
};

/// The embedded resources.
class NQIResReader : public ArchivePackReader {
    ArchivePtr open(std::istream& stream, const std::string& sourceName) const override;
};

} // namespace nqi
