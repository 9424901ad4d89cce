/*
 * Checks operationalMetadataFromDetails, which rebuilds trace details keeping only allowed
 * key=value tokens and an optional leading method word. Kept tokens are joined by single spaces in
 * input order. expectRebuilt runs named table cases and passes an optional event name that changes
 * which keys are allowed. The tests cover per-key value checks, how text splits into tokens,
 * per-event rules, and the limits on token count, token length and characters read.
 */
#include "orvane/diagnostics/trace/TraceDetailsParser.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace orvane {
namespace {

struct DetailsCase {
    const char* name;
    std::string details;
    std::optional<std::string_view> event;
    std::string rebuilt;
};

void expectRebuilt(const std::vector<DetailsCase>& cases) {
    for (const auto& c : cases) {
        // Labels any failing expectation with its case name.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(operationalMetadataFromDetails(c.details, c.event), c.rebuilt);
    }
}

// A bare first word from the method list is kept. transcript_chars and chars become text_length,
// method becomes injection_method and outcome becomes injection_outcome. Unknown keys are dropped,
// and values outside a closed list are refused even for a difference of case, as with "Injected".
TEST(TraceDetailsParser, KeepsOnlyListedKeysWithCheckedValues) {
    // Numbers are kept as written when they read as finite and not below zero: -1, abc, inf and
    // nan go, while +5, 1e3, a hex float and -0 stay. startup_anomaly survives only as true, and
    // boolean keys take only true or false. A state_transition event keeps nothing, and repeated
    // keys all stay here.
    expectRebuilt({
        {"method, outcome and length; unknown key dropped",
         "clipboardPaste injection_outcome=injected transcript_chars=42 secret=hunter2", std::nullopt,
         "clipboardPaste injection_outcome=injected text_length=42"},
        {"method and outcome keys rewritten", "method=accessibilityValue outcome=notVerified chars=7",
         "injection_completed", "injection_method=accessibilityValue injection_outcome=notVerified text_length=7"},
        {"values outside the vocabularies dropped", "method=paste outcome=Injected error_code=disk_full", std::nullopt,
         ""},
        {"numbers kept as written", "audio_duration_sec=-1 audio_duration_sec=abc audio_duration_sec=1.50",
         std::nullopt, "audio_duration_sec=1.50"},
        {"number forms of the C library", "hold_ms=+5 tail_ms=1e3 dur_ms=0x1p3 await_ms=-0 delay_ms=inf wait_ms=nan",
         std::nullopt, "hold_ms=+5 tail_ms=1e3 dur_ms=0x1p3 await_ms=-0"},
        {"startup anomaly only when true", "startup_anomaly=false startup_anomaly=true", std::nullopt,
         "startup_anomaly=true"},
        {"probe delays: a number or a word",
         "main_probe_delay_ms=missed main_probe_delay_ms=12.5 "
         "worker_probe_delay_ms=not_scheduled worker_probe_delay_ms=late",
         std::nullopt, "main_probe_delay_ms=missed main_probe_delay_ms=12.5 worker_probe_delay_ms=not_scheduled"},
        {"boolean keys", "low_power_mode=true stop_stall=false stop_anomaly=yes", std::nullopt,
         "low_power_mode=true stop_stall=false"},
        {"closed vocabularies",
         "capture_path=pinned_auhal selection_mode=selected requested_device=missing default_input=available "
         "transport_class=bluetooth signal_class=speech_detected stop_reason=lock_off status=denied "
         "memory_action=helper_bound admission_reason=both startup_mode=sync stop_stage=engine_reset "
         "thermal_state=serious error_category=rate_limit error_code=TimeoutError",
         std::nullopt,
         "capture_path=pinned_auhal selection_mode=selected requested_device=missing default_input=available "
         "transport_class=bluetooth signal_class=speech_detected stop_reason=lock_off status=denied "
         "memory_action=helper_bound admission_reason=both startup_mode=sync stop_stage=engine_reset "
         "thermal_state=serious error_category=rate_limit error_code=TimeoutError"},
        {"a state transition keeps nothing", "returned_to_idle: recording -> idle", "state_transition", ""},
        {"capture details",
         "duration_ms=1520 sample_rate=48000 sample_count=72960 buffer_count=15 peak_rms=0.04210 "
         "non_silent_buffer_count=12 whole_capture_rms=0.01100 signal_class=speech_detected tail_ms=0",
         "capture_stopped",
         "duration_ms=1520 sample_rate=48000 sample_count=72960 buffer_count=15 peak_rms=0.04210 "
         "non_silent_buffer_count=12 whole_capture_rms=0.01100 signal_class=speech_detected tail_ms=0"},
        {"a key may repeat", "hold_ms=1 hold_ms=2", std::nullopt, "hold_ms=1 hold_ms=2"},
    });
}

TEST(TraceDetailsParser, SplitsTokensAtTheFirstEqualsSignAndAtAnyWhiteSpace) {
    // A token splits at its first equals sign, so "hold_ms==5" and "status=denied=x" carry values
    // that are refused; an empty key or value is refused too. ASCII space, tab, newline, carriage
    // return, vertical tab, form feed and Unicode spaces separate tokens. Other ASCII controls
    // stay inside a token and get it refused. Only the first token may be a bare method word, and
    // invalid UTF-8 drops only its own token.
    expectRebuilt({
        {"empty", "", std::nullopt, ""},
        {"only white space", " \t\n\r\v\f\u00A0\u2028\u3000", std::nullopt, ""},
        {"Unicode spaces separate tokens", "hold_ms=1\u00A0tail_ms=2\u2003dur_ms=3\u0085held_ms=4", std::nullopt,
         "hold_ms=1 tail_ms=2 dur_ms=3 held_ms=4"},
        {"no value, no key, two signs", "hold_ms= =5 hold_ms==5 status=denied=x", std::nullopt, ""},
        {"a lone word that is not first", "hold_ms=1 clipboardPaste", std::nullopt, "hold_ms=1"},
        {"a first word that is no method", "paste hold_ms=1", std::nullopt, "hold_ms=1"},
        {"a first method word", "simulatedKeystrokes", std::nullopt, "simulatedKeystrokes"},
        {"a method word out of the list", "keystrokeFallback", std::nullopt, ""},
        {"text that is not UTF-8", "hold_ms=1\xFF tail_ms=2", std::nullopt, "tail_ms=2"},
        {"ASCII separators split, other ASCII controls do not", "hold_ms=1\vtail_ms=2\x1Fx\fdur_ms=3\x1C", std::nullopt,
         "hold_ms=1"},
        {"ASCII separators of every kind", "\thold_ms=1\ntail_ms=2\rdur_ms=3\r\n\vheld_ms=4\f", std::nullopt,
         "hold_ms=1 tail_ms=2 dur_ms=3 held_ms=4"},
    });
}

TEST(TraceDetailsParser, MemoryCountersAreKeptOncePerKeyAndOnlyForMemoryEvents) {
    // For memory_safety_event, each counter key keeps its first accepted value. 0123 is refused,
    // so 400 is kept and 500 dropped; vm_sample_valid refuses 2 and keeps 1. The largest unsigned
    // 64-bit value is kept and one above it is dropped, and internal_mib is dropped. Admission
    // events keep the first keychain_reads. Any other event, or none, keeps only footprint_mib
    // from this set.
    const std::string counters = "vm_regions=0123 vm_regions=400 vm_regions=500 vm_sample_valid=2 vm_sample_valid=1 "
                                 "malloc_blocks=18446744073709551616 malloc_peak_bytes=18446744073709551615 "
                                 "undo_samples_bytes=0 internal_mib=12.5 footprint_mib=80.5";
    expectRebuilt({
        {"memory event", counters, "memory_safety_event",
         "vm_regions=400 vm_sample_valid=1 malloc_peak_bytes=18446744073709551615 undo_samples_bytes=0 "
         "footprint_mib=80.5"},
        {"admission event", "keychain_reads=7 keychain_reads=8", "memory_admission_blocked", "keychain_reads=7"},
        {"other event", counters, "hud_shown", "footprint_mib=80.5"},
        {"no event", counters, std::nullopt, "footprint_mib=80.5"},
    });
}

TEST(TraceDetailsParser, AHotkeyRefreshKeepsItsListedSourceAndNoOtherEventDoes) {
    // source is kept only on hotkey_monitor_refresh_requested, and only with a listed value. Other
    // details of that event, a path-like value, another event or no event leave nothing.
    expectRebuilt({
        {"a launch refresh", "source=status_item_controller_init shortcut=rightCommand",
         "hotkey_monitor_refresh_requested", "source=status_item_controller_init"},
        {"a source outside the list", "source=/Users/someone/secret", "hotkey_monitor_refresh_requested", ""},
        {"another event", "source=app_runtime_init", "hotkey_monitor_started", ""},
        {"no event", "source=app_runtime_init", std::nullopt, ""},
    });
}

TEST(TraceDetailsParser, BoundsTheTokensAndTheTextRead) {
    std::string hundred;
    std::string firstSixtyFour;
    // A hundred tokens; the expected text is the first 64 joined with no trailing space.
    for (int i = 0; i < 100; ++i) {
        const std::string token = "hold_ms=" + std::to_string(i);
        hundred += token + " ";
        if (i < 64) {
            firstSixtyFour += (i ? " " : "") + token;
        }
    }
    // A 129-byte token is refused and a 128-byte one kept, so 128 bytes is the longest token
    // allowed.
    const std::string longToken = "hold_ms=" + std::string(121, '1'); // 129 bytes
    const std::string longestToken = "hold_ms=" + std::string(120, '1');
    // 16,374 characters, each an "e" with a combining accent, a space and nine characters make the 16,384 read.
    std::string padding;
    for (int i = 0; i < 16'374; ++i) {
        padding += "e\u0301";
    }
    expectRebuilt({
        {"100 tokens keep the first 64", hundred, std::nullopt, firstSixtyFour},
        {"a leading method counts towards the 64", "none " + hundred, std::nullopt,
         "none " + firstSixtyFour.substr(0, firstSixtyFour.rfind(' '))},
        {"a token of 129 bytes", longToken + " tail_ms=1", std::nullopt, "tail_ms=1"},
        {"a token of 128 bytes", longestToken, std::nullopt, longestToken},
        {"characters beyond 16,384 are ignored", padding + " tail_ms=12", std::nullopt, "tail_ms=1"},
        {"the character limit counts graphemes, not bytes", padding + " tail_ms=1", std::nullopt, "tail_ms=1"},
    });
}

// "hold_ms=1 ", then `character` repeated, then " tail_ms=12", in `total` user-perceived characters.
std::string traceDetailsOfCharacters(std::string_view character, int total) {
    std::string details = "hold_ms=1 ";
    // "hold_ms=1 " has 10 characters and " tail_ms=12" has 11, so the filler takes total − 21.
    // With 16,385 the final 2 is the character cut; with 16,384 everything fits.
    for (int i = 0; i < total - 10 - 11; ++i) {
        details += character;
    }
    return details + " tail_ms=12";
}

// A text past the limit is read from a prefix that the parser owns: every character kind below makes the prefix
// shorter in bytes and units than the text, so a prefix that borrowed the text's buffer would be read after its end.
TEST(TraceDetailsParser, ReadsTheTokensBeforeTheCharacterLimitAndNothingAfterIt) {
    // Each entry is one user-perceived character made of several bytes or code units; the CRLF is
    // two ASCII bytes counted once.
    const std::vector<std::pair<const char*, std::string>> characters = {
        {"an accented letter", "e\u0301"},
        {"a letter with two combining marks", "a\u0308\u0323"},
        {"an emoji outside the Basic Multilingual Plane", "\U0001F600"},
        {"an emoji with a skin tone", "\U0001F44D\U0001F3FD"},
        {"an emoji sequence joined by ZWJ", "\U0001F469\u200D\U0001F4BB"},
        {"a flag", "\U0001F1EB\U0001F1F7"},
        {"a CRLF line break, two ASCII bytes", "\r\n"},
    };
    for (const auto& [name, character] : characters) {
        SCOPED_TRACE(name);
        EXPECT_EQ(operationalMetadataFromDetails(traceDetailsOfCharacters(character, 16'385), std::nullopt),
                  "hold_ms=1 tail_ms=1")
            << "the 16,385th character is cut";
        EXPECT_EQ(operationalMetadataFromDetails(traceDetailsOfCharacters(character, 16'384), std::nullopt),
                  "hold_ms=1 tail_ms=12")
            << "16,384 characters are read whole";
    }
}

} // namespace
} // namespace orvane
