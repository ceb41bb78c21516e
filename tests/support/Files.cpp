/*
 * Reads and writes whole files as bytes for tests, and gives them temporary folders that vanish
 * with their object.
 */
#include "support/Files.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace test {

std::filesystem::path sourceDir()
{
    return NQ_SOURCE_DIR;
}

std::filesystem::path buildDir()
{
    return NQ_BUILD_DIR;
}

std::string readFile(const std::filesystem::path& path)
{
    std::ifstream file(path, std::ios::binary);
    if (!file)
        throw std::runtime_error("Cannot read " + path.string());
    std::ostringstream bytes;
    bytes << file.rdbuf();
    return std::move(bytes).str();
}

void writeFile(const std::filesystem::path& path, std::string_view bytes)
{
    std::filesystem::create_directories(path.parent_path());
    // Flushed within the check, so that a failure to write out buffered bytes throws too.
    if (!(std::ofstream(path, std::ios::binary) << bytes << std::flush))
        throw std::runtime_error("Cannot write " + path.string());
}

TemporaryDirectory::TemporaryDirectory()
{
    std::string name = std::filesystem::temp_directory_path() / "nq-test-XXXXXX";
    // mkdtemp replaces the X's in `name` itself, so the path is final only after this call.
    if (!mkdtemp(name.data()))
        throw std::runtime_error("Cannot create " + name);
    path_ = name;
}

TemporaryDirectory::~TemporaryDirectory()
{
    // With an error code remove_all reports failures there instead of throwing out of the
    // destructor.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

} // namespace test
