// The fixed identities by which the host tells the plug-in's classes apart.
#pragma once

#include "host/ClassDesc.h"

inline const Class_ID kFilterClassId(0x481278b7, 0x6c8e0027);
inline const Class_ID kEffectClassId(0x64e53c27, 0x1e6118a0);
inline const Class_ID kEffectDialogClassId(0x691e7dca, 0x5d8b01f1);
