/*
 * Checks file_name and file_stem, which take the last path component and drop its last extension.
 * A dot that starts the component does not open an extension, so ".profile" stays whole while
 * ".config.json" becomes ".config", and dots in directories are ignored.
 */
#include <gtest/gtest.h>

#include "morvex/common/string/strings.hpp"

namespace {

using namespace morvex::common;

TEST(strings, file_names_without_their_extension) {
    struct path_case {
        std::string path;
        std::string name;
        std::string path_without_extension;
    };
    const path_case cases[] = {
        {"/usr/bin/sensor-service", "sensor-service", "/usr/bin/sensor-service"},
        {"/var/lib/name.json", "name", "/var/lib/name"},
        {"archive.tar.gz", "archive.tar", "archive.tar"},
        {"dir/file.", "file", "dir/file"},
        {".profile", ".profile", ".profile"},
        {"/home/u/.profile", ".profile", "/home/u/.profile"},
        {"/home/u/.config.json", ".config", "/home/u/.config"},
        {"/a.b/c", "c", "/a.b/c"},
        {"/a.b/", "", "/a.b/"},
        {"/", "", "/"},
        {".", ".", "."},
        {"..", "..", ".."},
        {"", "", ""},
        {"./morvex-device-service", "morvex-device-service", "./morvex-device-service"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("path '" + c.path + "'");
        EXPECT_EQ(file_name(c.path, false), c.name);
        // With true, the directory part is kept and only the extension is removed; for example,
        // "/var/lib/name.json" gives "/var/lib/name".
        EXPECT_EQ(file_name(c.path, true), c.path_without_extension);
        EXPECT_EQ(file_stem(c.path.c_str()), c.name);
    }
    // A null pointer gives an empty name.
    EXPECT_EQ(file_stem(nullptr), "");
}

}  // namespace
