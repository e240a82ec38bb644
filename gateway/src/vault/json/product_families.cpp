/*
 * Holds the constant tables for every product family that shares one channel set: reusable channel
 * rows, each family's channel and member arrays, and the families array that product_families
 * returns. build_family_member walks the families in order and each member list in order, takes
 * the first name that matches, and builds its document from that family's channel rows. A member
 * with a twin gets the twin's catalogue number instead of its own. All of it is constexpr data
 * fixed at compile time, with no state that changes at run time.
 */
#include "vault/json/product_families.hpp"

// Channel sets and member lists of the product families. Entries that several sets share are
// written once. Rows of a channel set stand in key order, the order of the document.

namespace morvex::gateway::vault::definitions {
namespace {

// computed fills is_virtual with true and measured fills it with false.
constexpr bool computed = true;
constexpr bool measured = false;

// Unit symbols, spelled byte for byte in UTF-8.
constexpr const char* celsius = "\u00B0C";                  // C2 B0 43
constexpr const char* microwatt_per_cm2 = "\u00B5W/cm\u00B2";  // C2 B5 ... C2 B2
constexpr const char* microgram_per_m3 = "\u00B5g/m\u00B3";    // C2 B5 ... C2 B3
// Only the superscript three is non-ASCII here; # and / are plain bytes.
constexpr const char* count_per_cm3 = "#/cm\u00B3";
constexpr const char* micrometre = "\u00B5m";

// Altitude is marked computed while atmospheric pressure is measured; every family here that lists
// altitude also lists pressure.
constexpr channel_row altitude{"altitude", "Altitude", "Altitude", "m", computed};
constexpr channel_row atmospheric_pressure{"atmospheric_pressure", "Atmospheric pressure", "Pressure", "Pa", measured};
// Dew point, heat index and humidex are computed rows that appear only in sets that also hold
// relative_humidity and temperature. KVN110 holds those two without them.
constexpr channel_row dew_point{"dew_point", "Dew point", "Temperature", celsius, computed};
constexpr channel_row heat_index{"heat_index", "Heat index", "Temperature", celsius, computed};
constexpr channel_row humidex{"humidex", "Humidex", "Temperature", celsius, computed};
constexpr channel_row relative_humidity{"relative_humidity", "Relative humidity", "Humidity", "%RH", measured};
constexpr channel_row temperature{"temperature", "Temperature", "Temperature", celsius, measured};
// co2_ppm uses the key "co2" in ppm, while the filtered and instant rows report percent.
constexpr channel_row co2_ppm{"co2", "CO2", "Gas concentration", "ppm", measured};
constexpr channel_row co2_filtered{"co2_filtered", "CO2 (filtered)", "Gas concentration", "%", measured};
constexpr channel_row co2_instant{"co2_instant", "CO2 (instant)", "Gas concentration", "%", measured};

// Pressure and CO2 sensors.

constexpr channel_row zor40_channels[] = {altitude, atmospheric_pressure};
// ZOR-LEGACY carries the number of USB-ZOR40, so catalogue_number looks up "USB-ZOR40" for it; the
// other five names use their own.
constexpr member_row zor40_members[] = {
    {"ZOR-LEGACY", "USB-ZOR40"},
    {"USB-ZOR40", nullptr},
    {"VCP-ZOR40", nullptr},
    {"USB-ZOR40-CAL", nullptr},
    {"VCP-ZOR40-CAL", nullptr},
    {"USB-ZOR40-N", nullptr},
};

// Rows are kept in key order: "co2" < "relative_humidity" < "temperature".
constexpr channel_row kvn110_channels[] = {co2_ppm, relative_humidity, temperature};
constexpr member_row kvn110_members[] = {
    {"USB-KVN110", nullptr},
    {"VCP-KVN110", nullptr},
    {"USB-KVN110-CAL", nullptr},
};

constexpr channel_row kvn140_channels[] = {co2_ppm};
constexpr member_row kvn140_members[] = {
    {"USB-KVN140", nullptr},
    {"VCP-KVN140", nullptr},
};

constexpr channel_row kvn280_channels[] = {co2_filtered, co2_instant};
constexpr member_row kvn280_members[] = {
    {"USB-KVN280", nullptr},
    {"VCP-KVN280", nullptr},
    {"USB-KVN280-CAL", nullptr},
    {"VCP-KVN280-CAL", nullptr},
};

// The shared rows slot in by key, for example "co2_instant" < "dew_point" < "heat_index".
constexpr channel_row kvn280t_channels[] = {
    co2_filtered, co2_instant, dew_point, heat_index, humidex, relative_humidity, temperature,
};
constexpr member_row kvn280t_members[] = {
    {"USB-KVN280t", nullptr},
    {"VCP-KVN280t", nullptr},
    {"USB-KVN280t-CAL", nullptr},
    {"VCP-KVN280t-CAL", nullptr},
};

// CO2 is written out here instead of using co2_ppm because this family reports it in percent under
// the same "co2" key. co2_raw follows co2 in key order.
constexpr channel_row kvn380_channels[] = {
    altitude,
    atmospheric_pressure,
    {"co2", "CO2", "Gas concentration", "%", measured},
    {"co2_raw", "CO2 (raw)", "Gas concentration", "%", measured},
    dew_point,
    heat_index,
    humidex,
    relative_humidity,
    temperature,
};
constexpr member_row kvn380_members[] = {
    {"USB-KVN380", nullptr},
    {"VCP-KVN380", nullptr},
    {"USB-KVN380-CAL", nullptr},
    {"VCP-KVN380-CAL", nullptr},
};

// Temperature, infrared and spectral sensors.

constexpr channel_row gos_channels[] = {temperature};
// Every GOS name carries the single temperature row. Twins keep their prefix and suffix:
// VCP-GOS360-PT100-3W takes VCP-GOS360's number and USB-GOS360-PT100-3W-CAL takes
// USB-GOS360-CAL's, while GOS-360-PT100-3W takes USB-GOS360's.
constexpr member_row gos_members[] = {
    {"USBVesko", nullptr},
    {"GOS-260", "USB-GOS260"},
    {"USB-GOS260", nullptr},
    {"VCP-GOS260", nullptr},
    {"USB-GOS260-CAL", nullptr},
    {"VCP-GOS260-CAL", nullptr},
    {"USB-GOS283", nullptr},
    {"VCP-GOS283", nullptr},
    {"USB-GOS283-CAL", nullptr},
    {"VCP-GOS283-CAL", nullptr},
    {"GOS-360-PT100-3W", "USB-GOS360"},
    {"USB-GOS360-PT100-3W", "USB-GOS360"},
    {"VCP-GOS360-PT100-3W", "VCP-GOS360"},
    {"USB-GOS360-PT100-3W-CAL", "USB-GOS360-CAL"},
    {"USB-GOS360", nullptr},
    {"VCP-GOS360", nullptr},
    {"USB-GOS360-CAL", nullptr},
    {"VCP-GOS360-CAL", nullptr},
};

// Uses the same "temperature" key as the shared row, but the description names the PT100 sensor,
// so the shared row cannot be reused.
constexpr channel_row fiv185_channels[] = {
    {"temperature", "PT100 Temperature", "Temperature", celsius, measured},
};
// USBVESKO-T-MCP carries the number of USB-FIV185.
constexpr member_row fiv185_members[] = {
    {"USBVESKO-T-MCP", "USB-FIV185"},
    {"USB-FIV185", nullptr},
    {"USB-FIV185-CAL", nullptr},
    {"VCP-FIV185", nullptr},
    {"VCP-FIV185-CAL", nullptr},
};

// Peers read this key with its capital T.
constexpr channel_row fiv360_channels[] = {
    {"Temperature", "Temperature", "Temperature", celsius, measured},
};
// Four names, each with its own number, all reading the capital-T key above.
constexpr member_row fiv360_members[] = {
    {"USB-FIV360", nullptr},
    {"VCP-FIV360", nullptr},
    {"USB-FIV360-CAL", nullptr},
    {"VCP-FIV360-CAL", nullptr},
};

// Key order is by byte. "ir" sorts before its extensions, and "ir+visible_16x" sorts before
// "ir_16x" because '+' (0x2B) precedes '_' (0x5F). Lux is the only computed row here.
constexpr channel_row infrared_channels[] = {
    {"ir", "Infrared", "Light intensity", "(raw)", measured},
    {"ir+visible", "Visible and Infrared", "Light intensity", "(raw)", measured},
    {"ir+visible_16x", "Visible and Infrared (Gain 16X)", "Light intensity", "(raw)", measured},
    {"ir_16x", "Infrared (Gain 16X)", "Light intensity", "(raw)", measured},
    {"lux", "Lux", "Light intensity", "lx", computed},
};
constexpr member_row infrared_members[] = {
    {"USBVESKO-V-IR-Q", nullptr},
};

// The "ir" type is written with a lower-case l; peers read it so.
constexpr channel_row nebrix_channels[] = {
    {"ambient", "Ambient light", "Light intensity", "lx", measured},
    {"blue", "Blue light intensity", "Light intensity", "arb.unit", measured},
    {"green", "Green light intensity", "Light intensity", "arb.unit", measured},
    {"ir", "Infrared light intensity", "light intensity", "arb.unit", measured},
    {"red", "Red light intensity", "Light intensity", "arb.unit", measured},
    {"uva", "UVA light", "Light intensity", microwatt_per_cm2, measured},
    {"uvb", "UVB light", "Light intensity", microwatt_per_cm2, measured},
    {"white", "White light", "Light intensity", "arb.unit", measured},
};
// USB-NEBRIX carries the number of USB-NEBRIX110.
constexpr member_row nebrix_members[] = {
    {"USB-NEBRIX", "USB-NEBRIX110"},
    {"USB-NEBRIX110", nullptr},
    {"VCP-NEBRIX110", nullptr},
    {"USB-NEBRIX110-CAL", nullptr},
    {"VCP-NEBRIX110-CAL", nullptr},
};

// Pressure, humidity and VOC sensors.

constexpr channel_row pressure_humidity_channels[] = {
    altitude, atmospheric_pressure, dew_point, heat_index, humidex, relative_humidity, temperature,
};
// All WYL260, WYL520 and WYL550 names share the seven pressure and humidity rows.
constexpr member_row pressure_humidity_members[] = {
    {"USB-WYL260", nullptr},
    {"USB-WYL260-CAL", nullptr},
    {"VCP-WYL260", nullptr},
    {"VCP-WYL260-CAL", nullptr},
    {"USB-WYL520", nullptr},
    {"VCP-WYL520", nullptr},
    {"USB-WYL520-CAL", nullptr},
    {"VCP-WYL520-CAL", nullptr},
    {"USB-WYL550", nullptr},
    {"VCP-WYL550", nullptr},
    {"USB-WYL550-CAL", nullptr},
    {"VCP-WYL550-CAL", nullptr},
};

// The bare CUW380, CUW520 and CUW550 names take the numbers of their USB- names; CUW260 has no
// bare name here.
constexpr channel_row humidity_channels[] = {dew_point, heat_index, humidex, relative_humidity, temperature};
constexpr member_row humidity_members[] = {
    {"USB-CUW260", nullptr},
    {"VCP-CUW260", nullptr},
    {"USB-CUW260-CAL", nullptr},
    {"VCP-CUW260-CAL", nullptr},
    {"CUW380", "USB-CUW380"},
    {"USB-CUW380", nullptr},
    {"VCP-CUW380", nullptr},
    {"USB-CUW380-CAL", nullptr},
    {"VCP-CUW380-CAL", nullptr},
    {"CUW520", "USB-CUW520"},
    {"USB-CUW520", nullptr},
    {"VCP-CUW520", nullptr},
    {"USB-CUW520-CAL", nullptr},
    {"VCP-CUW520-CAL", nullptr},
    {"CUW550", "USB-CUW550"},
    {"USB-CUW550", nullptr},
    {"VCP-CUW550", nullptr},
    {"USB-CUW550-CAL", nullptr},
    {"VCP-CUW550-CAL", nullptr},
};

// eco2 stands between dew_point and heat_index, and tvoc comes after temperature, to keep key
// order ("temperature" < "tvoc" since 'e' < 'v').
constexpr channel_row voc_channels[] = {
    dew_point,
    {"eco2", "eCO2 Gas", "Gas concentration", "ppm", measured},
    heat_index,
    humidex,
    relative_humidity,
    temperature,
    {"tvoc", "TVOC Gas", "Gas concentration", "ppb", measured},
};
constexpr member_row voc_members[] = {
    {"USB-YEB110", nullptr},
    {"VCP-YEB110", nullptr},
    {"USB-YEB110-CAL", nullptr},
    {"VCP-YEB110-CAL", nullptr},
};

// Particulate sensor adapter. "Typical article size" is the text peers read.
constexpr channel_row particulate_channels[] = {
    {"mass_concentration_pm_1.0", "Mass concentration PM1.0", "Mass concentration", microgram_per_m3, measured},
    {"mass_concentration_pm_10", "Mass concentration PM10", "Mass concentration", microgram_per_m3, measured},
    {"mass_concentration_pm_2.5", "Mass concentration PM2.5", "Mass concentration", microgram_per_m3, measured},
    {"mass_concentration_pm_4.0", "Mass concentration PM4.0", "Mass concentration", microgram_per_m3, measured},
    {"number_concentration_pm_0.5", "Number concentration PM0.5", "Number concentration", count_per_cm3, measured},
    {"number_concentration_pm_1.0", "Number concentration PM1.0", "Number concentration", count_per_cm3, measured},
    {"number_concentration_pm_10", "Number concentration PM10", "Number concentration", count_per_cm3, measured},
    {"number_concentration_pm_2.5", "Number concentration PM2.5", "Number concentration", count_per_cm3, measured},
    {"number_concentration_pm_4.0", "Number concentration PM4.0", "Number concentration", count_per_cm3, measured},
    {"typical_particle_size", "Typical article size", "Size", micrometre, measured},
};
// In the particulate rows, "pm_1.0" sorts before "pm_10" because '.' (0x2E) precedes '0' (0x30),
// and "pm_10" sorts before "pm_2.5". The set has one member, which has its own number.
constexpr member_row particulate_members[] = {
    {"USB-I2C-PMX30", nullptr},
};

// Family order is match order, so a name listed in two families would get the earlier family's
// channels.
constexpr family_row families[] = {
    {"ZOR40", zor40_channels, zor40_members},
    {"KVN110", kvn110_channels, kvn110_members},
    {"KVN140", kvn140_channels, kvn140_members},
    {"KVN280", kvn280_channels, kvn280_members},
    {"KVN280t", kvn280t_channels, kvn280t_members},
    {"KVN380", kvn380_channels, kvn380_members},
    {"GOS", gos_channels, gos_members},
    {"FIV185", fiv185_channels, fiv185_members},
    {"FIV360", fiv360_channels, fiv360_members},
    {"infrared", infrared_channels, infrared_members},
    {"NEBRIX", nebrix_channels, nebrix_members},
    {"pressure-humidity", pressure_humidity_channels, pressure_humidity_members},
    {"humidity", humidity_channels, humidity_members},
    {"VOC", voc_channels, voc_members},
    {"particulate", particulate_channels, particulate_members},
};

}  // namespace

// The span views an array with static storage, so it stays valid for the whole program.
std::span<const family_row> product_families() { return families; }

}  // namespace morvex::gateway::vault::definitions
