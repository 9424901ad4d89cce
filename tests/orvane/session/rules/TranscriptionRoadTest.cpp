/*
 * Checks TranscriptionRoad::choose, which picks the road kind and the model for a session. It also
 * checks fallsBack, which decides whether a failure moves the session to another road.
 */
#include "orvane/session/rules/TranscriptionRoad.h"

#include "concurrency/Error.h"

#include <gtest/gtest.h>

#include <stdexcept>

using namespace orvane;
using RoadKind = TranscriptionRoad::Kind;

namespace {

// One row: the session's model, whether the realtime bridge is ready, and the road expected back.
struct RoadChoiceCase {
    TranscriptionModel model;
    bool bridgeReady;
    TranscriptionRoad expected;
};

// Only vivoraV2Realtime reacts to the bridge flag. custom with a ready bridge still takes the
// ordinary batch road with its own model.
const RoadChoiceCase kRoadChoiceCases[] = {
    {TranscriptionModel::tavrin, false, {RoadKind::ordinaryBatch, TranscriptionModel::tavrin}},
    {TranscriptionModel::ultra, false, {RoadKind::ordinaryBatch, TranscriptionModel::ultra}},
    {TranscriptionModel::custom, true, {RoadKind::ordinaryBatch, TranscriptionModel::custom}},
    {TranscriptionModel::vivoraV2, false, {RoadKind::vivoraBatch, TranscriptionModel::vivoraV2}},
    {TranscriptionModel::vivoraV2Realtime, true, {RoadKind::realtime, TranscriptionModel::vivoraV2Realtime}},
    // Without its bridge a realtime dictation is transcribed in batch with the default model.
    {TranscriptionModel::vivoraV2Realtime, false, {RoadKind::ordinaryBatch, TranscriptionModel::tavrin}},
};

} // namespace

TEST(TranscriptionRoad, TheSessionsModelAndItsBridgeChooseTheRoad) {
    for (const auto& c : kRoadChoiceCases) {
        EXPECT_EQ(TranscriptionRoad::choose(c.model, c.bridgeReady), c.expected)
            << rawValue(c.model) << " bridge " << c.bridgeReady;
    }
}

TEST(TranscriptionRoad, FallsBackOnAnyFailureButCancellation) {
    const auto providerFailure = std::make_exception_ptr(std::runtime_error("500"));
    const auto cancellation = std::make_exception_ptr(concurrency::CancellationError());
    // Falls back only for an error that is not a cancellation and only while the second argument
    // is false. A null exception pointer does not fall back.
    EXPECT_TRUE(TranscriptionRoad::fallsBack(providerFailure, false));
    EXPECT_FALSE(TranscriptionRoad::fallsBack(providerFailure, true));
    EXPECT_FALSE(TranscriptionRoad::fallsBack(cancellation, false));
    EXPECT_FALSE(TranscriptionRoad::fallsBack(nullptr, false));
}
