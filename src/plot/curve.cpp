/*
 * Reports an arithmetic fault by throwing a RunFailure numbered kFaultNumberBase plus the fault's
 * code.
 */
#include "plot/curve.hpp"

namespace secplot {

void raiseArithmeticFault(const ArithmeticFault& fault, std::uint16_t site) {
    throw RunFailure::withoutUnit(static_cast<std::uint16_t>(kFaultNumberBase + fault.code), fault.text,
                                  site);
}

}  // namespace secplot
