// What a run asks of colour management: the spaces by name (only the config knows them), and the
// config. Any of them given manages the run's colour (ColourStage.h).
#pragma once

#include <optional>
#include <string>

namespace tarnwick_engine {

struct ColourChoices {
    bool managed = false;                    // --color-managed
    std::optional<std::string> inputSpace;   // --colorspace
    std::optional<std::string> outputSpace;  // --output-colorspace
    std::optional<std::string> config;       // --ocio
    std::optional<std::string> keySpace;     // --key-space
    bool Any() const { return managed || inputSpace || outputSpace || config || keySpace; }
};

}  // namespace tarnwick_engine
