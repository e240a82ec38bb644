#pragma once

struct mosquitto;

namespace morvex::gateway::mqtt {

// Makes the library's client speak TLS, trusting the host's certificate store (which honours
// SSL_CERT_FILE and SSL_CERT_DIR) and checking the broker's certificate and host name. Returns
// the library's result code (0 on success).
int setup_tls(mosquitto* handle);

}  // namespace morvex::gateway::mqtt
