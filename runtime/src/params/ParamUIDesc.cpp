/*
 * Fills in the control descriptors of one block parameter: a single control without a range, or an
 * edit field paired with a spinner.
 */
#include "ParamMap.h"

ParamUIDesc::ParamUIDesc(int index, ControlType t, int id)
    : pbIndex(index), type(t), spinType(EDITTYPE_INT), ctrlIDs{id, 0}, count(1), low(0),
      high(0), scale(0), dim(nullptr) {}

ParamUIDesc::ParamUIDesc(int index, EditSpinnerType st, int editId, int spinId, float lo,
                         float hi, float sc, ParamDimension* d)
    : pbIndex(index), type(TYPE_SPINNER), spinType(st), ctrlIDs{editId, spinId}, count(2),
      low(lo), high(hi), scale(sc), dim(d) {}
