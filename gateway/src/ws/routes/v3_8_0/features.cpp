/*
 * Builds the features document for this route version. It holds fixed true flags for exhaustive
 * devices, exhaustive products and user calibration, plus one kvn entry per command-set version
 * with that version's asc, frc and kz flags.
 */
#include "morvex/gateway/ws/routes/v3_8_0/features.hpp"

#include <nlohmann/json.hpp>

namespace morvex::gateway::ws::routes::endpoints_ws_v3_8_0 {
namespace {

// The kvn command-set versions ("100": KVN140, "200": KVN280, "300": KVN380) and their commands.
struct kvn_family {
    const char* version;
    bool asc;
    bool kz;
    bool frc;
};

// The fields are in the struct's order: version, asc, kz, frc. For example, the row "100" yields
// {"asc":true,"frc":true,"kz":false}.
constexpr kvn_family kvn_families[] = {
    {"100", true, false, true},
    {"200", false, true, false},
    {"300", false, false, false},
};

}  // namespace

nlohmann::json features_document() {
    nlohmann::json kvn = nlohmann::json::object();
    for (const auto& family : kvn_families) {
        // A default nlohmann::json object keeps its keys sorted, so the output lists asc, frc, kz
        // whatever order the initializer uses.
        kvn[family.version] = {{"asc", family.asc}, {"frc", family.frc}, {"kz", family.kz}};
    }
    return {{"features",
             {{"exhaustive_devices", true}, {"exhaustive_products", true}, {"kvn", kvn}, {"user_calibration", true}}}};
}

}  // namespace morvex::gateway::ws::routes::endpoints_ws_v3_8_0
