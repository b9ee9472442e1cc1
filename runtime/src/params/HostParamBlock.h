// The runtime's parameter block: the one implementation behind IParamBlock.
#pragma once

#include <vector>

#include "ParamBlock.h"
#include "tarnhost/ParamBlocks.h"

namespace tarnhost {

struct ParamSlot {
    ParamInfo info;
    ParamValue value;            // not animatable
    std::vector<ParamKey> keys;  // animatable: ascending, distinct times
};

class HostParamBlock final : public IParamBlock {
public:
    // Use CreateHostParamBlock: it honours FailNextParameterBlocks and never throws.
    HostParamBlock(std::vector<ParamSlot> slots, DWORD version);
    ~HostParamBlock() override;

    void ClassNameText(CStr& s) override;
    RefResult OnReferenceChanged(Interval, ReferenceTarget*, PartID&, RefMessage) override;

    BOOL SetValue(int i, TimeValue t, float v) override;
    BOOL SetValue(int i, TimeValue t, int v) override;
    BOOL SetValue(int i, TimeValue t, const Color& v) override;
    BOOL GetValue(int i, TimeValue t, float& v, Interval& valid) override;
    BOOL GetValue(int i, TimeValue t, int& v, Interval& valid) override;
    BOOL GetValue(int i, TimeValue t, Color& v, Interval& valid) override;
    IParamBlock* GetParamBlock() override { return this; }

    int NumParams() override { return static_cast<int>(slots_.size()); }
    ParamType GetParameterType(int i) override;
    DWORD GetVersion() override { return version_; }
    BOOL IsAnimatable(int i) override;
    int KeyCount(int i) override;

    int Count() const { return static_cast<int>(slots_.size()); }
    const ParamSlot* Slot(int i) const;
    // The value at t and the span around t over which it holds.
    ParamValue Evaluate(int i, TimeValue t, Interval* span) const;
    // Replaces what parameter i holds without telling anyone (loading, conversion). The keys
    // must be in strictly ascending time and every value of the parameter's type.
    bool Assign(int i, const ParamValue& value, const std::vector<ParamKey>& keys);

private:
    BOOL Write(int i, TimeValue t, const ParamValue& v);
    template <class T>
    BOOL Read(int i, TimeValue t, T& v, Interval& valid);

    std::vector<ParamSlot> slots_;
    DWORD version_;
};

// The type a value of this parameter type holds in a ParamValue.
bool HoldsType(const ParamValue& v, ParamType type);

// Null on failure (an entry of unknown type, allocation, FailNextParameterBlocks).
HostParamBlock* CreateHostParamBlock(const ParamBlockDescID* desc, int count, DWORD version);
HostParamBlock* AsHostBlock(IParamBlock* block);

}  // namespace tarnhost
