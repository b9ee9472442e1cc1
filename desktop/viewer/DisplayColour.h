// How the viewer shows colour: the displays and views of a colour config ($OCIO's, or the
// built-in sRGB display), and the pictures converted from the frame's own space into the one
// chosen. The frame's pixels, which the plug-in keys and a click picks from, stay in their own
// space: the space the viewer keys in. OpenColorIO is loaded when the menu is first opened.
#pragma once

#include <QImage>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ColourModule.h"

namespace tarnwick_desktop {

struct DisplayChoice {
    std::string display, view;
};

class DisplayColour {
public:
    // $OCIO's config, or the built-in set; null with *error naming the config.
    static std::shared_ptr<const DisplayColour> Open(std::string* error);
    // Every view of every display, in the config's order.
    std::vector<DisplayChoice> Choices() const;
    // Showing `file`'s pixels (in the space its tag or format gives) through `choice`; null with
    // *error.
    std::shared_ptr<const tarnwick_colour::ColourTransform> For(const std::string& file, const DisplayChoice& choice,
                                                                std::string* error) const;

private:
    explicit DisplayColour(tarnwick_colour::ColourConfig config) : config_(std::move(config)) {}
    tarnwick_colour::ColourConfig config_;
};

// A picture's colour (8-bit RGB32 or ARGB32) through the transform, in place.
void ApplyDisplay(const tarnwick_colour::ColourTransform& transform, QImage& picture);

}  // namespace tarnwick_desktop
