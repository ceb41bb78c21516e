#pragma once

#include <string>

namespace test {

/// A progressive JPEG of `components` channels (1, or 4 with the Adobe marker of CMYK) of `side` by `side` pixels,
/// whose every coefficient is zero: a first scan of the DC coefficients, then `acScans` first scans of the AC
/// coefficients of each channel. A scan after the first of its band repeats it, which the decoder warns of and
/// decodes again, over every block: a few bytes a scan, and work of the picture's size.
inline std::string progressiveJpeg(int side, int components, int acScans)
{
    const auto marker = [](unsigned char kind, const std::string& body) {
        const std::size_t length = body.size() + 2;
        return std::string{'\xff', char(kind), char(length >> 8), char(length)} + body;
    };
    // One Huffman code, "0", for the one symbol of each table: a DC difference of 0, and an end-of-band run of
    // 2^14 blocks (with 14 bits more, all zero).
    const auto table = [](char kind, char symbol) { return std::string{kind} + '\1' + std::string(15, '\0') + symbol; };
    std::string file = "\xff\xd8";
    if (components == 4)
        file += marker(0xee, std::string("Adobe\0\x64\0\0\0\0\0", 12));
    file += marker(0xdb, std::string(1, '\0') + std::string(64, '\1'));
    std::string frame{8, char(side >> 8), char(side), char(side >> 8), char(side), char(components)};
    for (int c = 1; c <= components; ++c)
        frame += std::string{char(c), '\x11', '\0'};
    file += marker(0xc2, frame);
    file += marker(0xc4, table('\x00', '\x00') + table('\x10', '\xe0'));
    const int blocks = (side / 8) * (side / 8);
    std::string dcScan{char(components)};
    for (int c = 1; c <= components; ++c)
        dcScan += std::string{char(c), '\0'};
    file += marker(0xda, dcScan + std::string{0, 0, 0});
    file += std::string((blocks * components + 7) / 8, '\0');
    const int runs = (blocks + (1 << 14) - 1) >> 14;
    for (int scan = 0; scan < acScans; ++scan)
        for (int c = 1; c <= components; ++c) {
            file += marker(0xda, std::string{1, char(c), '\0', 1, 63, 0});
            file += std::string((runs * 15 + 7) / 8, '\0');
        }
    return file + "\xff\xd9";
}

/// A text model of one text, whose block holds `text` where its text is given.
inline std::string textModel(const std::string& text)
{
    return "#Ascii Scene\n#Version 161\n#Generator OpenSceneGraph 3.6.5\n\nosg::Geode {\n  UniqueID 1\n"
           "  Drawables 1 {\n    osgText::Text {\n      UniqueID 2\n" +
           text + "\n    }\n  }\n}\n";
}

/// A text model whose text opens a quotation that never closes: the library's text reader then reads on at the
/// end of its stream, writing a warning to standard output each time, without end.
inline std::string modelOfATextThatNeverCloses()
{
    return textModel("      Text TRUE \"hello");
}

} // namespace test
