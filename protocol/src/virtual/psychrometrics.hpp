#pragma once

// Dew point, humidex and heat index from air temperature and relative humidity, as plain numbers
// in fixed units. Results can be infinite or not a number (a relative humidity of 0 for the dew
// point); the calculators that wrap them turn such results into missing values.

namespace morvex::protocol::psychrometrics {

// Magnus formula (17.62, 243.12 °C); temperature in °C, relative humidity in percent, result °C.
double dew_point_celsius(double celsius, double relative_humidity);

// Whether the humidex differs from the temperature: a dew point at or above 0 °C and a
// temperature at or above 20 °C (not-a-number fails), or forced.
bool humidex_applies(double celsius, double dew_point_celsius, bool force);

// Humidex in °C from the temperature in °C and the dew point in kelvin.
double humidex_celsius(double celsius, double dew_point_kelvin);

// Whether the Rothfusz regression applies: at least 80 °F and at least 40 %RH, or forced.
bool heat_index_applies(double fahrenheit, double relative_humidity, bool force);

// Rothfusz regression; temperature in °F, relative humidity in percent, result °F.
double heat_index_fahrenheit(double fahrenheit, double relative_humidity);

}  // namespace morvex::protocol::psychrometrics
