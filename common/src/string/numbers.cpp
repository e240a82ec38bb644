#include <locale.h>
#include <stdlib.h>

#include <cerrno>

#include "morvex/common/string/strings.hpp"

namespace morvex::common {
namespace {

// The "C" locale, so "." is the decimal point whatever the process locale says.
locale_t c_locale() {
    static const locale_t locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return locale;
}

double parse(const char* begin, char** end, double*) { return strtod_l(begin, end, c_locale()); }
float parse(const char* begin, char** end, float*) { return strtof_l(begin, end, c_locale()); }

// The whole text must be one number in range; errno is left as found except after ERANGE.
template <typename Number>
bool try_parse(const std::string& text, Number& out) {
    if (c_locale() == static_cast<locale_t>(nullptr)) {
        return false;
    }
    const int saved_errno = errno;
    errno = 0;
    const char* begin = text.c_str();
    char* end = nullptr;
    const Number value = parse(begin, &end, static_cast<Number*>(nullptr));
    const bool out_of_range = errno == ERANGE;
    if (errno == 0) {
        errno = saved_errno;
    }
    if (end == begin || out_of_range || static_cast<std::size_t>(end - begin) != text.size()) {
        return false;
    }
    out = value;
    return true;
}

}  // namespace

bool try_to_double(const std::string& text, double& out) { return try_parse(text, out); }

bool try_to_float(const std::string& text, float& out) { return try_parse(text, out); }

double to_double(const std::string& text, double fallback) {
    double value = fallback;
    return try_parse(text, value) ? value : fallback;
}

float to_float(const std::string& text, float fallback) {
    float value = fallback;
    return try_parse(text, value) ? value : fallback;
}

}  // namespace morvex::common
