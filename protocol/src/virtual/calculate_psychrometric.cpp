// Dew point, humidex and heat index channels.

#include "morvex/common/log/log.hpp"
#include "morvex/protocol/unit/conversion.hpp"
#include "morvex/protocol/virtual/calculators.hpp"
#include "virtual/calculator_steps.hpp"
#include "virtual/psychrometrics.hpp"

namespace morvex::protocol {

using namespace virtual_channels;

namespace {

// Temperature in °C, or nothing after the failure has been written.
bool to_celsius(quantity& out, const quantity& temperature, double& celsius, const char* message) {
    // convert_temperature reports success through its return value and writes the converted number
    // into celsius; converted turns a false into a warning and a no-data output.
    return converted(out, convert_temperature(celsius, temperature.unit, unit::celsius, false, to_double(temperature)),
                     message);
}

}  // namespace

// Humidity is checked before temperature here, the reverse of the humidex and heat-index order, so
// with both units wrong only the humidity message is logged.
void calculate_dew_point(quantity& out, const quantity& temperature, const quantity& humidity) {
    if (!unit_in_category(out, humidity, unit_category::relative_humidity,
                          "invalid humidity unit for dew point calculation: {:02X}") ||
        !unit_in_category(out, temperature, unit_category::temperature,
                          "invalid temperature unit for dew point calculation: {:02X}") ||
        !has_value(out, temperature, "dew point") || !has_value(out, humidity, "dew point")) {
        return;
    }
    double celsius = 0.0;
    if (!to_celsius(out, temperature, celsius, "failed to convert temperature to Celsius for dew point calculation")) {
        return;
    }
    // At 25 °C and 60 %RH this gives about 16.7 °C; a humidity of 0 gives not-a-number, which
    // is_finite below turns into no-data.
    const double dew_point = psychrometrics::dew_point_celsius(celsius, to_double(humidity));
    double in_unit = 0.0;
    // The dew point goes back into the input's own temperature unit first, so deliver then
    // converts from that unit to the dew-point channel's default one.
    if (!is_finite(out, dew_point, "dew point calculation produced non-finite result", false) ||
        !converted(out, convert_temperature(in_unit, unit::celsius, temperature.unit, false, dew_point),
                   "failed to convert dew point result to original temperature unit")) {
        return;
    }
    deliver(out, in_unit, temperature.unit, virtual_chip::dew_point,
            "failed to convert unit to sensor default for dew point calculation");
}

void calculate_humidex(quantity& out, const quantity& temperature, const quantity& humidity, bool force) {
    if (!unit_in_category(out, temperature, unit_category::temperature,
                          "invalid temperature unit for humidex calculation: {:02X}") ||
        !unit_in_category(out, humidity, unit_category::relative_humidity,
                          "invalid humidity unit for humidex calculation: {:02X}") ||
        !has_value(out, temperature, "humidex") || !has_value(out, humidity, "humidex")) {
        return;
    }
    double celsius = 0.0;
    if (!to_celsius(out, temperature, celsius, "failed to convert temperature to Celsius for humidex calculation")) {
        return;
    }
    const double dew_point = psychrometrics::dew_point_celsius(celsius, to_double(humidity));
    // humidex starts as the air temperature, so when humidex_applies is false the channel reports
    // the temperature itself in °C: 15 °C stays 15 °C.
    double humidex = celsius;
    // The updaters in virtual_channels.cpp pass force as false, so on that path the 0 °C dew-point
    // and 20 °C temperature limits decide.
    if (psychrometrics::humidex_applies(celsius, dew_point, force)) {
        double dew_point_kelvin = 0.0;
        // humidex_celsius takes the dew point in kelvin: 16.7 °C is about 289.8 K, and at 25 °C
        // air temperature the humidex comes to about 30.1 °C.
        if (!converted(out, convert_temperature(dew_point_kelvin, unit::celsius, unit::kelvin, false, dew_point),
                       "failed to convert dew point to Kelvin for humidex calculation")) {
            return;
        }
        humidex = psychrometrics::humidex_celsius(celsius, dew_point_kelvin);
    }
    if (!is_finite(out, humidex, "humidex calculation produced non-finite result", false)) {
        return;
    }
    deliver(out, humidex, unit::celsius, virtual_chip::humidex,
            "failed to convert unit to sensor default for humidex calculation");
}

void calculate_heat_index(quantity& out, const quantity& temperature, const quantity& humidity, bool force) {
    if (!unit_in_category(out, temperature, unit_category::temperature,
                          "invalid temperature unit for heat index calculation: {:02X}") ||
        !unit_in_category(out, humidity, unit_category::relative_humidity,
                          "invalid humidity unit for heat index calculation: {:02X}") ||
        !has_value(out, temperature, "heat index") || !has_value(out, humidity, "heat index")) {
        return;
    }
    // The heat index is worked in Fahrenheit whatever the input unit; 25 °C becomes 77 °F.
    double fahrenheit = 0.0;
    if (!converted(out,
                   convert_temperature(fahrenheit, temperature.unit, unit::fahrenheit, false, to_double(temperature)),
                   "failed to convert temperature to Fahrenheit for heat index calculation")) {
        return;
    }
    const double humidity_percent = to_double(humidity);
    // 77 °F is below the 80 °F limit, so without force the result is the temperature itself, 77
    // °F; the regression is used only at or above 80 °F and 40 %RH.
    const double heat_index = psychrometrics::heat_index_applies(fahrenheit, humidity_percent, force)
                                  ? psychrometrics::heat_index_fahrenheit(fahrenheit, humidity_percent)
                                  : fahrenheit;
    if (!is_finite(out, heat_index, "heat index calculation produced non-finite result", false)) {
        return;
    }
    // The result leaves in Fahrenheit, and deliver converts it to the heat-index channel's default
    // unit.
    deliver(out, heat_index, unit::fahrenheit, virtual_chip::heat_index,
            "failed to convert unit to sensor default for heat index calculation");
}

}  // namespace morvex::protocol
