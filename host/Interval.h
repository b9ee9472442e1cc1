// Animation time and validity intervals.
#pragma once

#include <cstdint>

#include "HostApi.h"

typedef int TimeValue;

#define TIME_NegInfinity TimeValue(INT32_MIN)
#define TIME_PosInfinity TimeValue(INT32_MAX)

// A closed span of time [start, end]. Reads of animated values narrow the interval they are
// given to the span over which the value read stays the same.
class HOSTAPI Interval {
public:
    Interval() : start(0), end(-1) {}  // empty
    Interval(TimeValue s, TimeValue e) : start(s), end(e) {}
    TimeValue Start() const { return start; }
    TimeValue End() const { return end; }
    void Set(TimeValue s, TimeValue e) { start = s; end = e; }
    bool Empty() const { return end < start; }
    bool InInterval(TimeValue t) const { return start <= t && t <= end; }
    bool operator==(const Interval& o) const { return start == o.start && end == o.end; }
    // Intersection.
    Interval& operator&=(const Interval& o);

private:
    TimeValue start;
    TimeValue end;
};

#define FOREVER Interval(TIME_NegInfinity, TIME_PosInfinity)

