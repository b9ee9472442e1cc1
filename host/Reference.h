// The host's object model: animatable objects, and references between them. A reference maker
// holds references to targets; a target tells the makers that depend on it when it changes.
#pragma once

#include "CStr.h"
#include "ClassDesc.h"
#include "HostApi.h"
#include "Interval.h"
#include "win32.h"

class ISave;
class ILoad;
class ParamDimension;
class ReferenceTarget;

typedef int IOResult;
#define IO_OK 0
#define IO_END 1
#define IO_ERROR 2

typedef ULONG_PTR PartID;
typedef unsigned int RefMessage;

enum RefResult {
    REF_FAIL = 0,
    REF_SUCCEED = 1,
    REF_DONTCARE = 2,
    REF_STOP = 3,
};

// Reference messages.
#define REFMSG_CHANGE 80          // a value of the target changed
#define REFMSG_GET_PARAM_NAME 251 // part id addresses a GetParamName record
#define REFMSG_GET_PARAM_DIM 252  // part id addresses a GetParamDim record

struct GetParamName {
    CStr name;
    int index;
};

struct GetParamDim {
    ParamDimension* dim;
    int index;
};

// Virtual operations are declared in the order of the operation table.
class HOSTAPI Animatable {
public:
    Animatable();
    virtual void ClassNameText(CStr& s);
    virtual Class_ID ClassID();
    virtual SClass_ID SuperClassID();
    virtual ~Animatable();
    virtual void DeleteThis();
    virtual int SubCount();
    virtual Animatable* SubAt(int i);
    virtual CStr SubAnimName(int i);
    virtual ParamDimension* DimensionOfParam(int i);
};

struct ReferenceLinks;  // the host's bookkeeping of who references whom

class HOSTAPI ReferenceMaker : public Animatable {
public:
    ReferenceMaker();
    ~ReferenceMaker() override;

    virtual IOResult Save(ISave* isave);
    virtual IOResult Load(ILoad* iload);
    virtual int NumRefs();
    virtual ReferenceTarget* GetReference(int i);
    virtual void SetReference(int i, ReferenceTarget* target);
    virtual RefResult OnReferenceChanged(Interval changeInterval, ReferenceTarget* target,
                                         PartID& partId, RefMessage message) = 0;

    // Makes `target` this maker's reference `which`: SetReference is called before this
    // returns, and the maker becomes a dependent of the target. A previous target at that
    // index is released.
    RefResult MakeRefByID(Interval valid, int which, ReferenceTarget* target);
    RefResult DeleteReference(int which);
    void DeleteAllRefsFromMe();

    ReferenceLinks* Links() const { return links_; }

private:
    friend class ReferenceTarget;
    ReferenceLinks* links_;
};

class HOSTAPI ReferenceTarget : public ReferenceMaker {
public:
    ReferenceTarget();
    ~ReferenceTarget() override;

    // Sends `message` to every maker that references this target.
    RefResult NotifyDependents(Interval changeInterval, PartID partId, RefMessage message);
    int DependentCount() const;
};
