/*
 * Spells out a SysResult by its state, with the error number added only for a refusal; GoogleTest
 * finds the function through argument-dependent lookup, so it has to stand in namespace secplot.
 */
#pragma once

// How GoogleTest shows the program's values in a failed comparison.

#include <ostream>

#include "system/services.hpp"

namespace secplot {

inline void PrintTo(const SysResult& result, std::ostream* out) {
    switch (result.state()) {
        case SysResult::State::kDone:
            *out << "done";
            return;
        case SysResult::State::kRefused:
            *out << "refused, error " << static_cast<int>(result.error());
            return;
        case SysResult::State::kFull:
            *out << "full";
            return;
        case SysResult::State::kExists:
            *out << "there already";
            return;
    }
}

}  // namespace secplot
