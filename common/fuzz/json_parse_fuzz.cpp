// Arbitrary bytes as JSON text from outside (a configuration file, a request body): the parser
// accepts or refuses them without crashing, and what it writes of them comes back unchanged
// through a second parse, in the one-line and the indented form.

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
    // A number beyond double's range is kept as an infinity, which is written as null: compare
    // from the first dump on, which must then come back unchanged.
    for (const int indent : {-1, 4}) {
        nlohmann::json written;
        nlohmann::json again;
        if (!json::parse(json::dump(document, indent), written, true) ||
            !json::parse(json::dump(written, indent), again, true) || again != written) {
            std::abort();
        }
    }
    return 0;
}
