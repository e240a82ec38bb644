/*
 * Gtest assertion helpers for the quantity a converter writes. One accepts only a float32 value in
 * °C within a tolerance of the expected temperature. The other accepts only an error in °C whose
 * int32 payload equals a given status code. Each failure message prints the whole quantity or the
 * value found.
 */
#pragma once

// Expectations on the quantity a converter writes.

#include <cstdint>
#include <string>

#include <gtest/gtest.h>

#include "morvex/protocol/definitions/quantity.hpp"

namespace morvex::testing {

inline ::testing::AssertionResult is_celsius_near(const protocol::quantity& q, double celsius, double tolerance) {
    if (q.unit != protocol::unit::celsius || q.type != protocol::value_type::float32) {
        return ::testing::AssertionFailure() << "not a float in °C: " << protocol::to_string(q);
    }
    const double got = q.float_value();
    // The negated comparison also fails a NaN result, which a plain greater-than test would let
    // pass.
    if (!(std::abs(got - celsius) <= tolerance)) {
        return ::testing::AssertionFailure() << got << " is not within " << tolerance << " of " << celsius;
    }
    return ::testing::AssertionSuccess();
}

inline ::testing::AssertionResult is_celsius_error(const protocol::quantity& q, protocol::status_code status) {
    if (q.unit != protocol::unit::celsius || q.type != protocol::value_type::error ||
        q.int32_value() != static_cast<std::int32_t>(status)) {
        return ::testing::AssertionFailure() << "not error " << static_cast<int>(status) << " in °C: " << protocol::to_string(q);
    }
    return ::testing::AssertionSuccess();
}

}  // namespace morvex::testing
