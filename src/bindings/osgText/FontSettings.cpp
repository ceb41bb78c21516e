/*
 * Keeps what scripts set on a font in an object inside that font's user-data container, so no
 * table of fonts has to be maintained or cleaned up. Both public functions take one lock shared by
 * all fonts and then use the same lookup. Reading returns a copy, so a change counts only once it
 * is passed back to the setter.
 */
#include "bindings/osgText/FontSettings.h"

#include <osg/UserDataContainer>
#include <osgText/Font>

#include <mutex>

namespace nqlua {
namespace {

/// Rides in the font's user-data container, so that it lives and dies with the font.
class FontSettingsObject : public osg::Object {
public:
    FontSettingsObject() = default;
    FontSettingsObject(const FontSettingsObject& other, const osg::CopyOp& copyop)
        : osg::Object(other, copyop), settings(other.settings)
    {
    }

    META_Object(nqlua, FontSettingsObject)

        FontSettings settings;
};

/// Fonts are shared by every VM, the library's default font above all.
std::mutex settingsMutex;

const FontSettingsObject* find(const osgText::Font& font)
{
    const osg::UserDataContainer* container = font.getUserDataContainer();
    if (!container)
        return nullptr;
    // Other user objects may share the container, so the entry is told by its C++ type.
    for (unsigned i = 0; i < container->getNumUserObjects(); ++i)
        if (const auto* object = dynamic_cast<const FontSettingsObject*>(container->getUserObject(i)))
            return object;
    return nullptr;
}

} // namespace

FontSettings fontSettings(const osgText::Font& font)
{
    const std::lock_guard lock(settingsMutex);
    const FontSettingsObject* object = find(font);
    // A font without an entry yields the defaults, and nothing is added to it.
    return object ? object->settings : FontSettings{};
}

void setFontSettings(osgText::Font& font, const FontSettings& settings)
{
    const std::lock_guard lock(settingsMutex);
    // Changing the entry in place keeps it single; the lookup would never reach a second one.
    if (auto* object = const_cast<FontSettingsObject*>(find(font))) {
        object->settings = settings;
        return;
    }
    const osg::ref_ptr<FontSettingsObject> object = new FontSettingsObject;
    object->settings = settings;
    font.getOrCreateUserDataContainer()->addUserObject(object);
}

} // namespace nqlua
