# Writes OUTPUT, a source file in which FUNCTION returns the names and bytes of FILES.
set(entries "")
foreach(file IN LISTS FILES)
    cmake_path(GET file FILENAME name)
    file(SIZE ${file} size)
    file(READ ${file} bytes HEX)
    string(REGEX REPLACE "(..)" "\\\\x\\1" bytes "${bytes}")
    string(APPEND entries "        {\"${name}\", {\"${bytes}\", ${size}}},\n")
endforeach()

string(REGEX MATCH "^(.+)::([^:]+)$" _ ${FUNCTION})
file(WRITE ${OUTPUT} "#include \"foundation/EmbeddedFile.h\"

namespace ${CMAKE_MATCH_1} {

std::span<const NQ::EmbeddedFile> ${CMAKE_MATCH_2}()
{
    static constexpr NQ::EmbeddedFile files[] = {
${entries}    };
    return files;
}

}
")
