/*
 * Evaluates thermocouple polynomials from a type's table, read through table_of. reference_emf
 * gives the cold junction's emf, inverse_subrange_of picks an inverse polynomial by emf,
 * inverse_temperature applies it, and is_accepted bounds the result.
 */
#include "conversion/thermoelectric.hpp"

#include <cmath>

namespace morvex::protocol::its90 {

double evaluate(polynomial coefficients, double x) {
    double sum = 0.0;
    double power = 1.0;
    // The power of x is carried along the loop, so coefficients {1, 2, 3} at x = 2 sum to 1 + 4 +
    // 12 = 17.
    for (const double c : coefficients) {
        sum += c * power;
        power *= x;
    }
    return sum;
}

double reference_emf(thermocouple_type type, double celsius) {
    const thermocouple_table& table = table_of(type);
    if (celsius <= 0.0) {
        return evaluate(table.reference_low, celsius);
    }
    double emf = evaluate(table.reference_high, celsius);
    if (const exponential_term* term = table.high_exponential; term != nullptr) {
        // The term a0 · exp(a1 · (t − a2)²) is added only above 0 °C and only for tables that
        // carry one.
        const double offset = celsius - term->a2;
        emf += term->a0 * std::exp(term->a1 * offset * offset);
    }
    return emf;
}

std::size_t inverse_subrange_of(thermocouple_type type, double millivolts) {
    const auto subranges = table_of(type).inverse;
    std::size_t index = 0;
    // The last subrange is never tested, so any emf above all the earlier bounds, even beyond the
    // table, falls into it.
    for (; index + 1 < subranges.size(); ++index) {
        const inverse_subrange& range = subranges[index];
        // upper_inclusive decides whether an emf exactly at the bound belongs to this subrange or
        // the next.
        const bool below_end = range.upper_inclusive ? millivolts <= range.upper_mv
                                                     : millivolts < range.upper_mv;
        if (below_end) {
            break;
        }
    }
    return index;
}

double inverse_temperature(thermocouple_type type, double millivolts) {
    const auto subranges = table_of(type).inverse;
    return evaluate(subranges[inverse_subrange_of(type, millivolts)].coefficients, millivolts);
}

bool is_accepted(thermocouple_type type, double celsius) {
    const thermocouple_table& table = table_of(type);
    return celsius >= table.lowest_celsius && celsius <= table.highest_celsius;
}

}  // namespace morvex::protocol::its90
