#pragma once

#include "orvane/injection/rescues/SafariColdInjectResolution.h"

#include <optional>
#include <utility>

namespace orvane {

// What the Safari cold-container preflight right after activation came to: the page's composer found under a cold
// container (the delivery is then forced to abort and go to that composer), no composer found, or no preflight run.
class ColdContainerPreflight {
public:
    enum class Kind { resolved, notAttempted, resolveNil };

    static ColdContainerPreflight resolved(SafariColdInjectResolution resolution) {
        return ColdContainerPreflight(Kind::resolved, std::move(resolution));
    }
    static ColdContainerPreflight notAttempted() { return ColdContainerPreflight(Kind::notAttempted, std::nullopt); }
    static ColdContainerPreflight resolveNil() { return ColdContainerPreflight(Kind::resolveNil, std::nullopt); }

    Kind kind() const { return kind_; }
    // Present only for `resolved`.
    const std::optional<SafariColdInjectResolution>& resolution() const { return resolution_; }

    friend bool operator==(const ColdContainerPreflight&, const ColdContainerPreflight&) = default;

private:
    ColdContainerPreflight(Kind kind, std::optional<SafariColdInjectResolution> resolution)
        : kind_(kind), resolution_(std::move(resolution)) {}

    Kind kind_;
    std::optional<SafariColdInjectResolution> resolution_;
};

} // namespace orvane
