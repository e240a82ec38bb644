#pragma once

#include <functional>
#include <string>

namespace morvex::common {

// Asks the host not to sleep and withdraws that again, remembering whether a request is in
// force. Used from one thread at a time; no lock.
class sleep_inhibitor {
public:
    // The host's two calls; each returns true when the host accepted the request or its
    // withdrawal. Neither may throw.
    struct host_calls {
        std::function<bool()> prevent_sleep;
        std::function<bool()> allow_sleep;
    };

    // Uses this platform's host calls; asks nothing of the host yet.
    explicit sleep_inhibitor(const std::string& reason);
    sleep_inhibitor(const std::string& reason, host_calls host);
    // Withdraws a request still in force.
    ~sleep_inhibitor();
    sleep_inhibitor(const sleep_inhibitor&) = delete;
    sleep_inhibitor& operator=(const sleep_inhibitor&) = delete;

    // Asks the host to stay awake unless a request is already in force.
    void prevent();
    // Withdraws the request, if one is in force; a refused withdrawal keeps it in force.
    void allow();
    bool is_prevented() const { return prevented_; }
    // "sleep prevented by " followed by the reason.
    const std::string& description() const { return description_; }

private:
    bool prevented_ = false;
    std::string description_;
    host_calls host_;
};

}  // namespace morvex::common
