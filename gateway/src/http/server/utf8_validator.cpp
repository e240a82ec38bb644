#include "http/server/utf8_validator.hpp"

namespace morvex::gateway::http::server {

bool utf8_validator::feed(std::string_view bytes) {
    for (const char c : bytes) {
        if (!valid_) {
            break;
        }
        const auto byte = static_cast<unsigned char>(c);
        if (needed_ > 0) {
            if (byte < low_ || byte > high_) {
                valid_ = false;
                break;
            }
            --needed_;
            low_ = 0x80;
            high_ = 0xBF;
            continue;
        }
        if (byte < 0x80) {
            continue;
        }
        // The lead byte sets the length and, for the second byte, the range that excludes
        // overlong forms (E0, F0), surrogates (ED) and code points above U+10FFFF (F4).
        if (byte >= 0xC2 && byte <= 0xDF) {
            needed_ = 1;
        } else if (byte >= 0xE0 && byte <= 0xEF) {
            needed_ = 2;
            if (byte == 0xE0) {
                low_ = 0xA0;
            } else if (byte == 0xED) {
                high_ = 0x9F;
            }
        } else if (byte >= 0xF0 && byte <= 0xF4) {
            needed_ = 3;
            if (byte == 0xF0) {
                low_ = 0x90;
            } else if (byte == 0xF4) {
                high_ = 0x8F;
            }
        } else {
            valid_ = false;
        }
    }
    return valid_;
}

void utf8_validator::reset() { *this = utf8_validator{}; }

bool is_valid_utf8(std::string_view text) {
    utf8_validator validator;
    validator.feed(text);
    return validator.complete();
}

}  // namespace morvex::gateway::http::server
