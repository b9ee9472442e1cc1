// The colour module's interface: a table of plain C functions that tarnwick finds in
// tarnwick-colour.so with dlopen, so that OpenColorIO is loaded only by runs that manage colour.
// Everything crosses as plain values; every call that can fail answers null (or 0) and writes a
// whole sentence naming the config or the space into the caller's `error` buffer.
//
// A config is an OpenColorIO config file, or the built-in set (sRGB, linear and raw, with the
// transforms of colour/BuiltinSpaces.h) when none is given. Names and texts a config hands out
// stay valid while it is open.
#pragma once

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

#define TW_COLOUR_API_VERSION 1
#define TW_COLOUR_ENTRY "TwColourGetApi"

typedef struct TwColourConfig TwColourConfig;
typedef struct TwColourTransform TwColourTransform;

// What a file's samples are by convention, when it carries no tag of its own.
enum TwColourConvention {
    TW_COLOUR_ENCODED = 0,       // 8- and 16-bit PNG, JPEG, TIFF: sRGB
    TW_COLOUR_SCENE_LINEAR = 1,  // OpenEXR and other float files: the config's scene-linear role
    TW_COLOUR_ACES_CONTAINER = 2 // an OpenEXR file flagged as an ACES container: ACES2065-1
};

typedef struct TwColourApi {
    int version;
    const char* (*Versions)(void);  // "OpenColorIO 2.1.2"

    // path null or "": the built-in set. A file that OpenColorIO cannot read or that fails its
    // checks answers null with the file and OpenColorIO's reason.
    TwColourConfig* (*OpenConfig)(const char* path, char* error, size_t errorSize);
    void (*CloseConfig)(TwColourConfig*);
    // "the built-in colour spaces" or the config's file.
    const char* (*ConfigName)(const TwColourConfig*);

    int (*SpaceCount)(const TwColourConfig*);
    const char* (*SpaceName)(const TwColourConfig*, int index);
    // The config's own name for a space named, aliased or given by role (case as the config
    // takes it); null when it has none of that name.
    const char* (*FindSpace)(const TwColourConfig*, const char* name);
    // The space a convention stands for in this config; null when the config names none.
    const char* (*ConventionSpace)(const TwColourConfig*, int convention);

    // From one space to another; null with *error when the config cannot make it.
    TwColourTransform* (*NewTransform)(const TwColourConfig*, const char* from, const char* to, char* error,
                                       size_t errorSize);
    // From a space to a display's view, for looking at pictures.
    TwColourTransform* (*NewDisplayTransform)(const TwColourConfig*, const char* from, const char* display,
                                              const char* view, char* error, size_t errorSize);
    void (*FreeTransform)(TwColourTransform*);
    int (*IsIdentity)(const TwColourTransform*);
    // Converts `pixels` RGBA float pixels in place (alpha is left as it is); may run on any
    // thread, on one transform at once.
    void (*Apply)(const TwColourTransform*, float* rgba, size_t pixels);

    int (*DisplayCount)(const TwColourConfig*);
    const char* (*DisplayName)(const TwColourConfig*, int index);
    int (*ViewCount)(const TwColourConfig*, const char* display);
    const char* (*ViewName)(const TwColourConfig*, const char* display, int index);
} TwColourApi;

typedef const TwColourApi* (*TwColourGetApiFn)(int version);

#ifdef __cplusplus
}
#endif
