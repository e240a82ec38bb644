// Arbitrary bytes as JSON text from outside (a configuration file, a request body): the parser
// accepts or refuses them without crashing, and what it accepts comes back unchanged through the
// dump and a second parse, in the one-line and the indented form.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include <nlohmann/json.hpp>

#include "morvex/common/json/document.hpp"

namespace json = morvex::common::json;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    nlohmann::json document;
    if (!json::parse(text, document, true)) {
        return 0;
    }
    for (const int indent : {-1, 4}) {
        nlohmann::json again;
        if (!json::parse(json::dump(document, indent), again, true) || again != document) {
            std::abort();
        }
    }
    return 0;
}
