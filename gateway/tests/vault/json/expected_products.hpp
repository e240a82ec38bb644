/*
 * Lays out, family by family, the channels and member names that the product definition documents
 * are checked against, as plain values kept apart from the builder. Each family function builds a
 * new expected_family from shared channel constants and inline channel literals. Thermocouple
 * products are kept in a separate list because their second channel depends on the type letter,
 * which thermocouple_channels turns into a channel pair. families_with_one_channel_set gathers the
 * fifteen families, and all_products flattens their members, then the thermocouple products, into
 * one list of 153 names, each with its twin.
 */
#pragma once

// What the product definition documents must hold, family by family, written out independently
// of the builder's own tables. Units are spelled as UTF-8 bytes.

#include <string>
#include <vector>

namespace morvex::gateway::vault::testing {

// Each byte escape sits in its own literal, apart from the text after it, because a hex escape
// takes every hex digit that follows it: in one literal, the C would join the escape before it.
// The compiler joins the adjacent pieces into one string.
inline const std::string degree_celsius = "\xC2\xB0" "C";
inline const std::string microwatt_per_square_cm = "\xC2\xB5" "W/cm" "\xC2\xB2";
inline const std::string microgram_per_cubic_m = "\xC2\xB5" "g/m" "\xC2\xB3";
inline const std::string count_per_cubic_cm = "#/cm" "\xC2\xB3";
inline const std::string micrometre = "\xC2\xB5" "m";

// One expected channel. key is the name it is filed under in its family, which fixes its place in
// the key-ordered channel list. In these tables is_virtual is true only for altitude, dew_point,
// heat_index, humidex and lux.
struct expected_channel {
    std::string key;
    std::string description;
    std::string type;
    std::string unit;
    bool is_virtual;
};

// twin: the member whose catalogue number this one carries; empty when it has its own.
struct expected_member {
    std::string name;
    // In these tables each non-empty twin names a member of the same list whose own twin is empty,
    // so following a twin takes one step; for example ZOR-LEGACY points at USB-ZOR40.
    std::string twin;
};

// A family pairs one channel list with every member name that shares it.
struct expected_family {
    std::string family;
    std::vector<expected_channel> channels;  // in key order
    std::vector<expected_member> members;
};

// Channels used by several families are defined once here and copied into each family's list.
// inline const keeps one object per program across every file that includes the header.
inline const expected_channel altitude{"altitude", "Altitude", "Altitude", "m", true};
inline const expected_channel atmospheric_pressure{"atmospheric_pressure", "Atmospheric pressure", "Pressure", "Pa", false};
inline const expected_channel dew_point{"dew_point", "Dew point", "Temperature", degree_celsius, true};
inline const expected_channel heat_index{"heat_index", "Heat index", "Temperature", degree_celsius, true};
inline const expected_channel humidex{"humidex", "Humidex", "Temperature", degree_celsius, true};
inline const expected_channel relative_humidity{"relative_humidity", "Relative humidity", "Humidity", "%RH", false};
inline const expected_channel temperature{"temperature", "Temperature", "Temperature", degree_celsius, false};
inline const expected_channel co2_filtered{"co2_filtered", "CO2 (filtered)", "Gas concentration", "%", false};
inline const expected_channel co2_instant{"co2_instant", "CO2 (instant)", "Gas concentration", "%", false};

// Each family function returns a new value on every call, so a caller may change its copy without
// affecting later calls. Members are spelled out one by one rather than generated; ZOR40, for
// instance, has a -N form only for USB.
inline expected_family zor40_family() {
    return {"ZOR40",
            {altitude, atmospheric_pressure},
            {{"ZOR-LEGACY", "USB-ZOR40"}, {"USB-ZOR40", ""}, {"VCP-ZOR40", ""}, {"USB-ZOR40-CAL", ""},
             {"VCP-ZOR40-CAL", ""}, {"USB-ZOR40-N", ""}}};
}

inline expected_family kvn110_family() {
    return {"KVN110",
            {{"co2", "CO2", "Gas concentration", "ppm", false}, relative_humidity, temperature},
            {{"USB-KVN110", ""}, {"VCP-KVN110", ""}, {"USB-KVN110-CAL", ""}}};
}

inline expected_family kvn140_family() {
    return {"KVN140", {{"co2", "CO2", "Gas concentration", "ppm", false}}, {{"USB-KVN140", ""}, {"VCP-KVN140", ""}}};
}

inline expected_family kvn280_family() {
    return {"KVN280",
            {co2_filtered, co2_instant},
            {{"USB-KVN280", ""}, {"VCP-KVN280", ""}, {"USB-KVN280-CAL", ""}, {"VCP-KVN280-CAL", ""}}};
}

inline expected_family kvn280t_family() {
    // co2_filtered and co2_instant sort before dew_point, so they come ahead of the shared
    // humidity-derived channels to keep key order.
    return {"KVN280t",
            {co2_filtered, co2_instant, dew_point, heat_index, humidex, relative_humidity, temperature},
            {{"USB-KVN280t", ""}, {"VCP-KVN280t", ""}, {"USB-KVN280t-CAL", ""}, {"VCP-KVN280t-CAL", ""}}};
}

inline expected_family kvn380_family() {
    return {"KVN380",
            {altitude, atmospheric_pressure, {"co2", "CO2", "Gas concentration", "%", false},
             {"co2_raw", "CO2 (raw)", "Gas concentration", "%", false}, dew_point, heat_index, humidex,
             relative_humidity, temperature},
            {{"USB-KVN380", ""}, {"VCP-KVN380", ""}, {"USB-KVN380-CAL", ""}, {"VCP-KVN380-CAL", ""}}};
}

inline expected_family gos_family() {
    // The four PT100-3W names carry the number of the matching plain GOS360 form (USB, VCP or USB
    // -CAL), GOS-260 carries USB-GOS260's, and USBVesko has its own.
    return {"GOS",
            {temperature},
            {{"USBVesko", ""},
             {"GOS-260", "USB-GOS260"},
             {"USB-GOS260", ""},
             {"VCP-GOS260", ""},
             {"USB-GOS260-CAL", ""},
             {"VCP-GOS260-CAL", ""},
             {"USB-GOS283", ""},
             {"VCP-GOS283", ""},
             {"USB-GOS283-CAL", ""},
             {"VCP-GOS283-CAL", ""},
             {"GOS-360-PT100-3W", "USB-GOS360"},
             {"USB-GOS360-PT100-3W", "USB-GOS360"},
             {"VCP-GOS360-PT100-3W", "VCP-GOS360"},
             {"USB-GOS360-PT100-3W-CAL", "USB-GOS360-CAL"},
             {"USB-GOS360", ""},
             {"VCP-GOS360", ""},
             {"USB-GOS360-CAL", ""},
             {"VCP-GOS360-CAL", ""}}};
}

inline expected_family fiv185_family() {
    return {"FIV185",
            {{"temperature", "PT100 Temperature", "Temperature", degree_celsius, false}},
            {{"USBVESKO-T-MCP", "USB-FIV185"}, {"USB-FIV185", ""}, {"USB-FIV185-CAL", ""}, {"VCP-FIV185", ""},
             {"VCP-FIV185-CAL", ""}}};
}

inline expected_family fiv360_family() {
    // FIV360 files its one channel under the key Temperature with a capital letter, so it cannot
    // reuse the shared temperature constant.
    return {"FIV360",
            {{"Temperature", "Temperature", "Temperature", degree_celsius, false}},
            {{"USB-FIV360", ""}, {"VCP-FIV360", ""}, {"USB-FIV360-CAL", ""}, {"VCP-FIV360-CAL", ""}}};
}

inline expected_family infrared_family() {
    // Key order here is byte order. ir comes first as a prefix of the others, and ir+visible sorts
    // before ir_16x because '+' comes before '_'.
    return {"infrared",
            {{"ir", "Infrared", "Light intensity", "(raw)", false},
             {"ir+visible", "Visible and Infrared", "Light intensity", "(raw)", false},
             {"ir+visible_16x", "Visible and Infrared (Gain 16X)", "Light intensity", "(raw)", false},
             {"ir_16x", "Infrared (Gain 16X)", "Light intensity", "(raw)", false},
             {"lux", "Lux", "Light intensity", "lx", true}},
            {{"USBVESKO-V-IR-Q", ""}}};
}

inline expected_family nebrix_family() {
    return {"NEBRIX",
            {{"ambient", "Ambient light", "Light intensity", "lx", false},
             {"blue", "Blue light intensity", "Light intensity", "arb.unit", false},
             {"green", "Green light intensity", "Light intensity", "arb.unit", false},
             {"ir", "Infrared light intensity", "light intensity", "arb.unit", false},
             {"red", "Red light intensity", "Light intensity", "arb.unit", false},
             {"uva", "UVA light", "Light intensity", microwatt_per_square_cm, false},
             {"uvb", "UVB light", "Light intensity", microwatt_per_square_cm, false},
             {"white", "White light", "Light intensity", "arb.unit", false}},
            {{"USB-NEBRIX", "USB-NEBRIX110"}, {"USB-NEBRIX110", ""}, {"VCP-NEBRIX110", ""}, {"USB-NEBRIX110-CAL", ""},
             {"VCP-NEBRIX110-CAL", ""}}};
}

inline expected_family pressure_humidity_family() {
    return {"pressure-humidity",
            {altitude, atmospheric_pressure, dew_point, heat_index, humidex, relative_humidity, temperature},
            {{"USB-WYL260", ""}, {"USB-WYL260-CAL", ""}, {"VCP-WYL260", ""}, {"VCP-WYL260-CAL", ""},
             {"USB-WYL520", ""}, {"VCP-WYL520", ""}, {"USB-WYL520-CAL", ""}, {"VCP-WYL520-CAL", ""},
             {"USB-WYL550", ""}, {"VCP-WYL550", ""}, {"USB-WYL550-CAL", ""}, {"VCP-WYL550-CAL", ""}}};
}

inline expected_family humidity_family() {
    return {"humidity",
            {dew_point, heat_index, humidex, relative_humidity, temperature},
            {{"USB-CUW260", ""},     {"VCP-CUW260", ""},     {"USB-CUW260-CAL", ""}, {"VCP-CUW260-CAL", ""},
             {"CUW380", "USB-CUW380"}, {"USB-CUW380", ""},   {"VCP-CUW380", ""},     {"USB-CUW380-CAL", ""},
             {"VCP-CUW380-CAL", ""}, {"CUW520", "USB-CUW520"}, {"USB-CUW520", ""},   {"VCP-CUW520", ""},
             {"USB-CUW520-CAL", ""}, {"VCP-CUW520-CAL", ""}, {"CUW550", "USB-CUW550"}, {"USB-CUW550", ""},
             {"VCP-CUW550", ""},     {"USB-CUW550-CAL", ""}, {"VCP-CUW550-CAL", ""}}};
}

inline expected_family voc_family() {
    return {"VOC",
            {dew_point, {"eco2", "eCO2 Gas", "Gas concentration", "ppm", false}, heat_index, humidex,
             relative_humidity, temperature, {"tvoc", "TVOC Gas", "Gas concentration", "ppb", false}},
            {{"USB-YEB110", ""}, {"VCP-YEB110", ""}, {"USB-YEB110-CAL", ""}, {"VCP-YEB110-CAL", ""}}};
}

inline expected_family particulate_family() {
    // mass and number build the channel pair for a size text, so mass("2.5") gives key
    // mass_concentration_pm_2.5 and description Mass concentration PM2.5.
    const auto mass = [](const std::string& size) {
        return expected_channel{"mass_concentration_pm_" + size, "Mass concentration PM" + size, "Mass concentration",
                                microgram_per_cubic_m, false};
    };
    const auto number = [](const std::string& size) {
        return expected_channel{"number_concentration_pm_" + size, "Number concentration PM" + size,
                                "Number concentration", count_per_cubic_cm, false};
    };
    // The sizes are listed in byte order of their keys, not by size: 1.0 precedes 10 because '.'
    // sorts before '0', and 10 precedes 2.5.
    return {"particulate",
            {mass("1.0"), mass("10"), mass("2.5"), mass("4.0"), number("0.5"), number("1.0"), number("10"),
             number("2.5"), number("4.0"), {"typical_particle_size", "Typical article size", "Size", micrometre, false}},
            {{"USB-I2C-PMX30", ""}}};
}

// The thermocouple products in full, with the letter of their type.
struct expected_thermocouple {
    std::string name;
    // The letter is always lower case in thermocouple_products, and thermocouple_channels relies
    // on that to derive the upper-case form.
    char letter;
    std::string twin;
};

inline std::vector<expected_thermocouple> thermocouple_products() {
    // HAX110 appears in eight letters with five forms each, then the bare HAX-260K, then HAX260 in
    // five letters with four forms each: 40 + 1 + 20 = 61 entries. Only the bare names carry
    // another member's number.
    return {
        {"HAX110k", 'k', "USB-HAX110k"}, {"HAX110j", 'j', "USB-HAX110j"}, {"HAX110n", 'n', "USB-HAX110n"},
        {"HAX110e", 'e', "USB-HAX110e"}, {"HAX110t", 't', "USB-HAX110t"}, {"HAX110b", 'b', "USB-HAX110b"},
        {"HAX110s", 's', "USB-HAX110s"}, {"HAX110r", 'r', "USB-HAX110r"},
        {"USB-HAX110k", 'k', ""}, {"USB-HAX110j", 'j', ""}, {"USB-HAX110n", 'n', ""}, {"USB-HAX110e", 'e', ""},
        {"USB-HAX110t", 't', ""}, {"USB-HAX110b", 'b', ""}, {"USB-HAX110s", 's', ""}, {"USB-HAX110r", 'r', ""},
        {"VCP-HAX110k", 'k', ""}, {"VCP-HAX110j", 'j', ""}, {"VCP-HAX110n", 'n', ""}, {"VCP-HAX110e", 'e', ""},
        {"VCP-HAX110t", 't', ""}, {"VCP-HAX110b", 'b', ""}, {"VCP-HAX110s", 's', ""}, {"VCP-HAX110r", 'r', ""},
        {"USB-HAX110k-CAL", 'k', ""}, {"USB-HAX110j-CAL", 'j', ""}, {"USB-HAX110n-CAL", 'n', ""},
        {"USB-HAX110e-CAL", 'e', ""}, {"USB-HAX110t-CAL", 't', ""}, {"USB-HAX110b-CAL", 'b', ""},
        {"USB-HAX110s-CAL", 's', ""}, {"USB-HAX110r-CAL", 'r', ""},
        {"VCP-HAX110k-CAL", 'k', ""}, {"VCP-HAX110j-CAL", 'j', ""}, {"VCP-HAX110n-CAL", 'n', ""},
        {"VCP-HAX110e-CAL", 'e', ""}, {"VCP-HAX110t-CAL", 't', ""}, {"VCP-HAX110b-CAL", 'b', ""},
        {"VCP-HAX110s-CAL", 's', ""}, {"VCP-HAX110r-CAL", 'r', ""},
        {"HAX-260K", 'k', "USB-HAX260k"},
        {"USB-HAX260k", 'k', ""}, {"USB-HAX260j", 'j', ""}, {"USB-HAX260n", 'n', ""}, {"USB-HAX260e", 'e', ""},
        {"USB-HAX260t", 't', ""},
        {"VCP-HAX260k", 'k', ""}, {"VCP-HAX260j", 'j', ""}, {"VCP-HAX260n", 'n', ""}, {"VCP-HAX260e", 'e', ""},
        {"VCP-HAX260t", 't', ""},
        {"USB-HAX260k-CAL", 'k', ""}, {"USB-HAX260j-CAL", 'j', ""}, {"USB-HAX260n-CAL", 'n', ""},
        {"USB-HAX260e-CAL", 'e', ""}, {"USB-HAX260t-CAL", 't', ""},
        {"VCP-HAX260k-CAL", 'k', ""}, {"VCP-HAX260j-CAL", 'j', ""}, {"VCP-HAX260n-CAL", 'n', ""},
        {"VCP-HAX260e-CAL", 'e', ""}, {"VCP-HAX260t-CAL", 't', ""},
    };
}

// The two channels of a thermocouple product of the given type letter.
inline std::vector<expected_channel> thermocouple_channels(char letter) {
    // Shifting from 'a' to 'A' gives an upper-case letter only for lower-case input. 'k' becomes
    // 'K', so the channels are type_k_thermocouple and Type-K thermocouple.
    const char upper = static_cast<char>(letter - 'a' + 'A');
    // The cold junction key sorts before any type_ key, so the pair stays in key order.
    return {{"thermocouple_cold_junction", "Thermocouple cold junction", "Temperature", degree_celsius, false},
            {std::string("type_") + letter + "_thermocouple", std::string("Type-") + upper + " thermocouple",
             "Temperature", degree_celsius, false}};
}

// These are the families whose members all share one channel list. Thermocouples are left out
// because their channels vary by letter.
inline std::vector<expected_family> families_with_one_channel_set() {
    return {zor40_family(),  kvn110_family(),   kvn140_family(),   kvn280_family(),
            kvn280t_family(), kvn380_family(),  gos_family(),      fiv185_family(),
            fiv360_family(), infrared_family(), nebrix_family(),   pressure_humidity_family(),
            humidity_family(), voc_family(),    particulate_family()};
}

// Every product name with the member whose number it carries (empty: its own).
inline std::vector<expected_member> all_products() {
    // Family members come first, in the order of families_with_one_channel_set, then the
    // thermocouple products with their letters dropped. No duplicate check is made here.
    std::vector<expected_member> all;
    for (const auto& family : families_with_one_channel_set()) {
        all.insert(all.end(), family.members.begin(), family.members.end());
    }
    for (const auto& product : thermocouple_products()) {
        all.push_back({product.name, product.twin});
    }
    return all;
}

}  // namespace morvex::gateway::vault::testing
