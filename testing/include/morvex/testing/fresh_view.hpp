#pragma once

// A fresh, empty view of the service's directories for every test of a process that runs under
// scripts/isolate.sh, so that one isolated process can serve a whole test binary.

namespace morvex::testing {

// Whether this process runs under scripts/isolate.sh: private overlays over /etc and /var/log.
bool isolated();

// Makes /etc/morvex and /var/log/morvex absent again, as a new isolated process sees them:
// detaches whatever a test mounted below them and removes them. Refuses (throws) outside
// isolation, so the host's directories are never touched.
void renew_service_directories();

// Renews the service's directories before each test of the program; call after gtest's
// initialisation.
void renew_service_directories_before_each_test();

}  // namespace morvex::testing
