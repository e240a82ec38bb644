/*
 * Provides shared classic-based locales for number formatting, with ',' or '.' as the decimal
 * point and no digit grouping. They suit locale-aware formatting such as fmt's L specifier.
 */
#include "definitions/number_locale.hpp"

#include <string>

namespace morvex::protocol {

namespace {

// Number punctuation with a chosen decimal point and digits never grouped.
class numpunct : public std::numpunct<char> {
public:
    explicit numpunct(char decimal_point) : decimal_point_(decimal_point) {}

protected:
    char do_decimal_point() const override { return decimal_point_; }
    char do_thousands_sep() const override { return ','; }
    std::string do_grouping() const override { return {}; }

private:
    char decimal_point_;
};

}  // namespace

const std::locale& number_locale(char decimal_point) {
    // Each locale owns its facet and deletes it when the locale is destroyed. Each static is built
    // once, thread-safely, on the first call.
    static const std::locale comma(std::locale::classic(), new numpunct(','));
    static const std::locale point(std::locale::classic(), new numpunct('.'));
    // Any character other than ',' selects the point locale.
    return decimal_point == ',' ? comma : point;
}

}  // namespace morvex::protocol
