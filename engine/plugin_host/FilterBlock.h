// The filter's 24-byte settings block as the tool builds it: the filter's defaults or a stored
// block, then, when key options are given, the filter's own Control dialog opened on that
// block with its controls set from the options and OK pressed, so the block is exactly what
// OK stores.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "notation/Notation.h"
#include "tarnhost/Loader.h"

namespace tarnwick_engine {

inline constexpr std::size_t kFilterBlockSize = 24;
using FilterBlock = std::array<std::uint8_t, kFilterBlockSize>;

struct FilterKeySettings {
    std::optional<std::string> configFile;  // --config
    std::optional<Rgb8> key;                // --key or --pick, on the dialog's 0..255 scale
    std::optional<Rgb8> threshold;          // --threshold
};

// Empty with a message in *error.
std::optional<FilterBlock> BuildFilterBlock(const tarnhost::Plugin& plugin, const FilterKeySettings& settings,
                                            std::string* error);

// The block's key and thresholds for messages, on the dialog's 0..255 scale (the high bytes).
std::string DescribeFilterBlock(const FilterBlock& block);

}  // namespace tarnwick_engine
