#pragma once

// Vault handles for the USB family's sources (USB sensors, simulated devices) and for the hubs
// that leave alone a serial the USB family holds: a hub's device of that serial is refused with a
// warning instead of evicting the USB sensor.

#include "morvex/device/handle/vault.hpp"

namespace morvex::device::veskonet {

struct guarded_handles {
    // For the USB and simulator managers.
    handle::vault::manager usb;
    // For the hub manager.
    handle::vault::manager hubs;
};

// Both handles decide and queue their additions and removals under one lock, so each decision is
// taken in the order in which the vault applies the calls, whatever is still waiting for the
// vault's thread: a hub's device whose serial the USB family added before is refused, and a USB
// addition that evicts a hub's device makes the hub's later updates and removal of it dropped.
// The refusals are remembered per serial and hub tag; a serial refused once is tried again at its
// next addition. The handles may be used from any threads.
guarded_handles refuse_foreign_serials(handle::vault::manager inner);

}  // namespace morvex::device::veskonet
