/*
 * Keeps a per-model device count for each family, and erases the model's product documents when
 * its last counted device is released.
 */
#include "vault/model_counts.hpp"

#include "morvex/common/log/log.hpp"
#include "vault/log_text.hpp"

namespace morvex::gateway::vault {

std::size_t count_model(const family_stores& stores, const std::string& model) {
    const auto previous = stores.count->get(model);
    stores.count->set(model, previous + 1);
    return previous;
}

void release_model(const family_stores& stores, const std::string& model) {
    const auto count = stores.count->get(model);
    // Releasing a model whose count is already zero only logs, so the count never wraps below
    // zero.
    if (count == 0) {
        MORVEX_LOG(warning, "unable to remove model({}) {} count is already zero", log_text(model), stores.name);
        return;
    }
    stores.count->set(model, count - 1);
    // Only the release that takes a count from 1 to 0 erases the products, from each store the
    // family has.
    if (count > 1) {
        return;
    }
    for (store* products : {stores.products, stores.exhaustive_products}) {
        if (products != nullptr) {
            products->lock()->erase(model);
        }
    }
    MORVEX_LOG(info, "removed {} product model({})", stores.name, log_text(model));
}

}  // namespace morvex::gateway::vault
