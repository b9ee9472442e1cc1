// Block layouts by version, and the post-load conversion of an older block to the current one.
#include <new>
#include <string>

#include "HostParamBlock.h"
#include "IO.h"
#include "ParamBlock.h"
#include "params/LoadProblems.h"

PostLoadCallback::~PostLoadCallback() = default;

ParamVersionDesc::ParamVersionDesc(ParamBlockDescID* d, int c, DWORD v)
    : desc(d), count(c), version(v) {}

ParamBlockPLCB::ParamBlockPLCB(ParamVersionDesc* oldVersions, int c, ParamVersionDesc* current,
                               ReferenceTarget* target, int refNum)
    : versions(oldVersions), count(c), curVersion(current), targ(target), pbRefNum(refNum) {}

namespace {

using tarnhost::HostParamBlock;
using tarnhost::ParamKey;
using tarnhost::ParamSlot;

int IndexWithId(const HostParamBlock& block, DWORD id) {
    for (int i = 0; i < block.Count(); ++i)
        if (block.Slot(i)->info.id == id) return i;
    return -1;
}

// Carries parameter j of the new block over from the old block's parameter of the same id and
// type; a parameter the old block lacks keeps its type's zero. A fixed value that becomes
// animatable turns into a key at time 0; an animated one that becomes fixed keeps its value at
// time 0.
void CarryOver(const HostParamBlock& from, HostParamBlock& to, int j) {
    const ParamSlot& target = *to.Slot(j);
    const int i = IndexWithId(from, target.info.id);
    if (i < 0 || from.Slot(i)->info.type != target.info.type) return;
    const ParamSlot& source = *from.Slot(i);
    if (target.info.animatable && source.info.animatable)
        to.Assign(j, target.value, source.keys);
    else if (target.info.animatable)
        to.Assign(j, target.value, {ParamKey{0, source.value}});
    else
        to.Assign(j, from.Evaluate(i, 0, nullptr), {});
}

}  // namespace

void ParamBlockPLCB::proc(ILoad* iload) {
    if (targ == nullptr || curVersion == nullptr || pbRefNum < 0) return;
    auto* old = tarnhost::AsHostBlock(dynamic_cast<IParamBlock*>(targ->GetReference(pbRefNum)));
    if (old == nullptr || old->GetVersion() == curVersion->version) return;
    bool known = false;
    for (int i = 0; i < count && versions != nullptr; ++i)
        if (versions[i].version == old->GetVersion()) known = true;
    if (!known) return;  // a layout we were not told about stays as it is

    // A block left at its old version would be misread by its owner: the load must fail.
    const auto failed = [&](const char* why) {
        tarnhost::RecordLoadProblem(iload, targ,
                                    "its version " + std::to_string(old->GetVersion()) + " parameter block (reference " +
                                        std::to_string(pbRefNum) + ") could not be converted to version " +
                                        std::to_string(curVersion->version) + ": " + why);
    };
    HostParamBlock* fresh =
        tarnhost::CreateHostParamBlock(curVersion->desc, curVersion->count, curVersion->version);
    if (fresh == nullptr) return failed("the new block could not be made");
    for (int j = 0; j < fresh->NumParams(); ++j) CarryOver(*old, *fresh, j);
    // The old block goes once nothing references it any more.
    if (targ->MakeRefByID(FOREVER, pbRefNum, fresh) != REF_SUCCEED) {
        fresh->DeleteThis();
        failed("the new block could not be referenced");
    }
}
