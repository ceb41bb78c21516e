// Writes the seeds of the font fuzz target: the products of real fonts at their first resolution, drawn as a reading
// process draws them.
//   font_seeds FOLDER FONT...

#include "reading/FontProduct.h"

#include <osgDB/Registry>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::cerr << "Usage: font_seeds FOLDER FONT...\n";
        return 2;
    }
    osgDB::ReaderWriter* reader = osgDB::Registry::instance()->getReaderWriterForExtension("ttf");
    if (!reader) {
        std::cerr << "font_seeds: the library has no font reader\n";
        return 1;
    }
    for (int i = 2; i < argc; ++i) {
        std::ifstream file(argv[i], std::ios::binary);
        const std::string bytes{std::istreambuf_iterator<char>(file), {}};
        std::istringstream stream(bytes);
        const osg::ref_ptr font = dynamic_cast<osgText::Font*>(reader->readObject(stream).getObject());
        if (!font) {
            std::cerr << "font_seeds: " << argv[i] << " is no font that the library reads\n";
            return 1;
        }
        const std::filesystem::path seed =
            std::filesystem::path(argv[1]) / std::filesystem::path(argv[i]).stem().concat(".product");
        std::ofstream(seed, std::ios::binary)
            << nqi::reading::writeFontProduct(bytes, *font, nqi::reading::ProductFont::firstResolution);
    }
    return 0;
}
