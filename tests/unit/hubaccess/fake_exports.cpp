/*
 * Stands in for the library exports with functions that log each call and return a scripted
 * result. Bind hands the device name lookups over three symbol maps; a call through a resolved
 * pointer enters a fake, which packs its arguments and passes them to record. Everything lands in
 * the single FakeLibs object, which tests read back through Texts or CallsOf.
 */
#include "unit/hubaccess/fake_exports.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <type_traits>

namespace korvix::test {
namespace {

template <typename T> FakeArg to_arg(T v) {
    FakeArg a;
    if constexpr (std::is_pointer_v<T>) {
        a.isPtr = true;
        a.ptr = const_cast<void*>(static_cast<const void*>(v));
    } else {
        // Signed values are sign-extended, so an int of -1 is logged as 0xffffffffffffffff.
        a.value = static_cast<uint64_t>(v);
    }
    return a;
}

template <typename... T> std::vector<FakeArg> make_args(T... v) {
    // Braced initialisation evaluates left to right, which keeps the arguments in call order.
    return std::vector<FakeArg>{to_arg(v)...};
}

// The two open calls get different nonzero handles, so a logged handle value shows which one it
// came from.
int64_t default_result(const std::string& name) {
    if (name == "MvHub_Open2") return 0x1000;
    if (name == "MvHid_Open") return 0x2000;
    if (name.rfind("VoDided_", 0) == 0) return 1;
    return 0;
}

// A hook wins over a fixed result, and a fixed result over the default. Pointers are logged as "p"
// because addresses change between runs, so a pointer and the value 16 give "Name(p, 0x10)".
int64_t record(const char* name, std::vector<FakeArg> args) {
    FakeLibs& f = fake_libs();
    FakeCall call{name, std::move(args), {}};
    std::string text = std::string(name) + "(";
    for (size_t i = 0; i < call.args.size(); ++i) {
        if (i) text += ", ";
        if (call.args[i].isPtr) {
            text += "p";
        } else {
            char buf[32];
            std::snprintf(buf, sizeof(buf), "0x%" PRIx64, call.args[i].value);
            text += buf;
        }
    }
    call.text = text + ")";
    f.calls.push_back(call);
    auto hook = f.hooks.find(name);
    if (hook != f.hooks.end()) return hook->second(f.calls.back().args);
    auto r = f.results.find(name);
    return r != f.results.end() ? r->second : default_result(name);
}

// args arrives with its own parentheses, so "make_args args" expands to an ordinary call.
#define FAKE_EXPORT(ret, name, params, args)                                                                 \
    ret HLVAPI fake_##name params {                                                                          \
        return static_cast<ret>(record(#name, make_args args));                                              \
    }
KORVIX_HALHUB_EXPORTS(FAKE_EXPORT)
KORVIX_VODIDED_EXPORTS(FAKE_EXPORT)
KORVIX_ITE_EXPORTS(FAKE_EXPORT)
#undef FAKE_EXPORT

using SymbolMap = std::map<std::string, void*>;
#define FAKE_SYMBOL(ret, name, params, args) {#name, reinterpret_cast<void*>(&fake_##name)},
const SymbolMap kHubSymbols = {KORVIX_HALHUB_EXPORTS(FAKE_SYMBOL)};
const SymbolMap kDummySymbols = {KORVIX_VODIDED_EXPORTS(FAKE_SYMBOL)};
const SymbolMap kIteSymbols = {KORVIX_ITE_EXPORTS(FAKE_SYMBOL)};
#undef FAKE_SYMBOL

SymbolLookup lookup(const SymbolMap& map, const std::set<std::string>& missing) {
    // The map is held by reference and must outlive the lookup, while missing is copied, so names
    // added after Bind have no effect on that device.
    return [&map, missing](const char* name) -> void* {
        if (missing.count(name)) return nullptr;
        auto it = map.find(name);
        return it == map.end() ? nullptr : it->second;
    };
}

} // namespace

FakeLibs& fake_libs() {
    static FakeLibs libs;
    return libs;
}

void FakeLibs::Bind(CHlvFun& device) const {
    device.BindHlvHubLib(lookup(kHubSymbols, missing), lookup(kDummySymbols, missing),
                         lookup(kIteSymbols, missing));
}

std::vector<std::string> FakeLibs::Texts() const {
    std::vector<std::string> out;
    for (const FakeCall& c : calls)
        out.push_back(c.text);
    return out;
}

// Pointer arguments in the copies still refer to the caller's memory, which may be gone once the
// call has returned.
std::vector<FakeCall> FakeLibs::CallsOf(const std::string& name) const {
    std::vector<FakeCall> out;
    std::copy_if(calls.begin(), calls.end(), std::back_inserter(out),
                 [&](const FakeCall& c) { return c.name == name; });
    return out;
}

} // namespace korvix::test
