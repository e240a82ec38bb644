#include <sys/mount.h>

#include <filesystem>

#include <gtest/gtest.h>

#include "morvex/testing/files.hpp"
#include "morvex/testing/fresh_view.hpp"
#include "morvex/testing/temp_directory.hpp"

namespace {

namespace fs = std::filesystem;
using namespace morvex::testing;

// What one test leaves behind must not reach the next, even a file mounted over the
// configuration file (as a single-file bind mount does), and the mounted file itself survives.
TEST(fresh_view, renewing_removes_the_service_directories_and_what_is_mounted_below_them) {
    ASSERT_TRUE(isolated());
    temp_directory outside;
    write_text(outside / "mounted.json", "kept");
    write_text("/etc/morvex/morvex-device-service-config.json", "{}");
    write_text("/etc/morvex/nested/deeper/file", "x");
    write_text("/var/log/morvex/morvex-device-service-log.log", "line\n");
    ASSERT_EQ(::mount((outside / "mounted.json").c_str(), "/etc/morvex/morvex-device-service-config.json", nullptr,
                      MS_BIND, nullptr),
              0);

    renew_service_directories();

    EXPECT_FALSE(fs::exists("/etc/morvex"));
    EXPECT_FALSE(fs::exists("/var/log/morvex"));
    EXPECT_TRUE(fs::exists("/etc") && fs::exists("/var/log"));
    EXPECT_EQ(read_text(outside / "mounted.json"), "kept");
    renew_service_directories();  // nothing there: still fine
}

}  // namespace
