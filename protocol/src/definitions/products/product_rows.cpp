/*
 * Defines the catalogue as constexpr arrays, so product_rows can return one span over data fixed
 * at compile time, and product_table.cpp copies it into maps keyed by name. Within each layout,
 * index counts up from 0 in array order, and a product row refers to one layout and one chip-id
 * list through spans, never owning them. Product names must stay unique and match exactly, because
 * the maps are keyed by name and keep only the first row for a repeated name. Several rows can
 * point at one layout, so editing a layout changes every product that uses it.
 */
#include "definitions/products/product_rows.hpp"

// The built-in catalogue of product models: channel layouts, then one row per product name.
// Names that share a layout point at the same layout; names that share a part number carry the
// same digits.

namespace morvex::protocol::products {
namespace {

// Single-letter aliases keep the three flag columns of every channel the same width, so a layout
// can be read down each column.
constexpr bool o = false;  // flag not set
constexpr bool X = true;   // flag set

// Used by every row without channels; product_table then stores empty channel and key vectors for
// those names. Lookup is by exact name, so a name that differs from a layout-bearing name only by
// an extra dash or suffix can still map to no channels.
constexpr std::span<const channel_row> no_channels{};

// Each channel: name, quantity, flags internal, private and removable, position, API v1 key.

constexpr channel_row co2_only[] = {
    {"CO2", "Gas concentration", o, o, o, 0, "co2"},
};

// Moving a row between this layout and fixed_temperature changes only whether channel 0 is flagged
// removable. Both keep the key temperature at index 0.
constexpr channel_row removable_temperature[] = {
    {"Temperature", "Temperature", o, o, X, 0, "temperature"},
};

// Shares name, quantity, index and key with removable_temperature, with every flag cleared.
constexpr channel_row fixed_temperature[] = {
    {"Temperature", "Temperature", o, o, o, 0, "temperature"},
};

// Used by exactly four rows: the plain, VCP and CAL variants of one model.
constexpr channel_row ambient_light[] = {
    {"Ambient light", "Light intensity", o, o, o, 0, "ambient"},
};

// Every thermocouple layout has the same shape: the probe at index 0, flagged removable, and a
// fixed cold-junction channel at index 1 whose name and key are identical in all eight. Only the
// name and key of channel 0 change from one thermocouple type to the next. This layout is the only
// thermocouple layout with ten rows, including a bare name for both model lines.
constexpr channel_row thermocouple_k[] = {
    {"Type-K thermocouple", "Temperature", o, o, X, 0, "type_k_thermocouple"},
    {"Thermocouple cold junction", "Temperature", o, o, o, 1, "thermocouple_cold_junction"},
};

// Nine rows use this layout; the second model line here has no bare name without a USB- or VCP-
// prefix.
constexpr channel_row thermocouple_j[] = {
    {"Type-J thermocouple", "Temperature", o, o, X, 0, "type_j_thermocouple"},
    {"Thermocouple cold junction", "Temperature", o, o, o, 1, "thermocouple_cold_junction"},
};

// Nine rows, with the same pattern of name variants as thermocouple_j.
constexpr channel_row thermocouple_n[] = {
    {"Type-N thermocouple", "Temperature", o, o, X, 0, "type_n_thermocouple"},
    {"Thermocouple cold junction", "Temperature", o, o, o, 1, "thermocouple_cold_junction"},
};

// Also nine rows. Since channel 1 is thermocouple_cold_junction everywhere, only the key at
// position 0 tells the thermocouple layouts apart.
constexpr channel_row thermocouple_e[] = {
    {"Type-E thermocouple", "Temperature", o, o, X, 0, "type_e_thermocouple"},
    {"Thermocouple cold junction", "Temperature", o, o, o, 1, "thermocouple_cold_junction"},
};

// Nine rows; the probe key follows the type_<letter>_thermocouple pattern used by every
// thermocouple layout.
constexpr channel_row thermocouple_t[] = {
    {"Type-T thermocouple", "Temperature", o, o, X, 0, "type_t_thermocouple"},
    {"Thermocouple cold junction", "Temperature", o, o, o, 1, "thermocouple_cold_junction"},
};

// This and the next two thermocouple layouts are each used by five rows of a single model line,
// not two.
constexpr channel_row thermocouple_b[] = {
    {"Type-B thermocouple", "Temperature", o, o, X, 0, "type_b_thermocouple"},
    {"Thermocouple cold junction", "Temperature", o, o, o, 1, "thermocouple_cold_junction"},
};

// Five rows, all of one model line, like thermocouple_b.
constexpr channel_row thermocouple_s[] = {
    {"Type-S thermocouple", "Temperature", o, o, X, 0, "type_s_thermocouple"},
    {"Thermocouple cold junction", "Temperature", o, o, o, 1, "thermocouple_cold_junction"},
};

// Five rows, the last of the thermocouple layouts.
constexpr channel_row thermocouple_r[] = {
    {"Type-R thermocouple", "Temperature", o, o, X, 0, "type_r_thermocouple"},
    {"Thermocouple cold junction", "Temperature", o, o, o, 1, "thermocouple_cold_junction"},
};

// Altitude sits at index 2 here and is not removable, whereas kvn380 puts altitude at 13 and flags
// it removable. The same key can occupy different positions and flags across layouts, so positions
// must be looked up per product.
constexpr channel_row barometer[] = {
    {"Atmospheric pressure", "Pressure", o, o, o, 0, "atmospheric_pressure"},
    {"Internal temperature", "Temperature", o, o, o, 1, "internal_temperature"},
    {"Altitude", "Altitude", o, o, o, 2, "altitude"},
};

// Holds the same three quantities found elsewhere, but in the order CO2, humidity, temperature.
// humidity_first and temperature_first order their shared channels differently again.
constexpr channel_row kvn110[] = {
    {"CO2", "Gas concentration", o, o, o, 0, "co2"},
    {"Relative humidity", "Humidity", o, o, o, 1, "relative_humidity"},
    {"Temperature", "Temperature", o, o, o, 2, "temperature"},
};

// The three channels at indexes 2 to 4 carry the internal flag but not the private one. kvn280t
// lists the same internal channels at other indexes.
constexpr channel_row kvn280[] = {
    {"CO2 (filtered)", "Gas concentration", o, o, o, 0, "co2_filtered"},
    {"CO2 (instant)", "Gas concentration", o, o, o, 1, "co2_instant"},
    {"Internal temperature", "Temperature", X, o, o, 2, "internal_temperature"},
    {"Internal relative humidity", "Humidity", X, o, o, 3, "internal_relative_humidity"},
    {"Internal dew point", "Temperature", X, o, o, 4, "internal_dew_point"},
};

// Ten channels: removable external temperature and humidity with their derived values, and the
// internal channels at 4, 5 and 9. Internal dew point is appended at 9, after the derived values,
// so the internal channels are not contiguous.
constexpr channel_row kvn280t[] = {
    {"CO2 (filtered)", "Gas concentration", o, o, o, 0, "co2_filtered"},
    {"CO2 (instant)", "Gas concentration", o, o, o, 1, "co2_instant"},
    {"Temperature", "Temperature", o, o, X, 2, "temperature"},
    {"Relative humidity", "Humidity", o, o, X, 3, "relative_humidity"},
    {"Internal temperature", "Temperature", X, o, o, 4, "internal_temperature"},
    {"Internal relative humidity", "Humidity", X, o, o, 5, "internal_relative_humidity"},
    {"Dew point", "Temperature", o, o, X, 6, "dew_point"},
    {"Humidex", "Temperature", o, o, X, 7, "humidex"},
    {"Heat index", "Temperature", o, o, X, 8, "heat_index"},
    {"Internal dew point", "Temperature", X, o, o, 9, "internal_dew_point"},
};

// The only layout with the private flag set. Indexes 4 to 9 are both internal and private, and the
// readings and derived values at 2, 3 and 10 to 13 are removable. CO2 and pressure at 0 and 1
// carry no flag.
constexpr channel_row kvn380[] = {
    {"CO2", "Gas concentration", o, o, o, 0, "co2"},
    {"Atmospheric pressure", "Pressure", o, o, o, 1, "atmospheric_pressure"},
    {"Temperature", "Temperature", o, o, X, 2, "temperature"},
    {"Relative humidity", "Humidity", o, o, X, 3, "relative_humidity"},
    {"CO2 (raw)", "Gas concentration", X, X, o, 4, "co2_raw"},
    {"Internal temperature", "Temperature", X, X, o, 5, "internal_temperature"},
    {"Internal relative humidity", "Humidity", X, X, o, 6, "internal_relative_humidity"},
    {"Pressure factor", "Factor", X, X, o, 7, "pressure_factor"},
    {"Temperature factor", "Factor", X, X, o, 8, "temperature_factor"},
    {"Humidity factor", "Factor", X, X, o, 9, "humidity_factor"},
    {"Dew point", "Temperature", o, o, X, 10, "dew_point"},
    {"Humidex", "Temperature", o, o, X, 11, "humidex"},
    {"Heat index", "Temperature", o, o, X, 12, "heat_index"},
    {"Altitude", "Altitude", o, o, X, 13, "altitude"},
};

// Keys here contain '+' and a gain suffix, so channel keys are not limited to letters, digits and
// underscores. A single row uses this layout.
constexpr channel_row infrared_visible[] = {
    {"Visible and Infrared", "Light intensity", o, o, o, 0, "ir+visible"},
    {"Infrared", "Light intensity", o, o, o, 1, "ir"},
    {"Visible and Infrared (Gain 16X)", "Light intensity", o, o, o, 2, "ir+visible_16x"},
    {"Infrared (Gain 16X)", "Light intensity", o, o, o, 3, "ir_16x"},
    {"Lux", "Light intensity", o, o, o, 4, "lux"},
};

// Eight light channels, none flagged. Shared by five rows, including a bare name whose part number
// matches its USB variant.
constexpr channel_row nebrix[] = {
    {"Infrared light intensity", "Light intensity", o, o, o, 0, "ir"},
    {"Green light intensity", "Light intensity", o, o, o, 1, "green"},
    {"Blue light intensity", "Light intensity", o, o, o, 2, "blue"},
    {"Red light intensity", "Light intensity", o, o, o, 3, "red"},
    {"UVA light", "Light intensity", o, o, o, 4, "uva"},
    {"UVB light", "Light intensity", o, o, o, 5, "uvb"},
    {"Ambient light", "Light intensity", o, o, o, 6, "ambient"},
    {"White light", "Light intensity", o, o, o, 7, "white"},
};

// Pressure, temperature, humidity, three derived values and altitude, none flagged. It is used by
// twelve rows across three model lines, while the rows of a fourth line in the same family have no
// channels.
constexpr channel_row weather[] = {
    {"Atmospheric pressure", "Pressure", o, o, o, 0, "atmospheric_pressure"},
    {"Temperature", "Temperature", o, o, o, 1, "temperature"},
    {"Relative humidity", "Humidity", o, o, o, 2, "relative_humidity"},
    {"Dew point", "Temperature", o, o, o, 3, "dew_point"},
    {"Humidex", "Temperature", o, o, o, 4, "humidex"},
    {"Heat index", "Temperature", o, o, o, 5, "heat_index"},
    {"Altitude", "Altitude", o, o, o, 6, "altitude"},
};

// The same five channels as temperature_first, with indexes 0 and 1 swapped, so humidity is at 0
// here. It is used by four rows.
constexpr channel_row humidity_first[] = {
    {"Relative humidity", "Humidity", o, o, o, 0, "relative_humidity"},
    {"Temperature", "Temperature", o, o, o, 1, "temperature"},
    {"Dew point", "Temperature", o, o, o, 2, "dew_point"},
    {"Humidex", "Temperature", o, o, o, 3, "humidex"},
    {"Heat index", "Temperature", o, o, o, 4, "heat_index"},
};

// Used by fifteen rows across three model lines, each line including a bare name without a USB- or
// VCP- prefix.
constexpr channel_row temperature_first[] = {
    {"Temperature", "Temperature", o, o, o, 0, "temperature"},
    {"Relative humidity", "Humidity", o, o, o, 1, "relative_humidity"},
    {"Dew point", "Temperature", o, o, o, 2, "dew_point"},
    {"Humidex", "Temperature", o, o, o, 3, "humidex"},
    {"Heat index", "Temperature", o, o, o, 4, "heat_index"},
};

// The two gas channels come first, then the temperature-first humidity set from index 2, so each
// of those channels sits two places later than in temperature_first.
constexpr channel_row air_quality[] = {
    {"TVOC Gas", "Gas concentration", o, o, o, 0, "tvoc"},
    {"eCO2 Gas", "Gas concentration", o, o, o, 1, "eco2"},
    {"Temperature", "Temperature", o, o, o, 2, "temperature"},
    {"Relative humidity", "Humidity", o, o, o, 3, "relative_humidity"},
    {"Dew point", "Temperature", o, o, o, 4, "dew_point"},
    {"Humidex", "Temperature", o, o, o, 5, "humidex"},
    {"Heat index", "Temperature", o, o, o, 6, "heat_index"},
};

// All ten channels are removable, and keys contain '.', as in mass_concentration_pm_2.5, so keys
// are not plain identifiers. A single row uses this layout.
constexpr channel_row particulate[] = {
    {"Mass concentration PM1.0", "Mass concentration", o, o, X, 0, "mass_concentration_pm_1.0"},
    {"Mass concentration PM2.5", "Mass concentration", o, o, X, 1, "mass_concentration_pm_2.5"},
    {"Mass concentration PM4.0", "Mass concentration", o, o, X, 2, "mass_concentration_pm_4.0"},
    {"Mass concentration PM10", "Mass concentration", o, o, X, 3, "mass_concentration_pm_10"},
    {"Number concentration PM0.5", "Number concentration", o, o, X, 4, "number_concentration_pm_0.5"},
    {"Number concentration PM1.0", "Number concentration", o, o, X, 5, "number_concentration_pm_1.0"},
    {"Number concentration PM2.5", "Number concentration", o, o, X, 6, "number_concentration_pm_2.5"},
    {"Number concentration PM4.0", "Number concentration", o, o, X, 7, "number_concentration_pm_4.0"},
    {"Number concentration PM10", "Number concentration", o, o, X, 8, "number_concentration_pm_10"},
    {"Typical particle size", "Size", o, o, X, 9, "typical_particle_size"},
};

// Chip-id lists; kept with the products although nothing reads them yet.
constexpr std::span<const std::uint16_t> no_chips{};
// Referenced by all six barometer rows, including the VCP and CAL variants.
constexpr std::uint16_t zor_chips[] = {80, 81};
// Referenced by a single USB row; the matching VCP row uses the same co2_only layout with no
// chips.
constexpr std::uint16_t kvn140_chips[] = {74};
// Referenced by one CAL row only; the other three kvn280t rows list no chips.
constexpr std::uint16_t kvn280t_cal_chips[] = {25, 32, 90, 91, 176, 177};

// Name, layout, part number, chip ids.
constexpr product_row rows[] = {
    // no_channels
    {"USB-KVN110-P", no_channels, "401007", no_chips},
    {"USB-KVN110P", no_channels, "401007", no_chips},
    {"VCP-KVN110P", no_channels, "401014", no_chips},
    {"USB-KVN110P-CAL", no_channels, "401021", no_chips},
    {"USB-KVN280pt", no_channels, "401028", no_chips},
    {"VCP-KVN280pt", no_channels, "401035", no_chips},
    {"GOS-260b", no_channels, "401042", no_chips},
    {"USB-GOS260b", no_channels, "401042", no_chips},
    {"VCP-GOS260b", no_channels, "401049", no_chips},
    {"USB-GOS260b-CAL", no_channels, "401056", no_chips},
    {"VCP-GOS260b-CAL", no_channels, "401063", no_chips},
    {"USB-GOS383", no_channels, "401070", no_chips},
    {"VCP-GOS383", no_channels, "401077", no_chips},
    {"USB-GOS383-CAL", no_channels, "401084", no_chips},
    {"USB-WYL570", no_channels, "401091", no_chips},
    {"VCP-WYL570", no_channels, "401098", no_chips},
    {"USB-WYL570-CAL", no_channels, "401105", no_chips},
    {"VCP-WYL570-CAL", no_channels, "401112", no_chips},
    {"USB-CUW360", no_channels, "401119", no_chips},
    {"Temperature & Humidity sensor", no_channels, "401119", no_chips},
    {"USB-YEB170", no_channels, "401126", no_chips},
    {"VCP-YEB170", no_channels, "401133", no_chips},
    {"USB-YEB170-CAL", no_channels, "401140", no_chips},
    {"VCP-YEB170-CAL", no_channels, "401147", no_chips},
    {"USB-JUF140", no_channels, "401154", no_chips},
    {"VCP-JUF140", no_channels, "401161", no_chips},
    {"USB-JUF140-CAL", no_channels, "401168", no_chips},
    {"VCP-JUF140-CAL", no_channels, "401175", no_chips},
    {"USB-JUF170", no_channels, "401182", no_chips},
    {"VCP-JUF170", no_channels, "401189", no_chips},
    {"USB-JUF170-CAL", no_channels, "401196", no_chips},
    {"VCP-JUF170-CAL", no_channels, "401203", no_chips},
    {"USB-JUF260", no_channels, "401210", no_chips},
    {"VCP-JUF260", no_channels, "401217", no_chips},
    {"USB-JUF260-CAL", no_channels, "401224", no_chips},
    {"VCP-JUF260-CAL", no_channels, "401231", no_chips},
    // co2_only
    {"USB-KVN140", co2_only, "401238", kvn140_chips},
    {"VCP-KVN140", co2_only, "401245", no_chips},
    // removable_temperature
    {"USBVesko", removable_temperature, "401252", no_chips},
    {"GOS-260", removable_temperature, "401259", no_chips},
    {"USB-GOS260", removable_temperature, "401259", no_chips},
    {"VCP-GOS260", removable_temperature, "401266", no_chips},
    {"USB-GOS260-CAL", removable_temperature, "401273", no_chips},
    {"VCP-GOS260-CAL", removable_temperature, "401280", no_chips},
    {"USB-GOS283", removable_temperature, "401287", no_chips},
    {"VCP-GOS283", removable_temperature, "401294", no_chips},
    {"USB-GOS283-CAL", removable_temperature, "401301", no_chips},
    {"VCP-GOS283-CAL", removable_temperature, "401308", no_chips},
    {"GOS-360-PT100-3W", removable_temperature, "401315", no_chips},
    {"USB-GOS360-PT100-3W", removable_temperature, "401315", no_chips},
    {"VCP-GOS360-PT100-3W", removable_temperature, "401322", no_chips},
    {"USB-GOS360-PT100-3W-CAL", removable_temperature, "401329", no_chips},
    {"USB-GOS360", removable_temperature, "401315", no_chips},
    {"VCP-GOS360", removable_temperature, "401322", no_chips},
    {"VCP-GOS360-CAL", removable_temperature, "401336", no_chips},
    {"USB-GOS360-CAL", removable_temperature, "401329", no_chips},
    // fixed_temperature
    {"USBVESKO-T-MCP", fixed_temperature, "401343", no_chips},
    {"USB-FIV185", fixed_temperature, "401343", no_chips},
    {"USB-FIV185-CAL", fixed_temperature, "401350", no_chips},
    {"VCP-FIV185", fixed_temperature, "401357", no_chips},
    {"VCP-FIV185-CAL", fixed_temperature, "401364", no_chips},
    {"USB-FIV360", fixed_temperature, "401371", no_chips},
    {"VCP-FIV360", fixed_temperature, "401378", no_chips},
    {"USB-FIV360-CAL", fixed_temperature, "401385", no_chips},
    {"VCP-FIV360-CAL", fixed_temperature, "401392", no_chips},
    // ambient_light
    {"USB-QEL110", ambient_light, "401399", no_chips},
    {"VCP-QEL110", ambient_light, "401406", no_chips},
    {"USB-QEL110-CAL", ambient_light, "401413", no_chips},
    {"VCP-QEL110-CAL", ambient_light, "401420", no_chips},
    // thermocouple_k
    {"HAX110k", thermocouple_k, "401427", no_chips},
    {"USB-HAX110k", thermocouple_k, "401427", no_chips},
    {"VCP-HAX110k", thermocouple_k, "401434", no_chips},
    {"USB-HAX110k-CAL", thermocouple_k, "401441", no_chips},
    {"VCP-HAX110k-CAL", thermocouple_k, "401448", no_chips},
    {"HAX-260K", thermocouple_k, "401455", no_chips},
    {"USB-HAX260k", thermocouple_k, "401455", no_chips},
    {"VCP-HAX260k", thermocouple_k, "401462", no_chips},
    {"USB-HAX260k-CAL", thermocouple_k, "401469", no_chips},
    {"VCP-HAX260k-CAL", thermocouple_k, "401476", no_chips},
    // thermocouple_j
    {"HAX110j", thermocouple_j, "401483", no_chips},
    {"USB-HAX110j", thermocouple_j, "401483", no_chips},
    {"VCP-HAX110j", thermocouple_j, "401490", no_chips},
    {"USB-HAX110j-CAL", thermocouple_j, "401497", no_chips},
    {"VCP-HAX110j-CAL", thermocouple_j, "401504", no_chips},
    {"USB-HAX260j", thermocouple_j, "401511", no_chips},
    {"VCP-HAX260j", thermocouple_j, "401518", no_chips},
    {"USB-HAX260j-CAL", thermocouple_j, "401525", no_chips},
    {"VCP-HAX260j-CAL", thermocouple_j, "401532", no_chips},
    // thermocouple_n
    {"HAX110n", thermocouple_n, "401539", no_chips},
    {"USB-HAX110n", thermocouple_n, "401539", no_chips},
    {"VCP-HAX110n", thermocouple_n, "401546", no_chips},
    {"USB-HAX110n-CAL", thermocouple_n, "401553", no_chips},
    {"VCP-HAX110n-CAL", thermocouple_n, "401560", no_chips},
    {"USB-HAX260n", thermocouple_n, "401567", no_chips},
    {"VCP-HAX260n", thermocouple_n, "401574", no_chips},
    {"USB-HAX260n-CAL", thermocouple_n, "401581", no_chips},
    {"VCP-HAX260n-CAL", thermocouple_n, "401588", no_chips},
    // thermocouple_e
    {"HAX110e", thermocouple_e, "401595", no_chips},
    {"USB-HAX110e", thermocouple_e, "401595", no_chips},
    {"VCP-HAX110e", thermocouple_e, "401602", no_chips},
    {"USB-HAX110e-CAL", thermocouple_e, "401609", no_chips},
    {"VCP-HAX110e-CAL", thermocouple_e, "401616", no_chips},
    {"USB-HAX260e", thermocouple_e, "401623", no_chips},
    {"VCP-HAX260e", thermocouple_e, "401630", no_chips},
    {"USB-HAX260e-CAL", thermocouple_e, "401637", no_chips},
    {"VCP-HAX260e-CAL", thermocouple_e, "401644", no_chips},
    // thermocouple_t
    {"HAX110t", thermocouple_t, "401651", no_chips},
    {"USB-HAX110t", thermocouple_t, "401651", no_chips},
    {"VCP-HAX110t", thermocouple_t, "401658", no_chips},
    {"USB-HAX110t-CAL", thermocouple_t, "401665", no_chips},
    {"VCP-HAX110t-CAL", thermocouple_t, "401672", no_chips},
    {"USB-HAX260t", thermocouple_t, "401679", no_chips},
    {"VCP-HAX260t", thermocouple_t, "401686", no_chips},
    {"USB-HAX260t-CAL", thermocouple_t, "401693", no_chips},
    {"VCP-HAX260t-CAL", thermocouple_t, "401700", no_chips},
    // thermocouple_b
    {"HAX110b", thermocouple_b, "401707", no_chips},
    {"USB-HAX110b", thermocouple_b, "401707", no_chips},
    {"VCP-HAX110b", thermocouple_b, "401714", no_chips},
    {"USB-HAX110b-CAL", thermocouple_b, "401721", no_chips},
    {"VCP-HAX110b-CAL", thermocouple_b, "401728", no_chips},
    // thermocouple_s
    {"HAX110s", thermocouple_s, "401735", no_chips},
    {"USB-HAX110s", thermocouple_s, "401735", no_chips},
    {"VCP-HAX110s", thermocouple_s, "401742", no_chips},
    {"USB-HAX110s-CAL", thermocouple_s, "401749", no_chips},
    {"VCP-HAX110s-CAL", thermocouple_s, "401756", no_chips},
    // thermocouple_r
    {"HAX110r", thermocouple_r, "401763", no_chips},
    {"USB-HAX110r", thermocouple_r, "401763", no_chips},
    {"VCP-HAX110r", thermocouple_r, "401770", no_chips},
    {"USB-HAX110r-CAL", thermocouple_r, "401777", no_chips},
    {"VCP-HAX110r-CAL", thermocouple_r, "401784", no_chips},
    // barometer
    {"ZOR-LEGACY", barometer, "401791", zor_chips},
    {"USB-ZOR40", barometer, "401791", zor_chips},
    {"VCP-ZOR40", barometer, "401798", zor_chips},
    {"USB-ZOR40-CAL", barometer, "401805", zor_chips},
    {"VCP-ZOR40-CAL", barometer, "401812", zor_chips},
    {"USB-ZOR40-N", barometer, "401819", zor_chips},
    // kvn110
    {"USB-KVN110", kvn110, "401826", no_chips},
    {"VCP-KVN110", kvn110, "401833", no_chips},
    {"USB-KVN110-CAL", kvn110, "401840", no_chips},
    // kvn280
    {"USB-KVN280", kvn280, "401847", no_chips},
    {"USB-KVN280-CAL", kvn280, "401854", no_chips},
    {"VCP-KVN280", kvn280, "401861", no_chips},
    {"VCP-KVN280-CAL", kvn280, "401868", no_chips},
    // kvn280t
    {"USB-KVN280t", kvn280t, "401875", no_chips},
    {"USB-KVN280t-CAL", kvn280t, "401882", kvn280t_cal_chips},
    {"VCP-KVN280t", kvn280t, "401889", no_chips},
    {"VCP-KVN280t-CAL", kvn280t, "401896", no_chips},
    // kvn380
    {"USB-KVN380", kvn380, "401903", no_chips},
    {"VCP-KVN380", kvn380, "401910", no_chips},
    {"USB-KVN380-CAL", kvn380, "401917", no_chips},
    {"VCP-KVN380-CAL", kvn380, "401924", no_chips},
    // infrared_visible
    {"USBVESKO-V-IR-Q", infrared_visible, "401931", no_chips},
    // nebrix
    {"USB-NEBRIX", nebrix, "401938", no_chips},
    {"USB-NEBRIX110", nebrix, "401938", no_chips},
    {"VCP-NEBRIX110", nebrix, "401945", no_chips},
    {"USB-NEBRIX110-CAL", nebrix, "401952", no_chips},
    {"VCP-NEBRIX110-CAL", nebrix, "401959", no_chips},
    // weather
    {"USB-WYL260", weather, "401966", no_chips},
    {"USB-WYL260-CAL", weather, "401973", no_chips},
    {"VCP-WYL260", weather, "401980", no_chips},
    {"VCP-WYL260-CAL", weather, "401987", no_chips},
    {"USB-WYL520", weather, "401994", no_chips},
    {"VCP-WYL520", weather, "402001", no_chips},
    {"USB-WYL520-CAL", weather, "402008", no_chips},
    {"VCP-WYL520-CAL", weather, "402015", no_chips},
    {"USB-WYL550", weather, "402022", no_chips},
    {"VCP-WYL550", weather, "402029", no_chips},
    {"USB-WYL550-CAL", weather, "402036", no_chips},
    {"VCP-WYL550-CAL", weather, "402043", no_chips},
    // humidity_first
    {"USB-CUW260", humidity_first, "402050", no_chips},
    {"VCP-CUW260", humidity_first, "402057", no_chips},
    {"USB-CUW260-CAL", humidity_first, "402064", no_chips},
    {"VCP-CUW260-CAL", humidity_first, "402071", no_chips},
    // temperature_first
    {"CUW380", temperature_first, "402078", no_chips},
    {"USB-CUW380", temperature_first, "402078", no_chips},
    {"VCP-CUW380", temperature_first, "402085", no_chips},
    {"USB-CUW380-CAL", temperature_first, "402092", no_chips},
    {"VCP-CUW380-CAL", temperature_first, "402099", no_chips},
    {"CUW520", temperature_first, "402106", no_chips},
    {"USB-CUW520", temperature_first, "402106", no_chips},
    {"VCP-CUW520", temperature_first, "402113", no_chips},
    {"USB-CUW520-CAL", temperature_first, "402120", no_chips},
    {"VCP-CUW520-CAL", temperature_first, "402127", no_chips},
    {"CUW550", temperature_first, "402134", no_chips},
    {"USB-CUW550", temperature_first, "402134", no_chips},
    {"VCP-CUW550", temperature_first, "402141", no_chips},
    {"USB-CUW550-CAL", temperature_first, "402148", no_chips},
    {"VCP-CUW550-CAL", temperature_first, "402155", no_chips},
    // air_quality
    {"USB-YEB110", air_quality, "402162", no_chips},
    {"VCP-YEB110", air_quality, "402169", no_chips},
    {"USB-YEB110-CAL", air_quality, "402176", no_chips},
    {"VCP-YEB110-CAL", air_quality, "402183", no_chips},
    // particulate
    {"USB-I2C-PMX30", particulate, "402190", no_chips},
};

}  // namespace

// The span covers the whole rows array and stays valid for the life of the program, because it
// points at static storage. A part number can belong to several names with the same layout; for
// example, 401315 appears on three removable_temperature rows. Part numbers therefore do not
// identify a single row.
std::span<const product_row> product_rows() { return rows; }

}  // namespace morvex::protocol::products
