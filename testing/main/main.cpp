// The main function of every test binary. Binaries whose tests write the service's directories
// are built with MORVEX_FRESH_VIEW_EACH_TEST and give each test an empty view of them; they
// refuse to run tests outside scripts/isolate.sh (listing them needs no isolation).

#include <iostream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "morvex/testing/fresh_view.hpp"

int main(int argc, char** argv) {
    ::testing::InitGoogleMock(&argc, argv);
#ifdef MORVEX_FRESH_VIEW_EACH_TEST
    if (!GTEST_FLAG_GET(list_tests)) {
        if (!morvex::testing::isolated()) {
            std::cerr << argv[0] << ": these tests write /etc/morvex and /var/log/morvex: run them under "
                      << "scripts/isolate.sh (ctest does)" << std::endl;
            return 1;
        }
        morvex::testing::renew_service_directories_before_each_test();
    }
#endif
    return RUN_ALL_TESTS();
}
