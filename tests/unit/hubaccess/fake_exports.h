// An in-process stand-in for the three hub libraries: every export is a local
// function that records its call as text and returns a result chosen by the test.
#pragma once

#include "report/logger.h"
#include "hubaccess/hlvfun.h"
#include "test_support/recorders.h"

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace korvix::test {

struct FakeArg {
    bool isPtr = false;
    uint64_t value = 0;
    void* ptr = nullptr;
};

struct FakeCall {
    std::string name;
    std::vector<FakeArg> args;
    // "name(0x1000, 0xd4, p)": integers in hex, pointers as p.
    std::string text;
};

// Computes an export's result and may write through its pointer arguments.
using FakeHook = std::function<int64_t(const std::vector<FakeArg>&)>;

struct FakeLibs {
    std::vector<FakeCall> calls;
    std::map<std::string, int64_t> results; // overrides the default result
    std::map<std::string, FakeHook> hooks;  // overrides results
    std::set<std::string> missing;          // exports left unbound

    void Reset() { *this = FakeLibs{}; }
    // Binds every export of the three libraries that is not missing.
    void Bind(CHlvFun& device) const;
    std::vector<std::string> Texts() const;
    std::vector<FakeCall> CallsOf(const std::string& name) const;
};

FakeLibs& fake_libs();

} // namespace korvix::test
