// VoDided and iTECWMIIDll: each export forwards to its twin in HalHubLib
// beside this library, so that every library drives the same model.
#include "exports/export_api.h"
#include "exports/own_dir.h"
#include "platform/dynlib.h"

namespace {

void* hub_symbol(const char* name) {
    static korvix::platform::DynLib lib = korvix::platform::dynlib_open(
        korvix::sim::own_dir() + korvix::platform::dynlib_file_name("HalHubLib"));
    return korvix::platform::dynlib_symbol(lib, name);
}

} // namespace

#define KORVIX_SIM_FORWARD(fail, ret, name, params, args)                                                    \
    HLV_EXPORT ret HLVAPI name params {                                                                      \
        static const auto fn = reinterpret_cast<PFN_##name>(hub_symbol(KORVIX_SIM_SHARED_PREFIX #name));     \
        if (!fn) return korvix::sim::fail<ret>();                                                            \
        return fn args;                                                                                      \
    }

#if defined(KORVIX_SIM_VODIDED)
KORVIX_HLV_DECLARE_VODIDED()
#define KORVIX_SIM_FORWARD_ONE(ret, name, params, args)                                                      \
    KORVIX_SIM_FORWARD(vodided_fail, ret, name, params, args)
extern "C" {
KORVIX_VODIDED_EXPORTS(KORVIX_SIM_FORWARD_ONE)
}
#elif defined(KORVIX_SIM_ITE)
KORVIX_HLV_DECLARE_ITE()
#define KORVIX_SIM_FORWARD_ONE(ret, name, params, args) KORVIX_SIM_FORWARD(ite_fail, ret, name, params, args)
extern "C" {
KORVIX_ITE_EXPORTS(KORVIX_SIM_FORWARD_ONE)
}
#else
#error "build with KORVIX_SIM_VODIDED or KORVIX_SIM_ITE"
#endif
