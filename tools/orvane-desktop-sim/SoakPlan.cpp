#include "tools/orvane-desktop-sim/SoakPlan.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <cstdio>
#include <random>
#include <string>

namespace orvane::desktopsim {

namespace {

using std::chrono::milliseconds;
using namespace std::chrono_literals;

constexpr std::string_view kSubmitRoute = "/v1/dictation/submit";

// The budget the stand-in announces: the shortest the application accepts, so that a stall costs a few real seconds.
constexpr milliseconds kDeadline = 5'000ms;
constexpr milliseconds kProcessing = 150ms;
// Long enough for the shortest-held dictation to be a dictation, not a tap.
constexpr milliseconds kShortestHold = 700ms;
constexpr milliseconds kHoldSpread = 1'300ms;
constexpr milliseconds kTapHold = 300ms;
// Between one dictation's last gesture and the next press: time for the text to land and the application to settle;
// after a budget that ran out, for the late answer too.
constexpr milliseconds kGap = 5'000ms;
constexpr milliseconds kGapAfterDeadline = kDeadline + 5'000ms;
// How long the relay holds an answer that the user's move away must precede.
constexpr milliseconds kSlowAnswer = 800ms;
constexpr milliseconds kMoveAfterRelease = 200ms;
// A focus change before a press comes this long before it.
constexpr milliseconds kFocusLead = 400ms;

struct KindWeight {
    SoakKind kind;
    std::string_view name;
    unsigned weight; // out of the sum of all
};

constexpr std::array<KindWeight, kSoakKindCount> kKinds{{
    {SoakKind::plain, "plain", 46},
    {SoakKind::escapeHoldUndo, "escape_hold_undo", 5},
    {SoakKind::escapeHold, "escape_hold", 4},
    {SoakKind::escapeAfterRelease, "escape_after_release", 4},
    {SoakKind::statusCancel, "status_cancel", 4},
    {SoakKind::shortTap, "short_tap", 5},
    {SoakKind::relayError, "relay_500", 7},
    {SoakKind::connectionReset, "connection_reset", 6},
    {SoakKind::stallPastDeadline, "stall_past_deadline", 2},
    {SoakKind::lateAnswer, "late_answer", 2},
    {SoakKind::focusAway, "focus_away", 5},
    {SoakKind::targetQuits, "target_quits", 3},
}};

// The applications a user types into; the password manager is only ever moved to.
constexpr std::array<HostFixture, 4> kHosts{HostFixture::nativeTextEditor, HostFixture::browserPageField,
                                            HostFixture::webRuntimeChat, HostFixture::terminal};
// How often the user moves to another application before a press.
constexpr unsigned kFocusChangePercent = 20;

// The draws, from a generator whose sequence the standard fixes, so a seed plays the same on every library.
class Draws {
public:
    explicit Draws(std::uint64_t seed) : engine_(seed) {}
    // 0 ... bound - 1 (bound > 0).
    std::uint64_t below(std::uint64_t bound) { return engine_() % bound; }
    milliseconds upTo(milliseconds spread) {
        return milliseconds(static_cast<milliseconds::rep>(below(static_cast<std::uint64_t>(spread.count()) + 1)));
    }
    SoakKind weightedKind() {
        unsigned total = 0;
        for (const auto& kind : kKinds) {
            total += kind.weight;
        }
        auto draw = static_cast<unsigned>(below(total));
        for (const auto& kind : kKinds) {
            if (draw < kind.weight) {
                return kind.kind;
            }
            draw -= kind.weight;
        }
        return SoakKind::plain;
    }

private:
    std::mt19937_64 engine_;
};

// Every transcript distinct, and none a part of another, so a text found twice in a field is one landed twice.
std::string transcriptNumber(std::size_t number) {
    char text[64];
    std::snprintf(text, sizeof text, "Запись %05zu готова.", number);
    return text;
}

// Whether a kind uploads its audio (an undo uploads the cancelled dictation's): the faults count uploads.
std::size_t uploadsOf(SoakKind kind) {
    switch (kind) {
    case SoakKind::escapeHold:
    case SoakKind::statusCancel:
    case SoakKind::shortTap:
        return 0;
    default:
        return 1;
    }
}

// How many requests to the submit route the application makes for a kind, as it sees them (the connection may send
// one again unseen): the report names the dictations that made another number, a sign their faults did not come
// as drawn.
std::int64_t submitRequests(SoakKind kind) {
    switch (kind) {
    case SoakKind::relayError: // and again through the relay's other address
    case SoakKind::stallPastDeadline:
    case SoakKind::lateAnswer: // and beside it through the other address after the relay's delay
        return 2;
    default:
        return static_cast<std::int64_t>(uploadsOf(kind));
    }
}

} // namespace

std::string_view soakKindName(SoakKind kind) {
    for (const auto& candidate : kKinds) {
        if (candidate.kind == kind) {
            return candidate.name;
        }
    }
    return "unknown";
}

SoakPlan planSoak(const SoakSettings& settings, HostFixture firstFocus) {
    Draws draws(settings.seed);
    SoakPlan plan;

    std::vector<SoakKind> order;
    for (const auto& kind : kKinds) {
        order.push_back(kind.kind);
    }
    for (std::size_t index = order.size(); index > 1; --index) {
        std::swap(order[index - 1], order[draws.below(index)]);
    }
    order.resize(std::min(order.size(), settings.dictations));
    while (order.size() < settings.dictations) {
        order.push_back(draws.weightedKind());
    }

    nlohmann::json faults = nlohmann::json::array();
    // A fault names the dictation's upload by its number among the uploads of the run, whatever requests the client
    // sends again for it.
    const auto fault = [&](std::size_t upload, nlohmann::json what) {
        what["route"] = kSubmitRoute;
        what["upload"] = upload;
        faults.push_back(std::move(what));
    };

    milliseconds at = 0ms;
    std::size_t uploads = 0;
    HostFixture focused = firstFocus;
    // After the user left for the password manager or the application quit, the next press needs a host again.
    bool needsHost = firstFocus == HostFixture::passwordManager;
    for (const auto kind : order) {
        if (needsHost || draws.below(100) < kFocusChangePercent) {
            focused = kHosts[draws.below(kHosts.size())];
            plan.worldChanges.push_back({at, WorldChange::Kind::focus, focused});
            at += kFocusLead;
            needsHost = false;
        }
        ScenarioDictation dictation;
        dictation.pressAt = at;
        const auto hold = kShortestHold + draws.upTo(kHoldSpread);
        dictation.releaseAt = at + hold;
        const std::size_t upload = uploads + 1;
        auto gap = kGap;
        switch (kind) {
        case SoakKind::plain:
            break;
        case SoakKind::escapeHoldUndo:
            dictation.escapeAt = dictation.releaseAt - kTapHold;
            dictation.undoAt = dictation.releaseAt + 1'000ms;
            break;
        case SoakKind::escapeHold:
            dictation.escapeAt = dictation.releaseAt - kTapHold;
            break;
        case SoakKind::escapeAfterRelease:
            fault(upload, {{"delay_ms", kSlowAnswer.count()}});
            dictation.escapeAt = dictation.releaseAt + kMoveAfterRelease;
            break;
        case SoakKind::statusCancel:
            dictation.cancelAt = at + hold / 2;
            break;
        case SoakKind::shortTap:
            dictation.releaseAt = at + kTapHold;
            break;
        case SoakKind::relayError:
            fault(upload, {{"status", 500}});
            break;
        case SoakKind::connectionReset:
            fault(upload, {{"reset", true}});
            break;
        case SoakKind::stallPastDeadline:
            // The application sends a slow upload again through the relay's other address: both stall.
            fault(upload, {{"stall", true}, {"every_attempt", true}});
            gap = kGapAfterDeadline;
            break;
        case SoakKind::lateAnswer:
            fault(upload, {{"delay_ms", (kDeadline + 1'000ms).count()}, {"every_attempt", true}});
            gap = kGapAfterDeadline;
            break;
        case SoakKind::focusAway:
            fault(upload, {{"delay_ms", kSlowAnswer.count()}});
            plan.worldChanges.push_back(
                {dictation.releaseAt + kMoveAfterRelease, WorldChange::Kind::focus, HostFixture::passwordManager});
            needsHost = true;
            break;
        case SoakKind::targetQuits:
            fault(upload, {{"delay_ms", kSlowAnswer.count()}});
            plan.worldChanges.push_back({dictation.releaseAt + kMoveAfterRelease, WorldChange::Kind::quit, focused});
            needsHost = true;
            break;
        }
        uploads += uploadsOf(kind);
        dictation.plannedSubmitRequests = submitRequests(kind);
        auto last = dictation.releaseAt;
        for (const auto& gesture : {dictation.escapeAt, dictation.cancelAt, dictation.undoAt}) {
            if (gesture) {
                last = std::max(last, *gesture);
            }
        }
        at = last + gap;
        plan.dictations.push_back(dictation);
        plan.kinds.push_back(kind);
    }

    // Every upload that takes effect (an undo's and a late one's included) uses a transcript: one each, and to spare.
    nlohmann::json transcripts = nlohmann::json::array();
    for (std::size_t number = 1; number <= 2 * settings.dictations + 8; ++number) {
        transcripts.push_back(transcriptNumber(number));
    }
    plan.relay = {{"transcripts", std::move(transcripts)},
                  {"processing_ms", kProcessing.count()},
                  {"deadline_ms", kDeadline.count()},
                  {"faults", std::move(faults)}};
    return plan;
}

} // namespace orvane::desktopsim
