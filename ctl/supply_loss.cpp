/*
 * Supplies a loss check that ignores the link and answers false.
 */
#include "ctl/supply_loss.h"

namespace zdroj::ctl {

LossCheck lossCheckOf(SupplyLink&) {
    return [] { return false; };
}

}  // namespace zdroj::ctl
