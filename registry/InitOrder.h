// The module's static objects live in several source files, and C++ leaves the order of their
// construction across files undefined. The host relies on one order: the filter's class
// descriptor, the effect's class descriptor, the effect's rollup control table, its
// old-version parameter descriptor, then its current-version descriptor; teardown at unload is
// the reverse (effect descriptor before filter descriptor).
//
// Each such object is defined with TARNWICK_INIT_ORDER(<its rank below>), for example
//
//     static ParamUIDesc descParam[] TARNWICK_INIT_ORDER(TARNWICK_RANK_EFFECT_CONTROLS) = {...};
//
// GCC and Clang (also for MinGW) build prioritised objects in ascending priority before any
// other static object, and destroy them in reverse. Priorities up to 100 belong to the
// compiler's runtime, so ours start above 1000.
#pragma once

#define TARNWICK_RANK_FILTER_CLASS_DESC 1001
#define TARNWICK_RANK_EFFECT_CLASS_DESC 1002
#define TARNWICK_RANK_EFFECT_CONTROLS 1003
#define TARNWICK_RANK_EFFECT_OLD_VERSIONS 1004
#define TARNWICK_RANK_EFFECT_CURRENT_VERSION 1005

// TARNWICK_STANDARD_CPP_ONLY builds the module as a compiler without these extensions would (a
// test build, Tarnwick-standard.dlv, runs the module's suites on it).
#if defined(__GNUC__) && !defined(TARNWICK_STANDARD_CPP_ONLY)
#  define TARNWICK_INIT_ORDER(rank) __attribute__((init_priority(rank)))
#else
// Other compilers: objects of one source file are built in their order there, and the linkers
// build source files in the order they are linked, which the build lists in rank order:
// plugin/FilterClassDesc.cpp, plugin/EffectClassDesc.cpp, then effect/EffectParams.cpp.
#  define TARNWICK_INIT_ORDER(rank)
#endif
