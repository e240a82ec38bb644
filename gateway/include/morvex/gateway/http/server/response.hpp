#pragma once

// The reply a route handler fills in; the server writes it once the handler has returned.

#include <memory>
#include <string>
#include <string_view>

namespace morvex::gateway::http::server {

struct response {
    int status = 200;
    std::string content_type = "application/json";
    std::string body;
    // A body kept beyond this reply and shared by many (a kept reply), sent in place of body
    // when set. It is never changed: a new version is a new buffer, so a write still under way
    // keeps the bytes it began with.
    std::shared_ptr<const std::string> shared_body;
    // Whether the writer of this reply sends a shared body as it stands (the server does);
    // otherwise share_body hands the body over as a copy in body, for readers of body.
    bool takes_shared_body = false;

    // The bytes to send: the shared body when set, body otherwise.
    std::string_view text() const { return shared_body ? std::string_view(*shared_body) : std::string_view(body); }
    // Answers with a kept body: shared when the writer takes it, copied into body otherwise.
    void share_body(std::shared_ptr<const std::string> kept);
};

// The standard reason phrase of a status code; "<unknown>" for a code without one.
std::string reason_phrase(int status);

}  // namespace morvex::gateway::http::server
