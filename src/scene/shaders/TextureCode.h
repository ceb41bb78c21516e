#pragma once

#include "scene/shaders/StageShaders.h"
#include "scene/shaders/TextureUnitState.h"

#include <set>

namespace NQosg {

/// The GLSL that samples the textures of one program and blends them into its colour variables.
class TextureCode {
public:
    explicit TextureCode(const StatesByUnit& states);

    const StageShaders& shaders() const { return shaders_; }

    /// The vertex attributes that the code reads.
    const std::set<std::string>& attributes() const { return attributes_; }

private:
    void defineType(int type);
    void declareCoordinates(const TextureUnitState& state);
    void declareReflectionCoordinates(const TextureUnitState& state);
    void perturbNormal(const TextureUnitState& state);
    void mixColor(const TextureUnitState& state, const TextureUnitState* mask);

    StageShaders shaders_;
    std::set<std::string> attributes_;
};

} // namespace NQosg
