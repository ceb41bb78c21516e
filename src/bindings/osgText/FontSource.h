#pragma once

#include <osg/ref_ptr>
#include <osgText/Font>

#include <string>

namespace osgDB {
class Options;
}

namespace nqlua {

/// Where the fonts that scripts read come from, other than the library's search of the system's font folders and its
/// font reader in this process. A read-file callback that is also a FontSource serves the fonts of the reads that it
/// serves: put into options, those read with the options; set as the registry's own, every font that a script reads
/// by name or from a stream without such options. Any thread may call.
class FontSource {
public:
    virtual ~FontSource() = default;

    /// False where it serves no fonts now, and the library reads them itself.
    virtual bool serves() const { return true; }

    /// The font of that name, or null (with a record of why).
    virtual osg::ref_ptr<osgText::Font> fontNamed(const std::string& name) = 0;
    /// The font of those bytes, which a script handed over, or null (with a record of why).
    virtual osg::ref_ptr<osgText::Font> fontOf(const std::string& bytes) = 0;
};

/// The source of the fonts read with those options (null for none), or of every read: null where the library reads
/// them. The source is the registry's or the options' callback, and lives as long as they hold it.
FontSource* fontSourceFor(const osgDB::Options* options);

} // namespace nqlua
