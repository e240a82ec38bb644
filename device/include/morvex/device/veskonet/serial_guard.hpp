#pragma once

// A vault handle for the hub devices that leaves alone a serial another interface holds (a USB
// sensor of the same serial): the hub's device is refused with a warning instead of evicting it.

#include <functional>
#include <string>

#include "morvex/device/handle/vault.hpp"

namespace morvex::device::veskonet {

// bound_elsewhere(serial): whether a device of that serial is stored under another interface.
// The refusals are remembered, so that the device's updates and removal are dropped too; a serial
// refused once is tried again at its next addition. The returned handle is used on one thread.
handle::vault::manager refuse_foreign_serials(handle::vault::manager inner,
                                              std::function<bool(const std::string&)> bound_elsewhere);

}  // namespace morvex::device::veskonet
