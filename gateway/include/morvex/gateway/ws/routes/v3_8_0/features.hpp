#pragma once

// What interface version 3.8.0 offers, as server_info tells its clients.

#include <nlohmann/json_fwd.hpp>

namespace morvex::gateway::ws::routes::endpoints_ws_v3_8_0 {

// {"features": {"exhaustive_devices", "exhaustive_products", "kvn": {"100", "200", "300"},
//  "user_calibration"}}: the commands of each kvn family agree with the support checks.
nlohmann::json features_document();

}  // namespace morvex::gateway::ws::routes::endpoints_ws_v3_8_0
