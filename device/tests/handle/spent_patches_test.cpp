// The hand-back of applied patches: one pair waits at most, and fresh patches written into a
// spent pair take its storage whatever shapes the two have.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "morvex/device/handle/spent_patches.hpp"

namespace {

using morvex::device::handle::spent_patches;
using nlohmann::json;

json value_patch(double magnitude, const char* timestamp) {
    return json::array({{{"op", "replace"},
                         {"path", "/channels/t/value"},
                         {"value", {{"magnitude", magnitude}, {"timestamp", timestamp}, {"unit", "°C"}}}}});
}

const void* array_storage_of(const json& patch) { return &patch.get_ref<const json::array_t&>(); }

TEST(spent_patches, one_pair_waits_until_taken_and_a_second_one_given_meanwhile_is_dropped) {
    spent_patches spent;
    json device;
    json exhaustive;
    EXPECT_FALSE(spent.take(device, exhaustive));
    EXPECT_TRUE(device.is_null());

    spent.give_back(value_patch(1.0, "first"), value_patch(1.5, "first"));
    spent.give_back(value_patch(2.0, "second"), value_patch(2.5, "second"));
    ASSERT_TRUE(spent.take(device, exhaustive));
    EXPECT_EQ(device, value_patch(1.0, "first"));
    EXPECT_EQ(exhaustive, value_patch(1.5, "first"));
    json again;
    json again_exhaustive;
    EXPECT_FALSE(spent.take(again, again_exhaustive));
}

TEST(spent_patches, fresh_patches_recycled_into_a_spent_pair_keep_their_values_in_its_storage) {
    spent_patches spent;
    json fresh = value_patch(21.5, "2024-05-06T07:00:00.123Z");
    json fresh_exhaustive = value_patch(21.25, "2024-05-06T07:00:00.123Z");

    // Nothing waits: the fresh patches stay as they are.
    json untouched = fresh;
    json untouched_exhaustive = fresh_exhaustive;
    spent.recycle_into(untouched, untouched_exhaustive);
    EXPECT_EQ(untouched, fresh);

    // The same shape is written over in place; a shape that differs (a value gone null, an
    // operation more) is replaced: either way the result equals the fresh patches.
    json same = value_patch(3.0, "old");
    json other = value_patch(4.0, "old");
    other[0]["value"] = nullptr;
    other.push_back(other[0]);
    const void* same_storage = array_storage_of(same);
    spent.give_back(std::move(same), std::move(other));
    json device = fresh;
    json exhaustive = fresh_exhaustive;
    spent.recycle_into(device, exhaustive);
    EXPECT_EQ(device, fresh);
    EXPECT_EQ(exhaustive, fresh_exhaustive);
    EXPECT_EQ(array_storage_of(device), same_storage);
}

}  // namespace
