/*
 * Checks the handle that vault::make builds over a shared vault object, using two small vault
 * types: recording_vault writes each call it receives as a text line, and taking_vault takes the
 * patches by value and notes the address of their array storage. The tests check that every member
 * forwards its arguments in order, that moved patches arrive without a copy while lvalue patches
 * are copied, that any copy of the handle and even one copied member keep the vault alive, and
 * that a default-constructed handle holds nothing.
 */
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "morvex/device/handle/vault.hpp"

namespace {

// Records what reaches it, as the vault would receive it.
struct recording_vault {
    std::vector<std::string> calls;
    // Two distinct results let the test see that default_unit reaches this method with its
    // argument: 0x01 gives 0xFF, anything else 0xFE.
    std::uint8_t default_unit_of(std::uint8_t unit) { return unit == 0x01 ? 0xFF : 0xFE; }
    void remove_device(const std::string& serial, const std::string& interface) {
        calls.push_back("remove " + serial + " " + interface);
    }
    void add_device(const std::string& serial, const std::string& interface, const std::string& model,
                    const nlohmann::json& device, const nlohmann::json& product, const nlohmann::json& exhaustive_device,
                    const nlohmann::json& exhaustive_product) {
        // The four documents are dumped back to back, so the expected line in the forwarding test
        // also pins their order.
        calls.push_back("add " + serial + " " + interface + " " + model + " " + device.dump() + product.dump() +
                        exhaustive_device.dump() + exhaustive_product.dump());
    }
    void update_device(const std::string& serial, const std::string& interface, const nlohmann::json& patch,
                       const nlohmann::json& exhaustive_patch,
                       const std::shared_ptr<morvex::device::handle::spent_patches>&) {
        calls.push_back("update " + serial + " " + interface + " " + patch.dump() + exhaustive_patch.dump());
    }
};

// Takes the patches by value, as the vault does, and notes where their operations are stored.
struct taking_vault {
    nlohmann::json device_patch;
    nlohmann::json exhaustive_patch;
    const void* device_storage = nullptr;
    const void* exhaustive_storage = nullptr;
    std::uint8_t default_unit_of(std::uint8_t unit) { return unit; }
    void remove_device(const std::string&, const std::string&) {}
    void add_device(const std::string&, const std::string&, const std::string&, const nlohmann::json&,
                    const nlohmann::json&, const nlohmann::json&, const nlohmann::json&) {}
    void update_device(const std::string&, const std::string&, nlohmann::json patch, nlohmann::json exhaustive,
                       const std::shared_ptr<morvex::device::handle::spent_patches>&) {
        // Addresses are taken before the moves below, so they are those of the arrays the handle
        // passed in.
        device_storage = &patch.get_ref<const nlohmann::json::array_t&>();
        exhaustive_storage = &exhaustive.get_ref<const nlohmann::json::array_t&>();
        device_patch = std::move(patch);
        exhaustive_patch = std::move(exhaustive);
    }
};

const void* storage_of(const nlohmann::json& patch) { return &patch.get_ref<const nlohmann::json::array_t&>(); }

TEST(vault_handle, moved_patches_reach_the_vault_without_a_copy_and_lent_ones_stay_with_the_caller) {
    auto vault = std::make_shared<taking_vault>();
    auto handle = morvex::device::handle::vault::make(vault);
    const auto patch_text = R"([{"op":"replace","path":"/channels/t/value","value":{"magnitude":1.5,"unit":"°C"}}])";
    const auto exhaustive_text =
        R"([{"op":"replace","path":"/channels/t/value","value":{"magnitude":1.5}},)"
        R"({"op":"replace","path":"/channels/t/uncalibrated_value","value":{"magnitude":1.5}}])";
    auto patch = nlohmann::json::parse(patch_text);
    auto exhaustive = nlohmann::json::parse(exhaustive_text);
    // Taken before the call: equal addresses afterwards mean the arrays travelled from here into
    // the vault by moves alone.
    const void* patch_storage = storage_of(patch);
    const void* exhaustive_storage = storage_of(exhaustive);

    handle.update_device("S1", "usbvesko", std::move(patch), std::move(exhaustive), nullptr);
    EXPECT_EQ(vault->device_storage, patch_storage);
    EXPECT_EQ(vault->exhaustive_storage, exhaustive_storage);
    EXPECT_EQ(vault->device_patch.dump(), nlohmann::json::parse(patch_text).dump());
    EXPECT_EQ(vault->exhaustive_patch.dump(), nlohmann::json::parse(exhaustive_text).dump());

    // Patches passed as they are: the vault gets equal copies, the caller keeps its own intact.
    const auto kept = nlohmann::json::parse(patch_text);
    const auto kept_exhaustive = nlohmann::json::parse(exhaustive_text);
    handle.update_device("S1", "usbvesko", kept, kept_exhaustive, nullptr);
    // Lvalues are copied on the way, so the vault sees other arrays with equal contents.
    EXPECT_NE(vault->device_storage, storage_of(kept));
    EXPECT_NE(vault->exhaustive_storage, storage_of(kept_exhaustive));
    EXPECT_EQ(vault->device_patch, kept);
    EXPECT_EQ(vault->exhaustive_patch, kept_exhaustive);
    EXPECT_EQ(kept.dump(), nlohmann::json::parse(patch_text).dump());
}

TEST(vault_handle, forwards_every_member_with_its_arguments_in_order) {
    auto vault = std::make_shared<recording_vault>();
    auto handle = morvex::device::handle::vault::make(vault);
    EXPECT_EQ(handle.default_unit(0x01), 0xFF);
    EXPECT_EQ(handle.default_unit(0x7A), 0xFE);
    handle.add_device("S1", "usbvesko", "M", {{"d", 1}}, {{"p", 2}}, {{"e", 3}}, {{"x", 4}});
    handle.update_device("S1", "usbvesko", nlohmann::json::array(), {{"u", 5}}, nullptr);
    handle.remove_device("S1", "usbvesko");
    const std::vector<std::string> expected{"add S1 usbvesko M {\"d\":1}{\"p\":2}{\"e\":3}{\"x\":4}",
                                            "update S1 usbvesko []{\"u\":5}", "remove S1 usbvesko"};
    EXPECT_EQ(vault->calls, expected);
    // The handle also exposes the shared pointer it was made from.
    EXPECT_EQ(handle.vault, vault);
}

TEST(vault_handle, keeps_the_vault_alive_through_any_copy) {
    std::weak_ptr<recording_vault> watch;
    morvex::device::handle::vault::manager copy;
    {
        auto vault = std::make_shared<recording_vault>();
        watch = vault;
        auto original = morvex::device::handle::vault::make(vault);
        // After this scope the test's own pointer and the original handle are gone; only the copy
        // can still own the vault.
        copy = original;
    }
    ASSERT_FALSE(watch.expired());
    copy.remove_device("S2", "sim");
    EXPECT_EQ(watch.lock()->calls.back(), "remove S2 sim");

    // One member alone holds the vault too.
    auto remove = copy.remove_device;
    copy = {};
    EXPECT_FALSE(watch.expired());
    remove = nullptr;
    EXPECT_TRUE(watch.expired());
}

TEST(vault_handle, default_handle_is_empty) {
    morvex::device::handle::vault::manager handle;
    // Empty std::function members test false.
    EXPECT_FALSE(handle.default_unit);
    EXPECT_FALSE(handle.add_device);
    EXPECT_EQ(handle.vault, nullptr);
}

}  // namespace
