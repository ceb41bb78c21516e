/*
 * Reads an archive into files by name, and matches a refusal by part of its message.
 */
#pragma once

#include "foundation/Exception.h"
#include "packages/FilesArchive.h"
#include "support/Files.h"
#include "support/Packages.h"

#include <gmock/gmock.h>

namespace test {

inline PackageFiles contentOf(const nqi::FilesArchive& archive)
{
    PackageFiles files;
    for (const std::string& name : archive.getFilesList())
        files[name] = archive.loadFileToString(name);
    return files;
}

inline auto isRefusedWith(const std::string& text)
{
    // An exception that is not of this type fails the match, whatever its text.
    return testing::ThrowsMessage<nqi::Exception>(testing::HasSubstr(text));
}

} // namespace test
