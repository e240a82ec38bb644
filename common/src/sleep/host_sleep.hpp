#pragma once

namespace morvex::common::detail {

// This platform's requests to keep the host awake and to let it sleep again.
bool system_prevent_sleep();
bool system_allow_sleep();

}  // namespace morvex::common::detail
