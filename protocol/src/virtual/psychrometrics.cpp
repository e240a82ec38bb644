/*
 * Stateless formulas for dew point, humidex and heat index, plus the two predicates that decide
 * when the humidex and the heat index differ from the air temperature. Units are fixed per
 * function and no input is range-checked; the calculators convert units around these calls and
 * reject non-finite results.
 */
#include "virtual/psychrometrics.hpp"

#include <cmath>

namespace morvex::protocol::psychrometrics {

namespace {

constexpr double magnus_b = 17.62;
constexpr double magnus_c = 243.12;  // °C
// ln(x) is taken as log10(x) / 0.4343.
constexpr double log10_e = 0.4343;

constexpr double humidex_threshold_celsius = 20.0;
constexpr double vapour_pressure_hpa = 6.11;
constexpr double vapour_exponent = 5417.753;
constexpr double inverse_triple_point = 0.0036608581051398447;  // 1 / 273.16 K
constexpr double five_ninths = 0.5555555555555556;

constexpr double heat_index_threshold_fahrenheit = 80.0;
constexpr double heat_index_threshold_humidity = 40.0;

}  // namespace

double dew_point_celsius(double celsius, double relative_humidity) {
    // log10(RH) − 2 divided by log10_e is ln(RH/100); at 25 °C and 60 %RH gamma is about 1.132 and
    // the dew point about 16.7 °C.
    const double gamma = (std::log10(relative_humidity) - 2.0) / log10_e +
                         magnus_b * celsius / (celsius + magnus_c);
    return magnus_c * gamma / (magnus_b - gamma);
}

bool humidex_applies(double celsius, double dew_point, bool force) {
    // A NaN dew point fails the >= test, so the humidex does not apply unless forced.
    return force || (dew_point >= 0.0 && celsius >= humidex_threshold_celsius);
}

double humidex_celsius(double celsius, double dew_point_kelvin) {
    // Vapour pressure in hPa from the dew point: about 19.1 hPa at 289.8 K, giving 25 + 5/9·9.1 ≈
    // 30.1 °C at 25 °C.
    const double vapour =
        vapour_pressure_hpa * std::exp(vapour_exponent * (inverse_triple_point - 1.0 / dew_point_kelvin));
    return celsius + five_ninths * (vapour - 10.0);
}

bool heat_index_applies(double fahrenheit, double relative_humidity, bool force) {
    return force || (fahrenheit >= heat_index_threshold_fahrenheit &&
                     relative_humidity >= heat_index_threshold_humidity);
}

double heat_index_fahrenheit(double t, double rh) {
    return -42.379 + 2.04901523 * t + 10.14333127 * rh - 0.22475541 * t * rh -
           0.00683783 * t * t - 0.05481717 * rh * rh + 0.00122874 * t * t * rh +
           0.00085282 * t * rh * rh - 0.00000199 * t * t * rh * rh;
}

}  // namespace morvex::protocol::psychrometrics
