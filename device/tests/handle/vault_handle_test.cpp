#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "morvex/device/handle/vault.hpp"

namespace {

// Records what reaches it, as the vault would receive it.
struct recording_vault {
    std::vector<std::string> calls;
    std::uint8_t default_unit_of(std::uint8_t unit) { return unit == 0x01 ? 0xFF : 0xFE; }
    void remove_device(const std::string& serial, const std::string& interface) {
        calls.push_back("remove " + serial + " " + interface);
    }
    void add_device(const std::string& serial, const std::string& interface, const std::string& model,
                    const nlohmann::json& device, const nlohmann::json& product, const nlohmann::json& exhaustive_device,
                    const nlohmann::json& exhaustive_product) {
        calls.push_back("add " + serial + " " + interface + " " + model + " " + device.dump() + product.dump() +
                        exhaustive_device.dump() + exhaustive_product.dump());
    }
    void update_device(const std::string& serial, const std::string& interface, const nlohmann::json& patch,
                       const nlohmann::json& exhaustive_patch) {
        calls.push_back("update " + serial + " " + interface + " " + patch.dump() + exhaustive_patch.dump());
    }
};

TEST(vault_handle, forwards_every_member_with_its_arguments_in_order) {
    auto vault = std::make_shared<recording_vault>();
    auto handle = morvex::device::handle::vault::make(vault);
    EXPECT_EQ(handle.default_unit(0x01), 0xFF);
    EXPECT_EQ(handle.default_unit(0x7A), 0xFE);
    handle.add_device("S1", "usbvesko", "M", {{"d", 1}}, {{"p", 2}}, {{"e", 3}}, {{"x", 4}});
    handle.update_device("S1", "usbvesko", nlohmann::json::array(), {{"u", 5}});
    handle.remove_device("S1", "usbvesko");
    const std::vector<std::string> expected{"add S1 usbvesko M {\"d\":1}{\"p\":2}{\"e\":3}{\"x\":4}",
                                            "update S1 usbvesko []{\"u\":5}", "remove S1 usbvesko"};
    EXPECT_EQ(vault->calls, expected);
    EXPECT_EQ(handle.vault, vault);
}

TEST(vault_handle, keeps_the_vault_alive_through_any_copy) {
    std::weak_ptr<recording_vault> watch;
    morvex::device::handle::vault::manager copy;
    {
        auto vault = std::make_shared<recording_vault>();
        watch = vault;
        auto original = morvex::device::handle::vault::make(vault);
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
    EXPECT_FALSE(handle.default_unit);
    EXPECT_FALSE(handle.add_device);
    EXPECT_EQ(handle.vault, nullptr);
}

}  // namespace
