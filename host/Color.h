// A colour of three float channels, nominally 0..1.
#pragma once

struct Color {
    float r, g, b;
    Color() : r(0), g(0), b(0) {}
    Color(float rr, float gg, float bb) : r(rr), g(gg), b(bb) {}
    bool operator==(const Color& o) const { return r == o.r && g == o.g && b == o.b; }
};
