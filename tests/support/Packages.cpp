/*
 * Builds packages for tests by running the make-package tool as a child process. A container is
 * made in two steps: the files are written to a temporary directory and signed there, then the
 * tool runs again to pack that directory. sampleFiles() reads a built example into the same map of
 * names and bytes that the makers take, so a test can change entries in between.
 */
#include "support/Packages.h"

#include "support/Files.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

namespace test {

void run(const std::vector<std::string>& command)
{
    std::vector<char*> arguments;
    arguments.reserve(command.size() + 1);
    for (const std::string& argument : command)
        arguments.push_back(const_cast<char*>(argument.c_str()));
    // The array borrows the strings of the command, and the null pointer marks its end for the
    // child. The command needs at least the program's name.
    arguments.push_back(nullptr);

    pid_t child = 0;
    int status = 0;
    // The program is looked up in PATH and gets its arguments without a shell, so spaces need no
    // quoting. The raw wait status is 0 only for a normal exit with code 0; another exit code or a
    // signal makes it non-zero.
    if (posix_spawnp(&child, arguments[0], nullptr, nullptr, arguments.data(), environ) != 0 ||
        waitpid(child, &status, 0) != child || status != 0)
        throw std::runtime_error(command[0] + " failed");
}

void makePackage(const std::vector<std::string>& arguments)
{
    std::vector<std::string> command = {sourceDir() / "tools/make-package", "--keys", buildDir() / "keys"};
    command.insert(command.end(), arguments.begin(), arguments.end());
    run(command);
}

void makeDirectoryPackage(const std::filesystem::path& directory, const PackageFiles& files)
{
    for (const auto& [name, bytes] : files)
        writeFile(directory / name, bytes);
    if (!exists(directory / "package.xml"))
        writeFile(directory / "package.xml", R"(<package version="2.0" config="ar.xml" cert="cert.pem"/>)");
    makePackage({directory});
}

void makeContainer(const std::filesystem::path& container, const PackageFiles& files)
{
    const TemporaryDirectory directory;
    makeDirectoryPackage(directory.path(), files);
    makePackage({directory.path(), container});
}

PackageFiles sampleFiles(const std::string& name, const std::string& script)
{
    namespace fs = std::filesystem;
    PackageFiles files;
    const fs::path sample = buildDir() / "examples" / name;
    // Keys are paths relative to the sample, so files in subdirectories keep their place when
    // written elsewhere.
    for (const auto& entry : fs::recursive_directory_iterator(sample))
        if (entry.is_regular_file())
            files[fs::relative(entry.path(), sample).string()] = readFile(entry.path());
    if (!script.empty())
        files["main.lua"] = script;
    files.erase("cert.pem");
    return files;
}

} // namespace test
