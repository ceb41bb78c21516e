#pragma once

#include "packages/FileNames.h"
#include "packages/FilesArchive.h"

#include <functional>
#include <map>
#include <memory>

namespace nqi {

/// An archive that is put together in memory. Adding a name that is there already keeps the old entry.
class InplaceArchive : public FilesArchive {
public:
    /// The disk file is read whenever the entry is loaded.
    void addExistingFile(const std::string& path, const std::string& name);

    void addNewFile(std::string data, const std::string& name);

    /// Each load reads from where the stream stands now to its end at that time, so a writer may still be filling it.
    /// A stream that cannot seek gives its bytes once. Throws ArchiveException for a null stream.
    void addNewFile(std::shared_ptr<std::istream> stream, const std::string& name);

    std::list<std::string> getFilesList() const override { return namesOf(entries_); }
    bool hasFile(const std::string& name) const override { return entries_.contains(name); }

    /// Throws ArchiveException for a missing file.
    void loadFile(const std::string& name, std::ostream& stream) const override;

private:
    std::map<std::string, std::function<void(std::ostream&)>> entries_;
};

} // namespace nqi
