// The class descriptor of the key-colour image filter.
#include <new>

#include "filter/KeyAlphaFilter.h"
#include "plugin/Module.h"
#include "registry/ClassIds.h"
#include "registry/InitOrder.h"

namespace {

class FilterClassDesc : public ClassDesc {
public:
    int IsPublic() override { return 1; }
    // The loading flag makes no difference: a filter always starts with its default block.
    void* Create(BOOL /*loading*/) override {
        return static_cast<ImageFilter*>(new (std::nothrow) KeyAlphaFilter);
    }
    const char* ClassName() override { return "Tarnwick"; }
    SClass_ID SuperClassID() override { return IMAGE_FILTER_CLASS_ID; }
    Class_ID ClassID() override { return kFilterClassId; }
    const char* Category() override { return "Image Filter"; }
};

FilterClassDesc g_filterClassDesc TARNWICK_INIT_ORDER(TARNWICK_RANK_FILTER_CLASS_DESC);

}  // namespace

ClassDesc* GetFilterClassDesc() { return &g_filterClassDesc; }
