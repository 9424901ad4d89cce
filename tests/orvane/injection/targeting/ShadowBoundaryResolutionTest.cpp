/*
 * Tests how a remembered copy of a field's text and caret (the shadow) is combined with the
 * boundary evidence read from accessibility. The invalidation policy compares the two texts first
 * by UTF-16 length, then by content. The post-Enter tie-break, for a web-runtime chat composer,
 * moves the boundary past a line feed the shadow does not have. The general resolver keeps
 * observed evidence, rebuilds missing evidence from the shadow, or reports ambiguous. A fixed
 * clock makes every shadow age exact.
 */
#include "orvane/injection/targeting/ShadowBoundaryResolution.h"

#include "orvane/injection/targeting/BoundaryExtractor.h"

#include "PlanningTestSupport.h"

#include <gtest/gtest.h>

namespace orvane {
namespace {

using namespace std::chrono_literals;

// Shadows are stamped relative to this instant, so a shadow built with age 12s resolves with
// shadowAge 12.0.
const concurrency::WallInstant kResolutionNow{std::chrono::seconds(2'000'000)};

InjectionShadow resolutionShadow(std::string value, std::int64_t caret, std::chrono::seconds age) {
    InjectionShadow shadow;
    shadow.identity = {"com.openai.codex", 42, "composer"};
    shadow.updatedAt = kResolutionNow - age;
    shadow.value = std::move(value);
    shadow.caretUTF16 = caret;
    return shadow;
}

BoundaryEvidence postEnterEvidence() {
    // What accessibility reports with the caret before the line feed that follows "Done.".
    return BoundaryExtractor::evidenceFromText("Done.\n", 5, BoundarySource::currentValue);
}

// Meets every tie-break condition: the observed "Done.\n" is 6 units with the caret at 5, before
// the line feed, and the 12s-old shadow "Done." has its caret 5 at its end.
ShadowResolutionInputs postEnterInputs() {
    ShadowResolutionInputs inputs;
    inputs.axEvidence = postEnterEvidence();
    inputs.host = HostSurface::electronChatComposer;
    inputs.shadow = resolutionShadow("Done.", 5, 12s);
    inputs.shadowEnabled = true;
    inputs.observedValueLengthUTF16 = 6;
    inputs.observedValue = "Done.\n";
    inputs.observedSelectionLocation = 5;
    return inputs;
}

TEST(ShadowInvalidationPolicy, ComparesLengthsInUTF16UnitsBeforeContent) {
    EXPECT_EQ(ShadowInvalidationPolicy::check("Hello", "Hello"), (ShadowInvalidationCheck{false, std::nullopt}));
    // Equal lengths with different text give a content mismatch.
    EXPECT_EQ(ShadowInvalidationPolicy::check("Hello", "Hellp"),
              (ShadowInvalidationCheck{true, "ax_value_content_mismatch"}));
    // Hell😀 is four units plus a surrogate pair, 6 units against 5, so the length check fires
    // first.
    EXPECT_EQ(ShadowInvalidationPolicy::check("Hello", "Hell😀"),
              (ShadowInvalidationCheck{true, "ax_value_length_mismatch"}));
    // Six UTF-8 bytes either way, but one and two UTF-16 units.
    EXPECT_EQ(ShadowInvalidationPolicy::check("ab€", "ab𝄞"),
              (ShadowInvalidationCheck{true, "ax_value_length_mismatch"}));
}

TEST(ShadowBoundaryResolution, PlacesTheBoundaryAfterTheLineFeedAnElectronComposerJustTook) {
    ASSERT_EQ(postEnterEvidence().immediateLeft, ImmediateLeft::sentenceTerminator);
    ASSERT_EQ(postEnterEvidence().immediateRight, ImmediateRight::newline);
    const auto resolved = electronPostEnterShadowTiebreak(postEnterInputs(), kResolutionNow);
    ASSERT_TRUE(resolved);
    // The caret moves from 5 to 6, past the line feed, and the source becomes shadowReconstructed.
    EXPECT_EQ(resolved->evidence,
              BoundaryExtractor::evidenceFromText("Done.\n", 6, BoundarySource::shadowReconstructed));
    EXPECT_EQ(resolved->confidence, BoundaryResolutionConfidence::shadow);
    EXPECT_EQ(resolved->shadowAge, 12.0);
    // The general resolver applies the tie-break for these inputs and returns the same result.
    EXPECT_EQ(resolveBoundaryWithShadow(postEnterInputs(), kResolutionNow), *resolved);
}

TEST(ShadowBoundaryResolution, RefusesTheTieBreakWhenAnyConditionFails) {
    const struct {
        const char* name;
        void (*change)(ShadowResolutionInputs&);
    } cases[] = {
        {"another host", [](ShadowResolutionInputs& in) { in.host = HostSurface::nativeChatComposer; }},
        {"evidence from a windowed read",
         [](ShadowResolutionInputs& in) { in.axEvidence.source = BoundarySource::parameterizedAX; }},
        {"shadow switched off", [](ShadowResolutionInputs& in) { in.shadowEnabled = false; }},
        {"no shadow", [](ShadowResolutionInputs& in) { in.shadow.reset(); }},
        {"expired shadow", [](ShadowResolutionInputs& in) { in.shadow = resolutionShadow("Done.", 5, 300s); }},
        {"shadow caret not at its end", [](ShadowResolutionInputs& in) { in.shadow->caretUTF16 = 4; }},
        {"observed length unknown", [](ShadowResolutionInputs& in) { in.observedValueLengthUTF16.reset(); }},
        {"caret already after the line feed", [](ShadowResolutionInputs& in) { in.observedSelectionLocation = 6; }},
        {"carriage return and line feed",
         [](ShadowResolutionInputs& in) {
             in.observedValue = "Done.\r\n";
             in.observedValueLengthUTF16 = 7;
         }},
        {"something else than a line feed", [](ShadowResolutionInputs& in) { in.observedValue = "Done. "; }},
        {"another sentence before the line feed", [](ShadowResolutionInputs& in) { in.observedValue = "Dune.\n"; }},
    };
    // Each case breaks one condition of the inputs that succeed above, so any single failure
    // refuses the tie-break.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto inputs = postEnterInputs();
        c.change(inputs);
        EXPECT_EQ(electronPostEnterShadowTiebreak(inputs, kResolutionNow), std::nullopt);
    }
}

TEST(ShadowBoundaryResolution, TrustsObservedEvidenceAndRebuildsMissingEvidenceFromTheShadow) {
    const auto observed = BoundaryExtractor::evidenceFromText("Hello", 5, BoundarySource::currentValue);
    ShadowResolutionInputs inputs;
    inputs.host = HostSurface::nativeText;
    inputs.shadow = resolutionShadow("Earlier text.", 13, 40s);
    // Evidence from the current value, a parameterized read or the selection alone is returned
    // unchanged, with observedAX confidence and no age.
    for (const auto source :
         {BoundarySource::currentValue, BoundarySource::parameterizedAX, BoundarySource::selectionOnly}) {
        inputs.axEvidence = observed;
        inputs.axEvidence.source = source;
        EXPECT_EQ(resolveBoundaryWithShadow(inputs, kResolutionNow),
                  (ResolvedBoundary{inputs.axEvidence, BoundaryResolutionConfidence::observedAX, std::nullopt}));
    }

    inputs.axEvidence.source = BoundarySource::shadowReconstructed;
    // Evidence already marked as rebuilt from the shadow is given shadow confidence and the
    // shadow's 40s age.
    EXPECT_EQ(resolveBoundaryWithShadow(inputs, kResolutionNow),
              (ResolvedBoundary{inputs.axEvidence, BoundaryResolutionConfidence::shadow, 40.0}));

    inputs.axEvidence = BoundaryEvidence::unknownBoundary();
    // Unknown evidence is rebuilt from the shadow text "Earlier text." with its caret at 13, the
    // end of those 13 units.
    EXPECT_EQ(
        resolveBoundaryWithShadow(inputs, kResolutionNow),
        (ResolvedBoundary{BoundaryExtractor::evidenceFromText("Earlier text.", 13, BoundarySource::shadowReconstructed),
                          BoundaryResolutionConfidence::shadow, 40.0}));

    // With the shadow disabled, or with no shadow at all, unknown evidence stays unknown and is
    // reported as ambiguous.
    inputs.shadowEnabled = false;
    EXPECT_EQ(
        resolveBoundaryWithShadow(inputs, kResolutionNow),
        (ResolvedBoundary{BoundaryEvidence::unknownBoundary(), BoundaryResolutionConfidence::ambiguous, std::nullopt}));
    inputs.shadowEnabled = true;
    inputs.shadow.reset();
    EXPECT_EQ(resolveBoundaryWithShadow(inputs, kResolutionNow).confidence, BoundaryResolutionConfidence::ambiguous);
}

} // namespace
} // namespace orvane
