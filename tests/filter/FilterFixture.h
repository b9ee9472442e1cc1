// A loaded module with one filter, configured from a hand-packed block, and a recording host
// window to run it with.
#pragma once

#include <gtest/gtest.h>

#include "ConfigBlocks.h"
#include "HostWindow.h"
#include "PluginFixture.h"
#include "TestBitmaps.h"

namespace tarnwick_test {

class FilterFixture : public PluginFixture {
protected:
    void SetUp() override {
        PluginFixture::SetUp();
        if (HasFatalFailure()) return;
        filter = NewFilter();
        ASSERT_NE(filter, nullptr);
    }

    void Configure(const Config& c) {
        const ConfigBlock block = Pack(c);
        ASSERT_EQ(filter->ReadConfig(block.data()), TRUE);
    }

    // Filter use: keys `source` in place.
    BOOL Key(Bitmap* source) {
        filter->SetSource(source);
        filter->SetForeground(nullptr);
        return filter->RunPass(host.Handle());
    }

    // Compositor use: lays `foreground` over `source` in place.
    BOOL Composite(Bitmap* source, Bitmap* foreground) {
        filter->SetSource(source);
        filter->SetForeground(foreground);
        return filter->RunPass(host.Handle());
    }

    RecordingHostWindow host;
    FilterPtr filter;
};

}  // namespace tarnwick_test
