// Parameter blocks: typed, optionally animated values that an object keeps as a reference.
#pragma once

#include "Color.h"
#include "HostApi.h"
#include "IO.h"
#include "Interval.h"
#include "Reference.h"
#include "win32.h"

class IParamBlock;

enum ParamType {
    TYPE_FLOAT = 0,
    TYPE_INT = 1,
    TYPE_RGBA = 2,
};

struct UserType;  // reserved by the host; null in every entry

struct ParamBlockDescID {
    ParamType type;
    UserType* user;
    BOOL animatable;
    DWORD id;
};

// One layout of a block: its descriptor table, entry count and version.
class HOSTAPI ParamVersionDesc {
public:
    ParamVersionDesc(ParamBlockDescID* desc, int count, DWORD version);
    ParamBlockDescID* desc;
    int count;
    DWORD version;
};

// The face of a block that parameter maps work on. Reads narrow `valid` to the span over
// which the value read holds; writes at a time set a key there when the parameter is
// animated, and the value itself otherwise. Every call answers FALSE for an index out of range
// or a type that does not match the parameter.
class HOSTAPI IParamArray {
public:
    virtual BOOL SetValue(int i, TimeValue t, float v) = 0;
    virtual BOOL SetValue(int i, TimeValue t, int v) = 0;
    virtual BOOL SetValue(int i, TimeValue t, const Color& v) = 0;
    virtual BOOL GetValue(int i, TimeValue t, float& v, Interval& valid) = 0;
    virtual BOOL GetValue(int i, TimeValue t, int& v, Interval& valid) = 0;
    virtual BOOL GetValue(int i, TimeValue t, Color& v, Interval& valid) = 0;
    virtual IParamBlock* GetParamBlock() = 0;

protected:
    ~IParamArray() = default;
};

class HOSTAPI IParamBlock : public ReferenceTarget, public IParamArray {
public:
    virtual int NumParams() = 0;
    virtual ParamType GetParameterType(int i) = 0;
    virtual DWORD GetVersion() = 0;
    virtual BOOL IsAnimatable(int i) = 0;
    // Number of keys of parameter i (0 for a parameter that is not animated).
    virtual int KeyCount(int i) = 0;
};

// Null when the block cannot be made.
HOSTAPI IParamBlock* CreateParameterBlock(ParamBlockDescID* desc, int count, DWORD version);

// Registered by an object's Load: after loading, replaces an older block at reference
// `refNum` of `target` by a block of the current version, carrying values over by parameter id.
class HOSTAPI ParamBlockPLCB : public PostLoadCallback {
public:
    ParamBlockPLCB(ParamVersionDesc* oldVersions, int count, ParamVersionDesc* current,
                   ReferenceTarget* target, int refNum);
    void proc(ILoad* iload) override;

    ParamVersionDesc* versions;
    int count;
    ParamVersionDesc* curVersion;
    ReferenceTarget* targ;
    int pbRefNum;
};
