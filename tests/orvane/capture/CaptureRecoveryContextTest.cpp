/*
 * Tests CaptureRecoveryContext, which packs the transcription model, text mode, style and recovery
 * phase into one 32-bit word. packed produces the word, and fromPacked rebuilds the context or
 * returns nullopt for a word that is not a valid context. captureRecoveryPhase maps an ordinal to
 * a Phase. The tests fix the exact header bytes, round-trip every combination and reject malformed
 * words.
 */
#include "orvane/capture/CaptureRecoveryContext.h"

#include <gtest/gtest.h>

#include <array>

namespace orvane {
namespace {

using Phase = CaptureRecoveryContext::Phase;

// A fixed non-default context for the byte checks; callers vary only its phase.
CaptureRecoveryContext minimalCustomisedContext(Phase phase) {
    CaptureRecoveryContext context;
    context.model = TranscriptionModel::tavrin;
    context.mode = TextProcessingMode::minimal;
    context.style = {.alwaysLowercase = false,
                     .greeting = DictationGreetingSign::exclamation,
                     .quotes = DictationQuoteStyle::guillemets,
                     .customizationEnabled = true};
    context.phase = phase;
    return context;
}

// Splits the word least significant byte first, the order the expected header bytes are written
// in.
std::array<std::uint8_t, 4> contextHeaderBytes(std::uint32_t word) {
    return {static_cast<std::uint8_t>(word), static_cast<std::uint8_t>(word >> 8),
            static_cast<std::uint8_t>(word >> 16), static_cast<std::uint8_t>(word >> 24)};
}

TEST(CaptureRecoveryContext, PacksIntoTheHeaderBytesFilesAlreadyCarry) {
    EXPECT_EQ(contextHeaderBytes(minimalCustomisedContext(Phase::capturing).packed()),
              (std::array<std::uint8_t, 4>{0x03, 0x10, 0x02, 0x00}));
    EXPECT_EQ(contextHeaderBytes(minimalCustomisedContext(Phase::submissionStarted).packed()),
              (std::array<std::uint8_t, 4>{0x03, 0x10, 0x06, 0x00}));
}

TEST(CaptureRecoveryContext, EveryCombinationOfSettingsAndPhaseSurvivesPackingAndUnpacking) {
    int combinations = 0;
    for (auto model : kAllTranscriptionModels)
        for (auto mode : kAllTextProcessingModes)
            for (auto greeting : kAllDictationGreetingSigns)
                for (auto quotes : kAllDictationQuoteStyles)
                    for (int flags = 0; flags < 4; ++flags)
                        for (std::uint32_t phase = 0; phase < 4; ++phase) {
                            CaptureRecoveryContext context;
                            context.model = model;
                            context.mode = mode;
                            context.style = {.alwaysLowercase = (flags & 1) != 0,
                                             .greeting = greeting,
                                             .quotes = quotes,
                                             .customizationEnabled = (flags & 2) != 0};
                            // Ordinals 0 to 3 all map to a phase, so captureRecoveryPhase always
                            // yields a value in this loop.
                            context.phase = *captureRecoveryPhase(phase);
                            const std::uint32_t word = context.packed();
                            // No packed context sets any bit at position 20 or above.
                            EXPECT_EQ(word >> 20, 0u);
                            EXPECT_EQ(CaptureRecoveryContext::fromPacked(word), context) << std::hex << word;
                            ++combinations;
                        }
    // The product fixes the enum sizes: 5 models, 4 modes, 3 greetings, 2 quote styles, 4 flag
    // pairs and 4 phases, 1920 in all.
    EXPECT_EQ(combinations, 5 * 4 * 3 * 2 * 4 * 4);
}

TEST(CaptureRecoveryContext, WordsThatAreNoContextUnpackToNothing) {
    const std::uint32_t valid = minimalCustomisedContext(Phase::capturing).packed();
    const struct {
        const char* why;
        std::uint32_t word;
    } cases[] = {
        {"the older header word", 1},
        {"the word without context", 2},
        {"another marker", (valid & ~0xffu) | 4},
        {"a bit above the phase", valid | (1u << 20)},
        {"the top bit", valid | 0x8000'0000u},
        {"model ordinal 5", (valid & ~(0x7u << 8)) | (5u << 8)},
        {"model ordinal 7", (valid & ~(0x7u << 8)) | (7u << 8)},
        {"greeting ordinal 3", (valid & ~(0x3u << 13)) | (3u << 13)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CaptureRecoveryContext::fromPacked(c.word), std::nullopt) << c.why;
}

TEST(CaptureRecoveryContext, ContextsDifferingOnlyInPhaseAreNotEqual) {
    // Phase takes part in equality. Ordinal 3 is imported, and 4 lies past the last phase.
    EXPECT_NE(minimalCustomisedContext(Phase::capturing), minimalCustomisedContext(Phase::cancelled));
    EXPECT_EQ(captureRecoveryPhase(3), Phase::imported);
    EXPECT_EQ(captureRecoveryPhase(4), std::nullopt);
}

} // namespace
} // namespace orvane
