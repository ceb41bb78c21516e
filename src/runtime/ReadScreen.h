#pragma once

#include <string>
#include <string_view>

namespace osg {
class Object;
}

namespace nqi {

/// The screen in front of the scene-graph library's readers. Those readers trust what a file's header claims (its
/// sizes, counts and nesting), and a package's files are anybody's: each file is screened here before its reader sees
/// a byte of it, and each object that a reader makes before it is kept. A package may hand them these kinds of file,
/// by extension: models ".osgt", ".osg", ".obj" and ".fbx" (whose reader is ours), pictures ".png", ".jpg", ".jpeg"
/// and ".bmp", shader sources of the extensions of the library's GLSL reader (NQ::shaderSourceRefusal()). Every other
/// kind is refused by name. Used on any thread.
class ReadScreen {
public:
    /// The most braces that a text model may nest; the reader descends once for each, on the stack.
    static constexpr int maxNesting = 256;

    /// Why the file of this archive entry is not to be read, or "" when it may be.
    static std::string refusal(const std::string& entry, std::string_view bytes);

    /// Why no file of this entry's kind is read, judged by its name alone, or "" when its kind may be.
    static std::string kindRefusal(const std::string& entry);

    /// Why the object that a reader made is not to be kept, or "": a picture in it, whether the object itself or a
    /// texture of a node, has more than NQ::maxPicturePixels.
    static std::string refusal(const osg::Object& object);
};

} // namespace nqi
