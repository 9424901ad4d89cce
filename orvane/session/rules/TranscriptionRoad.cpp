/*
 * Maps a session's model to the road its recording takes to text, and decides whether a failed
 * attempt falls back to the ordinary batch road.
 */
#include "orvane/session/rules/TranscriptionRoad.h"

#include "concurrency/Error.h"

namespace orvane {

TranscriptionRoad TranscriptionRoad::choose(TranscriptionModel sessionModel, bool realtimeBridgeReady) {
    switch (sessionModel) {
    case TranscriptionModel::vivoraV2:
        return {Kind::vivoraBatch, TranscriptionModel::vivoraV2};
    case TranscriptionModel::vivoraV2Realtime:
        // Without a ready bridge, the realtime model is dropped for the default one rather than
        // kept.
        return realtimeBridgeReady ? TranscriptionRoad{Kind::realtime, TranscriptionModel::vivoraV2Realtime}
                                   : fallback();
    case TranscriptionModel::tavrin:
    case TranscriptionModel::ultra:
    case TranscriptionModel::custom:
        break;
    }
    return {Kind::ordinaryBatch, sessionModel};
}

bool TranscriptionRoad::fallsBack(const std::exception_ptr& failure, bool taskCancelled) {
    if (taskCancelled || !failure) {
        return false;
    }
    try {
        // Rethrowing is the way to test the stored error's type; a cancellation error ends the run
        // like a cancelled task.
        std::rethrow_exception(failure);
    } catch (const concurrency::CancellationError&) {
        return false;
    } catch (...) {
        return true;
    }
}

} // namespace orvane
