// The host's string class: owns a copy of its text.
#pragma once

#include "HostApi.h"

class HOSTAPI CStr {
public:
    CStr();
    CStr(const char* text);
    CStr(const CStr& other);
    CStr(CStr&& other) noexcept;
    ~CStr();

    CStr& operator=(const char* text);
    CStr& operator=(const CStr& other);
    CStr& operator=(CStr&& other) noexcept;

    const char* data() const;
    operator const char*() const { return data(); }
    int Length() const;
    bool operator==(const char* text) const;

private:
    char* text_;
};
