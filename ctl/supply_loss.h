#pragma once

#include <QString>
#include <functional>

#include "link/supply_link.h"

namespace zdroj::ctl {

// Asked by watch after every poll: true once the supply is lost, which ends the watch with exit
// code 1 and `kSupplyLostMessage`.
using LossCheck = std::function<bool()>;

// The one place that asks the link whether its supply is lost. Today's link does not notice a
// supply that goes away (its calls just go unanswered), so this is never true yet.
LossCheck lossCheckOf(SupplyLink& link);

inline constexpr const char* kSupplyLostMessage = "Spojení se zdrojem se ztratilo.";

}  // namespace zdroj::ctl
