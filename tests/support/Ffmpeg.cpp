/*
 * Runs the ffmpeg program through the shell in a temporary folder and returns the output file's
 * bytes, read before the folder is removed.
 */
#include "support/Ffmpeg.h"

#include "support/Files.h"

#include <cstdlib>
#include <stdexcept>

namespace test {

std::string ffmpeg(const std::string& arguments)
{
    const TemporaryDirectory folder;
    const std::string command = "ffmpeg -nostdin -v error " + arguments + " '" + (folder / "output").string() + "'";
    if (std::system(command.c_str()) != 0)
        throw std::runtime_error("Failed: " + command);
    return readFile(folder / "output");
}

std::string ffmpeg(std::string_view input, const std::string& arguments)
{
    const TemporaryDirectory folder;
    writeFile(folder / "input", input);
    // This folder outlives the inner call, which has its own for the output.
    return ffmpeg("-i '" + (folder / "input").string() + "' " + arguments);
}

} // namespace test
