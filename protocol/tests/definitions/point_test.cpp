/*
 * Tests the point type and its helpers. A NaN in either coordinate makes a point unset, and
 * equality compares raw bits. It also checks the round trip to raw 64-bit pairs and the decoding
 * of a 48-byte little-endian block into a three-point array. Conversion to and from JSON objects,
 * and validation in strict and non-strict modes, are covered too. append_le builds decoder input
 * with the same bytes on any host, and log_capture collects the single warning the decoder writes
 * when a block has the wrong size.
 */
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "morvex/protocol/definitions/point.hpp"
#include "morvex/testing/log_capture.hpp"

namespace {

using namespace morvex::protocol;
using nlohmann::json;

// Shared quiet NaN, used to make one coordinate of a point unset.
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

TEST(point, default_and_invalid_points_are_unset) {
    // A default point, make_invalid_point(), and a NaN in either coordinate all count as invalid.
    for (const auto& p : {point{}, make_invalid_point(), point{1.0, nan}, point{nan, 2.0}}) {
        EXPECT_TRUE(p.is_invalid());
        EXPECT_FALSE(p.is_valid());
    }
    // Neither a signed zero nor an infinity makes a point invalid.
    EXPECT_TRUE(point(0.0, -0.0).is_valid());
    EXPECT_TRUE(point(std::numeric_limits<double>::infinity(), 1.0).is_valid());
}

TEST(point, equality_is_bitwise) {
    // Equality is bitwise, so this also shows that the default point and the invalid point hold
    // the same bits.
    EXPECT_EQ(point{}, make_invalid_point());
    // 0.0 == -0.0 is true for doubles, but the sign bits differ, so these points are unequal.
    EXPECT_NE(point(0.0, 1.0), point(-0.0, 1.0));
    EXPECT_NE(point(1.0, 0.0), point(1.0, -0.0));
    EXPECT_EQ(point(1.5, 2.5), point(1.5, 2.5));
    // These two NaNs differ only in the lowest payload bit, and they still compare unequal to each
    // other.
    EXPECT_NE(point_from_raw(0x7FF8000000000000u, 0), point_from_raw(0x7FF8000000000001u, 0));
}

TEST(point, raw_bits_round_trip) {
    const std::pair<std::uint64_t, std::uint64_t> cases[] = {
        {0x3FF0000000000000u, 0xC000000000000000u},  // 1.0, -2.0
        {0x8000000000000000u, 0},                    // -0.0, 0.0
        {0x7FF8000000000000u, 0x7FF0000000000001u},  // quiet and signalling NaN
    };
    // from_raw followed by to_raw must return the same bits, including the signalling NaN pattern.
    for (const auto& [x, y] : cases) {
        EXPECT_EQ(point_to_raw(point_from_raw(x, y)), std::make_pair(x, y));
    }
    EXPECT_EQ(point_from_raw(0x3FF0000000000000u, 0xC000000000000000u), point(1.0, -2.0));
}

// Writes `value` as eight little-endian bytes, whatever the host's byte order.
void append_le(std::vector<std::uint8_t>& bytes, double value) {
    // i = 0 takes the least significant byte, so 1.0 (0x3FF0000000000000) appends 00 00 00 00 00
    // 00 F0 3F.
    const auto bits = std::bit_cast<std::uint64_t>(value);
    for (int i = 0; i < 8; ++i) {
        bytes.push_back(static_cast<std::uint8_t>(bits >> (8 * i)));
    }
}

TEST(point, calibration_block_decodes_six_little_endian_doubles) {
    std::vector<std::uint8_t> block;
    // The doubles are read in x, y pairs: (1.0, 1.5), (-20.25, NaN), (1e300, -0.0).
    const double values[] = {1.0, 1.5, -20.25, nan, 1e300, -0.0};
    for (double v : values) {
        append_le(block, v);
    }
    ASSERT_EQ(block.size(), 48u);
    point_array points;
    morvex::testing::log_capture capture;
    ASSERT_TRUE(points_from_bytes(block, points));
    // A block of the correct size must decode without writing any log line.
    EXPECT_TRUE(capture.lines().empty());
    EXPECT_EQ(points[0], point(1.0, 1.5));
    // A NaN is never equal to itself, so point 1 is checked one coordinate at a time.
    EXPECT_EQ(points[1].x, -20.25);
    EXPECT_TRUE(std::isnan(points[1].y));
    EXPECT_EQ(points[2], point(1e300, -0.0));
}

TEST(point, calibration_block_known_bytes) {
    // 1.0 is 3F F0 00.. in big-endian notation, so its little-endian bytes end in F0 3F.
    std::vector<std::uint8_t> block(48, 0);
    // Bytes 6 and 7 are the top bytes of the first double, so only points[0].x becomes 1.0 and
    // every other coordinate stays 0.0.
    block[6] = 0xF0;
    block[7] = 0x3F;
    point_array points;
    ASSERT_TRUE(points_from_bytes(block, points));
    EXPECT_EQ(points[0], point(1.0, 0.0));
    EXPECT_EQ(points[2], point(0.0, 0.0));
}

TEST(point, calibration_block_of_wrong_size_is_refused) {
    // Empty, one byte, one short of 48, one over, and two whole blocks: every size except exactly
    // 48 is refused.
    for (std::size_t size : {0u, 1u, 47u, 49u, 96u}) {
        const std::vector<std::uint8_t> block(size, 0x11);
        // Filled ahead with a mix of set and unset points, so that any partial write would show.
        point_array points{point(1, 2), point(), point(5, 6)};
        const auto before = points;
        morvex::testing::log_capture capture;
        EXPECT_FALSE(points_from_bytes(block, points));
        // A refused block must leave the output array unchanged.
        EXPECT_EQ(points, before);
        ASSERT_EQ(capture.lines().size(), 1u) << size;
        // There must be exactly one warning line, and it names the size that was received.
        EXPECT_TRUE(capture.contains("[warning] ")) << size;
        EXPECT_TRUE(capture.contains("[MSG] invalid data size(" + std::to_string(size) +
                                     ") for points. Expected exactly 48"));
    }
}

TEST(point, point_objects) {
    json out;
    EXPECT_EQ(point_to_json(out, point(1.5, -2.0)), json::parse(R"({"x":1.5,"y":-2.0})"));
    // A whole-number double must still be stored as a float in the JSON, not as an integer.
    EXPECT_TRUE(out["x"].is_number_float());
    // A NaN in either coordinate turns both fields to null, not only the NaN one.
    EXPECT_EQ(point_to_json(out, point(1.0, nan)), json::parse(R"({"x":null,"y":null})"));
    EXPECT_EQ(point_to_json(out, point(nan, 1.0)), json::parse(R"({"x":null,"y":null})"));
    EXPECT_EQ(point_to_json(out, point()).dump(), R"({"x":null,"y":null})");
}

TEST(point, point_array_has_three_objects_in_order) {
    // Starting from a string shows that the whole previous value is replaced by the array.
    json out = "replaced";
    point_array_to_json(out, point_array{point(), point(3.0, 4.0), point(1.0, nan)});
    EXPECT_EQ(out, json::parse(R"([{"x":null,"y":null},{"x":3.0,"y":4.0},{"x":null,"y":null}])"));
}

TEST(point, point_json_tests) {
    struct point_case {
        const char* text;
        bool strict;
        bool non_strict;
    };
    // Strict mode needs both x and y to be numbers. Non-strict mode also accepts null for them. A
    // missing key, a string, a bool, an array or a non-object fails in both modes. The largest
    // unsigned 64-bit integer still counts as a number.
    const point_case cases[] = {
        {R"({"x":1,"y":2})", true, true},
        {R"({"x":1.5,"y":-2})", true, true},
        {R"({"x":18446744073709551615,"y":0})", true, true},
        {R"({"x":1,"y":null})", false, true},
        {R"({"x":null,"y":null})", false, true},
        {R"({"x":1})", false, false},
        {R"({"x":1,"y":"2"})", false, false},
        {R"({"x":true,"y":2})", false, false},
        {R"({"x":[1],"y":2})", false, false},
        {R"({})", false, false},
        {R"([1,2])", false, false},
        {R"("x")", false, false},
        {R"(3)", false, false},
        {R"(null)", false, false},
    };
    for (const auto& c : cases) {
        const auto value = json::parse(c.text);
        EXPECT_EQ(is_valid_point_json(value, true), c.strict) << c.text;
        EXPECT_EQ(is_valid_point_json(value, false), c.non_strict) << c.text;
    }
}

TEST(point, points_json_test) {
    // A valid array holds one to three strictly valid point objects. An empty array, four points,
    // a null coordinate or a non-object element is refused.
    const std::pair<const char*, bool> cases[] = {
        {R"([{"x":1,"y":2}])", true},
        {R"([{"x":1,"y":2},{"x":3.5,"y":4}])", true},
        {R"([{"x":1,"y":2},{"x":3,"y":4},{"x":5,"y":6}])", true},
        {R"([])", false},
        {R"([{"x":1,"y":2},{"x":3,"y":4},{"x":5,"y":6},{"x":7,"y":8}])", false},
        {R"({"x":1,"y":2})", false},
        {R"([{"x":1,"y":null}])", false},
        {R"([{"x":1,"y":"2"}])", false},
        {R"([{"x":1,"y":2},[1,2]])", false},
        {R"("points")", false},
        {R"(null)", false},
    };
    for (const auto& [text, valid] : cases) {
        EXPECT_EQ(is_valid_points_json(json::parse(text)), valid) << text;
    }
}

TEST(point, point_from_json_reads_numbers_or_gives_unset_point) {
    EXPECT_EQ(point_from_json(json::parse(R"({"x":1,"y":2})")), point(1.0, 2.0));
    // Extra keys such as "z" are ignored.
    EXPECT_EQ(point_from_json(json::parse(R"({"x":-0.5,"y":1e10,"z":3})")), point(-0.5, 1e10));
    // The unsigned maximum is converted to a double, which rounds it to 2^64.
    EXPECT_EQ(point_from_json(json::parse(R"({"x":18446744073709551615,"y":-3})")),
              point(18446744073709551615.0, -3.0));
    // Any input that is not an object with numeric x and y gives the default unset point.
    for (const char* text : {R"({"x":1})", R"({"x":1,"y":null})", R"({"x":"1","y":2})", R"([1,2])", R"(7)"}) {
        EXPECT_EQ(point_from_json(json::parse(text)), point()) << text;
    }
}

}  // namespace
