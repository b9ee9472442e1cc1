// The host defaults of every animatable object's operations.
#include "ParamDimension.h"
#include "Reference.h"

Animatable::Animatable() = default;
Animatable::~Animatable() = default;

void Animatable::ClassNameText(CStr& s) { s = ""; }
Class_ID Animatable::ClassID() { return Class_ID(0, 0); }
SClass_ID Animatable::SuperClassID() { return 0; }
// Fits only objects made with plain new; one stored any other way must override this.
void Animatable::DeleteThis() { delete this; }
int Animatable::SubCount() { return 0; }
Animatable* Animatable::SubAt(int) { return nullptr; }
CStr Animatable::SubAnimName(int) { return CStr(); }
// defaultDim converts nothing, so values show as they are stored.
ParamDimension* Animatable::DimensionOfParam(int) { return defaultDim; }
