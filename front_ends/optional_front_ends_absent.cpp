// A build without the web front-end (ZDROJ_WEB off): there is no page to listen for and nothing
// announces. The options refuse --http and --http-token-file already; asked all
// the same, this refuses in their words.
#include "front_ends/optional_front_ends.h"

#include <utility>

#include "model/texts.h"

namespace zdroj::front_ends {

TokenOrError readToken(const QString&) { return {std::nullopt, texts::webPageNotInBuild()}; }

struct OptionalFrontEnds::Parts {};

OptionalFrontEnds::OptionalFrontEnds(Tell tell, std::string version)
    : tell_(std::move(tell)), version_(std::move(version)) {}

OptionalFrontEnds::~OptionalFrontEnds() = default;

bool OptionalFrontEnds::listen(const std::optional<PageOptions>& page,
                               const std::optional<ScpiSocket>&) {
    if (!page) return true;
    tell_(texts::webPageNotInBuild());
    return false;
}

void OptionalFrontEnds::serve(SupplyModel&) {}

void OptionalFrontEnds::announce(SupplyModel&) {}

void OptionalFrontEnds::close() {}

}  // namespace zdroj::front_ends
