// The name and dimension queries as the host asks them: a record on the host's side, its
// address in the part id.
#include "tarnhost/References.h"

namespace tarnhost {

ParamNameAnswer AskParamName(ReferenceMaker& object, int index, const char* initial) {
    GetParamName record{CStr(initial), index};
    PartID part = reinterpret_cast<PartID>(&record);
    const RefResult result = object.OnReferenceChanged(FOREVER, nullptr, part, REFMSG_GET_PARAM_NAME);
    return {result, record.name.data(), record.index};
}

ParamDimAnswer AskParamDim(ReferenceMaker& object, int index, ParamDimension* initial) {
    GetParamDim record{initial, index};
    PartID part = reinterpret_cast<PartID>(&record);
    const RefResult result = object.OnReferenceChanged(FOREVER, nullptr, part, REFMSG_GET_PARAM_DIM);
    return {result, record.dim, record.index};
}

RefResult SendRefMessage(ReferenceMaker& object, RefMessage message, PartID partId) {
    PartID part = partId;
    return object.OnReferenceChanged(FOREVER, nullptr, part, message);
}

const char* DimensionName(ParamDimension* dim) {
    if (dim != nullptr && dim == defaultDim) return "default";
    if (dim != nullptr && dim == stdColor255Dim) return "color255";
    return "unknown";
}

}  // namespace tarnhost
