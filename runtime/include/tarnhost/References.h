// Talking to an object the way the host does through its references: the name and dimension
// queries, and plain reference messages.
//
// A name or dimension query hands the object's OnReferenceChanged a part id holding the
// address of a GetParamName / GetParamDim record (host/Reference.h) that the object fills in.
#pragma once

#include <string>

#include "ParamDimension.h"
#include "Reference.h"

namespace tarnhost {

struct ParamNameAnswer {
    RefResult result;
    std::string name;  // the record's name after the query
    int index;         // the record's index after the query
};

// Sends REFMSG_GET_PARAM_NAME for parameter `index`; the record's name starts as `initial`.
ParamNameAnswer AskParamName(ReferenceMaker& object, int index, const char* initial = "");

struct ParamDimAnswer {
    RefResult result;
    ParamDimension* dim;  // the record's dimension after the query
    int index;
};

// Sends REFMSG_GET_PARAM_DIM for parameter `index`; the record's dimension starts as `initial`.
ParamDimAnswer AskParamDim(ReferenceMaker& object, int index, ParamDimension* initial = nullptr);

// Sends `message` with part id `partId` to the object, from no particular target, over forever.
RefResult SendRefMessage(ReferenceMaker& object, RefMessage message, PartID partId = 0);

// Short display names of the host's dimensions ("default", "color255"), "unknown" otherwise.
const char* DimensionName(ParamDimension* dim);

}  // namespace tarnhost
