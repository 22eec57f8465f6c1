// The two success conventions of the outside libraries, as the wrappers' 1 or 0.
#pragma once

namespace korvix {

// HalHubLib succeeds with 0; an export that is not bound fails.
template <typename F, typename... A> int hub_call(F fn, A... args) {
    return fn && fn(args...) == 0 ? 1 : 0;
}

// VoDided succeeds with nonzero.
template <typename F, typename... A> int dummy_call(F fn, A... args) {
    return fn && fn(args...) != 0 ? 1 : 0;
}

} // namespace korvix
