// Class identity and the class descriptor through which the host creates plug-in objects.
#pragma once

#include "HostApi.h"
#include "win32.h"

typedef DWORD SClass_ID;

// Super-class families.
#define IMAGE_FILTER_CLASS_ID 0x0E00
#define RENDER_EFFECT_CLASS_ID 0x1090

class HOSTAPI Class_ID {
public:
    Class_ID() : a(0xFFFFFFFFu), b(0xFFFFFFFFu) {}
    Class_ID(DWORD aa, DWORD bb) : a(aa), b(bb) {}
    DWORD PartA() const { return a; }
    DWORD PartB() const { return b; }
    bool operator==(const Class_ID& o) const { return a == o.a && b == o.b; }
    bool operator!=(const Class_ID& o) const { return !(*this == o); }

private:
    DWORD a;
    DWORD b;
};

// The host supplies the default answers of every query a plug-in does not override.
class HOSTAPI ClassDesc {
public:
    ClassDesc();
    virtual ~ClassDesc();
    virtual int IsPublic() = 0;
    virtual void* Create(BOOL loading = FALSE) = 0;
    virtual int BeginCreate(void* context);
    virtual int EndCreate(void* context);
    virtual const char* ClassName() = 0;
    virtual SClass_ID SuperClassID() = 0;
    virtual Class_ID ClassID() = 0;
    virtual const char* Category() = 0;

    // Later queries: host defaults.
    virtual BOOL OkToCreate();
    virtual BOOL HasClassParams();
    virtual const char* InternalName();
    virtual HINSTANCE HInstance();
    virtual int NumActionTables();
};
