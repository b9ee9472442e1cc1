// Helpers of the dialog tests: the tests' own resource module, and reading files.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tarnhost/Resources.h"

namespace tarnwick_test {

// Dialog ids of tests/dialogs/TestDialogs.rc.
inline constexpr int kPlainDialog = 200;
inline constexpr int kUnknownClassDialog = 201;
inline constexpr int kExtendedDialog = 202;
inline constexpr int kCustomDialog = 203;

inline std::vector<std::uint8_t> ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline std::vector<std::uint8_t> TestResBytes() { return ReadBytes(TEST_DIALOGS_RES); }

// The tests' templates as a resource module of the host's own.
class TestResources {
public:
    TestResources() {
        std::string error;
        module_ = tarnhost::AddResourceModule(TestResBytes(), &error);
        EXPECT_NE(module_, nullptr) << error;
    }
    ~TestResources() { tarnhost::RemoveResourceModule(module_); }
    TestResources(const TestResources&) = delete;
    TestResources& operator=(const TestResources&) = delete;
    HINSTANCE Module() const { return module_; }

private:
    HINSTANCE module_ = nullptr;
};

}  // namespace tarnwick_test
