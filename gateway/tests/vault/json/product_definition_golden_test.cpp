#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "morvex/gateway/vault/json/product_definition.hpp"

namespace morvex::gateway::vault {
namespace {

// One product of each family, serialised with an indent of 4 and compared byte for byte with
// golden/<name>.json.
const char* const golden_products[] = {
    "ZOR-LEGACY",       "USB-KVN110",        "VCP-KVN140",       "USB-KVN280-CAL",
    "VCP-KVN280t-CAL",  "USB-KVN380",        "GOS-360-PT100-3W", "USBVESKO-T-MCP",
    "VCP-FIV360-CAL",   "USBVESKO-V-IR-Q",   "VCP-NEBRIX110-CAL", "USB-WYL260",
    "CUW380",           "VCP-YEB110-CAL",    "HAX-260K",         "USB-I2C-PMX30",
};

std::string read_golden(const std::string& name) {
    // CTest names the source tree; the compiled-in file name may be relative or mapped.
    const char* const source_dir = std::getenv("MORVEX_SOURCE_DIR");
    EXPECT_NE(source_dir, nullptr) << "MORVEX_SOURCE_DIR is not set";
    const auto path = std::filesystem::path(source_dir ? source_dir : ".") / "gateway" / "tests" /
                      "vault" / "json" / "golden" / (name + ".json");
    std::ifstream file(path, std::ios::binary);
    EXPECT_TRUE(file.good()) << path;
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

TEST(product_definition_golden, each_family_serialises_byte_for_byte) {
    for (const std::string name : golden_products) {
        nlohmann::json document;
        ASSERT_TRUE(product_definition(name, document)) << name;
        EXPECT_EQ(document.dump(4) + "\n", read_golden(name)) << name;
    }
}

}  // namespace
}  // namespace morvex::gateway::vault
