/*
 * Intersects in place; disjoint intervals leave start greater than end.
 */
#include "Interval.h"

#include <algorithm>

Interval& Interval::operator&=(const Interval& o) {
    start = std::max(start, o.start);
    end = std::min(end, o.end);
    return *this;
}
