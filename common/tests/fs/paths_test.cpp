/*
 * Tests where configuration lives: config_directory gives a system-wide directory whatever HOME
 * says, or a per-user one under HOME, and config_file names a file inside a chosen directory.
 */
#include <cstdlib>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "morvex/common/fs/paths.hpp"

namespace {

namespace common = morvex::common;

// Sets or unsets HOME for the life of the object.
class home_variable {
public:
    explicit home_variable(const char* value) {
        // The old value is copied into a string because the pointer getenv returns may not stay
        // valid once setenv or unsetenv change the environment.
        if (const char* old = std::getenv("HOME")) {
            previous_ = old;
        }
        value == nullptr ? ::unsetenv("HOME") : ::setenv("HOME", value, 1);
    }
    // Puts HOME back as it was before construction, or unsets it if it had no value then.
    ~home_variable() { previous_ ? ::setenv("HOME", previous_->c_str(), 1) : ::unsetenv("HOME"); }

private:
    std::optional<std::string> previous_;
};

TEST(config_directory, system_wide_or_under_home_only) {
    struct home_case {
        const char* home;
        bool system_wide;
        std::optional<std::string> directory;
    };
    // An empty HOME counts as unusable, just like an unset one.
    const std::vector<home_case> cases{
        {"/home/u", true, "/etc/morvex"},
        {nullptr, true, "/etc/morvex"},
        {"/home/u", false, "/home/u/.config/morvex"},
        {"/home/u/", false, "/home/u/.config/morvex"},
        // No usable HOME: no per-user directory at all, never one in the shared temporary directory.
        {nullptr, false, std::nullopt},
        {"", false, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.home ? c.home : "(unset)") + (c.system_wide ? " system" : " user"));
        const home_variable home(c.home);
        const auto directory = common::config_directory(c.system_wide);
        ASSERT_EQ(directory.has_value(), c.directory.has_value());
        if (directory) {
            // Compared after lexical normalization, so "/home/u/" may produce a doubled separator
            // and still match "/home/u/.config/morvex".
            EXPECT_EQ(directory->lexically_normal().string(), *c.directory);
        }
    }
}

TEST(config_file, joins_the_application_name) {
    // The name is the application name followed by "-config.json", joined under the directory.
    EXPECT_EQ(common::config_file("/etc/morvex", "svc").string(), "/etc/morvex/svc-config.json");
    EXPECT_EQ(common::config_file("/home/u/.config/morvex", "morvex-device-service").string(),
              "/home/u/.config/morvex/morvex-device-service-config.json");
}

}  // namespace
