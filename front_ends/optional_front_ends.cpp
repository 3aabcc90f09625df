// The build with the web front-end.
#include "front_ends/optional_front_ends.h"

#include <utility>

#include "model/supply_model.h"
#include "web/setting_gate.h"
#include "web/web_front_end.h"

namespace zdroj::front_ends {

TokenOrError readToken(const QString& file) {
    web::TokenOrError read = web::readTokenFile(file);
    return {std::move(read.token), read.error};
}

struct OptionalFrontEnds::Parts {
    std::optional<web::WebFrontEnd> page;
};

OptionalFrontEnds::OptionalFrontEnds(Tell tell)
    : tell_(std::move(tell)), parts_(std::make_unique<Parts>()) {}

OptionalFrontEnds::~OptionalFrontEnds() = default;

bool OptionalFrontEnds::listen(const std::optional<PageOptions>& page) {
    if (!page) return true;
    parts_->page.emplace(tell_, page->token);
    return parts_->page->listen(page->address);
}

void OptionalFrontEnds::serve(SupplyModel& model) {
    if (parts_->page) parts_->page->serve(model);
}

void OptionalFrontEnds::close() {
    if (parts_->page) parts_->page->close();
}

}  // namespace zdroj::front_ends
