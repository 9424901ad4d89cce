#pragma once

#include "orvane/injection/routes/PasteboardSnapshot.h"
#include "orvane/injection/targeting/AccessibilityTextSnapshot.h"
#include "orvane/injection/targeting/HostSurfaceClassifier.h"
#include "orvane/injection/targeting/InjectionShadow.h"
#include "orvane/injection/targeting/InsertionPlanningRecords.h"
#include "orvane/injection/targeting/ShadowBoundaryResolution.h"
#include "orvane/injection/targeting/TransportSafetyGateRun.h"
#include "orvane/injection/targeting/UnknownHostBlindFloor.h"

#include <optional>
#include <string>

namespace orvane {

// The field of the target as read after activation, and the kind of host it is.
struct TargetField {
    // All absent for a secure field, which is never read.
    AccessibilityTextSnapshot snapshot;
    HostSurfaceClassifier::InjectionClassification classification;

    HostSurface host() const { return classification.host; }
};

// The boundary the planner gets: the one accessibility showed, merged with the injection shadow of the field.
struct TargetBoundary {
    BoundaryEvidence axBoundary = BoundaryEvidence::unknownBoundary();
    bool listMarkerCorrected = false;
    // The post-Enter correction applied, and whether only its looser near-tail patterns matched.
    bool postEnterCorrected = false;
    bool nearTailMatch = false;
    // None for a secure field or a field no identifier names.
    std::optional<TargetIdentity> identity;
    // The shadow that stands after the checks (none when absent, expired or invalidated).
    std::optional<InjectionShadow> shadow;
    // Why a shadow is or is not used ("present", "ttl_expired", "invalidated_…", "secure_field", …).
    std::string shadowReason;
    // How a dropped shadow's value differs from the field's ("plus_suffix", …).
    std::optional<std::string> shadowInvalidationDelta;
    ResolvedBoundary resolved;
};

// Everything planning decided for one delivery and the route choice and the route outcomes read.
struct PlannedDelivery {
    TargetField field;
    TargetBoundary boundary;
    // The transport safety gate as it ran (none while both its switches are off) and the verdict it gave.
    std::optional<TransportSafetyGateRun> gate;
    std::optional<TransportSafetyGate::Verdict> rawVerdict;
    TransportCapability transport = TransportCapability::clipboardOnly;
    InjectionPlanningInput input;
    InjectionPlan plan;
    // The rendered text (the text itself when delivered verbatim).
    std::string payload;
    RecentInjectionShape payloadShape = RecentInjectionShape::none;
    std::string pipelineLabel;
    // The unknown-host floor's evidence and, when its clipboard check took one, the snapshot of the clipboard.
    UnknownHostBlindFloorSnapshot floor;
    std::optional<PasteboardSnapshot> floorPasteboard;
    std::string floorCounterfactual = "off";

    HostSurface host() const { return field.host(); }
};

} // namespace orvane
