#pragma once

// Checks that bytes are UTF-8 as it is strictly defined (no overlong forms, no surrogates, nothing
// above U+10FFFF), piece by piece: a text that arrives in fragments may be split anywhere, also
// inside a character.

#include <string_view>

namespace morvex::gateway::http::server {

class utf8_validator {
public:
    // Checks the next bytes; false once what was fed so far can no longer start valid text, and
    // from then on.
    bool feed(std::string_view bytes);
    // Everything fed is valid and ends on a character boundary.
    bool complete() const { return valid_ && needed_ == 0; }
    void reset();

private:
    bool valid_ = true;
    // Continuation bytes the current character still needs, and the range its next one must lie in.
    int needed_ = 0;
    unsigned char low_ = 0x80;
    unsigned char high_ = 0xBF;
};

bool is_valid_utf8(std::string_view text);

}  // namespace morvex::gateway::http::server
