#pragma once

// The managers the HTTP routes hold, declared only: route headers stay light.

namespace morvex::gateway::sleep {
class manager;
}
namespace morvex::gateway::vault {
class manager;
}
namespace morvex::gateway::mqtt {
class manager;
}
namespace morvex::device::usb {
class manager;
}
