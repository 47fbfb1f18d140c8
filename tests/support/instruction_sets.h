// Runs a check once per instruction set the processor has, so that the
// vector kernels chosen at run time are each held to their one-cell rule.
#pragma once

#include <hwy/targets.h>

#include <functional>
#include <string>

namespace tessella::test {

// Each set in turn becomes the kernels' dispatch target; the normal choice
// is restored afterwards.
inline void ForEachInstructionSet(const std::function<void(const std::string&)>& check) {
    for (int64_t target : hwy::SupportedAndGeneratedTargets()) {
        hwy::SetSupportedTargetsForTest(target);
        hwy::GetChosenTarget().Update(hwy::SupportedTargets());
        check(hwy::TargetName(target));
    }
    hwy::SetSupportedTargetsForTest(0);
    hwy::GetChosenTarget().Update(hwy::SupportedTargets());
}

}  // namespace tessella::test
