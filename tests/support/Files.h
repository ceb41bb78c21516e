#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace test {

/// The top of the repository.
std::filesystem::path sourceDir();

/// The top of the build folder.
std::filesystem::path buildDir();

std::string readFile(const std::filesystem::path& path);

/// Creates the missing folders of the path too.
void writeFile(const std::filesystem::path& path, std::string_view bytes);

/// A new, empty folder that is removed with all it holds.
class TemporaryDirectory {
public:
    TemporaryDirectory();
    ~TemporaryDirectory();

    TemporaryDirectory(const TemporaryDirectory&) = delete;
    TemporaryDirectory& operator=(const TemporaryDirectory&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::filesystem::path& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

} // namespace test
