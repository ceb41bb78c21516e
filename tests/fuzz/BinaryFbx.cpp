// binary_fbx TEXT BINARY: writes the text FBX file in the binary format of its version, for the seeds of the FBX
// fuzz target.
#include "plugins/fbx/format/Format.h"

#include <fstream>
#include <iostream>
#include <iterator>

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::cerr << "Usage: binary_fbx TEXT BINARY\n";
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    std::ofstream(argv[2], std::ios::binary) << fbxfile::writeBinary(fbxfile::readText(text));
    return 0;
}
