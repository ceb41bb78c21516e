/*
 * Translates between the names and numbers of texture types and blend modes, and reduces a
 * drawable's texture states to a set without collisions. The lookups scan two constant tables and
 * fall back to a default rather than fail. resolveTextureUnitStates() first files the usable
 * states by unit, then walks them in ascending order and drops later ones that repeat a type,
 * layer and map/mask role. States out of range and repeated ones are logged as warnings, not
 * reported to the caller.
 */
#include "scene/shaders/TextureUnitState.h"

#include "foundation/Logger.h"

#include <algorithm>
#include <span>

namespace NQosg {
namespace {

const auto& logger = NQ::Logger::Registry::category("nq_osg.NQosg.TextureUnitState");

struct Named {
    const char* name;
    int number;
};

// UNKNOWN_TEXTURE_ID is left out, so nameByTextureId() gives an empty name for it.
constexpr Named textureTypes[] = {
    {"Diffuse", TextureUnitState::DIFFUSE_TEXTURE_ID},       {"Opacity", TextureUnitState::OPACITY_TEXTURE_ID},
    {"Reflection", TextureUnitState::REFLECTION_TEXTURE_ID}, {"Emissive", TextureUnitState::EMISSIVE_TEXTURE_ID},
    {"Specular", TextureUnitState::SPECULAR_TEXTURE_ID},     {"NormalMap", TextureUnitState::NORMALMAP_TEXTURE_ID},
    {"Shadow", TextureUnitState::SHADOW_TEXTURE_ID},         {"Ambient", TextureUnitState::AMBIENT_TEXTURE_ID},
    {"LightProj", TextureUnitState::LIGHTPROJ_TEXTURE_ID},   {"InstanceMatrices", INSTANCE_MATRICES_TEXTURE_ID},
};

constexpr Named blendModes[] = {
    {"Additive", TextureUnitState::ADDITIVE}, {"Modulate", TextureUnitState::MODULATE},
    {"Normal", TextureUnitState::NORMAL},     {"Subtract", TextureUnitState::SUBTRACT},
    {"Overlay", TextureUnitState::OVERLAY},
};

int numberOf(std::span<const Named> table, const std::string& name, int otherwise)
{
    // This compares the text, not the pointers, and case counts: "diffuse" does not find
    // "Diffuse".
    const auto found = std::find_if(table.begin(), table.end(), [&](Named entry) { return entry.name == name; });
    return found == table.end() ? otherwise : found->number;
}

std::string nameOf(std::span<const Named> table, int number, const char* otherwise)
{
    const auto found = std::find_if(table.begin(), table.end(), [&](Named entry) { return entry.number == number; });
    return found == table.end() ? otherwise : found->name;
}

bool isInRange(const TextureUnitState& state)
{
    // A new state has the unit MAX_TEXTURE_UNITS, so one whose unit was never set fails here.
    return state.getUnit() >= 0 && state.getUnit() < MAX_TEXTURE_UNITS && state.getLayer() >= 0 &&
           state.getLayer() < MAX_TEXTURE_LAYERS;
}

/// True when there was a state to drop.
bool dropHigherDuplicates(StatesByUnit& states, const TextureUnitState& kept)
{
    // Only units above the kept one go, so neither the kept entry nor the caller's iterator to it
    // is invalidated.
    const auto dropped = std::erase_if(states, [&](const auto& entry) {
        const auto& [unit, state] = entry;
        return unit > kept.getUnit() && state->getType() == kept.getType() && state->getLayer() == kept.getLayer() &&
               state->getIsMap() == kept.getIsMap() && state->getIsMask() == kept.getIsMask();
    });
    for (std::size_t i = 0; i < dropped; ++i)
        logger.warn() << "Resolve the same type (" << nameByTextureId(kept.getType()) << ") and layer ("
                      << kept.getLayer() << ") on the same unit condition";
    return dropped > 0;
}

} // namespace

std::string TextureUnitState::textureName() const
{
    return nameByTextureId(getType()) + std::to_string(getLayer()) + (getIsMap() ? "Map" : "") +
           (getIsMask() ? "Mask" : "");
}

int textureIdByName(const std::string& name)
{
    return numberOf(textureTypes, name, TextureUnitState::UNKNOWN_TEXTURE_ID);
}

std::string nameByTextureId(int id)
{
    return nameOf(textureTypes, id, "");
}

int blendModeByName(const std::string& name)
{
    return numberOf(blendModes, name, TextureUnitState::NORMAL);
}

std::string nameByBlendMode(int blendMode)
{
    return nameOf(blendModes, blendMode, "Normal");
}

StatesByUnit resolveTextureUnitStates(const TextureUnitStates& states)
{
    StatesByUnit resolved;
    for (const auto& state : states) {
        // A later state replaces an earlier one of the same unit without a warning.
        if (isInRange(*state))
            resolved[state->getUnit()] = state;
        else
            logger.warn() << "Resolve bad unit(" << state->getUnit() << ") or layer(" << state->getLayer()
                          << ") number";
    }

    // The map is ordered by unit, so the lowest holder of a name is met first and wins: with plain
    // Diffuse layer 0 on units 1 and 3, unit 3 goes.
    for (const auto& [unit, state] : resolved) {
        if (!dropHigherDuplicates(resolved, *state) && state->getIsMap() && state->getIsMask()) {
            logger.warn() << "Resolve map/mask conflict 1: type = " << nameByTextureId(state->getType())
                          << "; layer = " << state->getLayer();
            // The state objects are shared with the caller's list, so this change shows there too.
            state->setIsMap(false);
            state->setIsMask(false);
        }
    }
    return resolved;
}

} // namespace NQosg
