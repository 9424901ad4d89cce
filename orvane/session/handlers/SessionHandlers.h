#pragma once

#include "orvane/session/components/TechnicalReportPreparation.h"
#include "orvane/session/handlers/CaptureHandler.h"
#include "orvane/session/handlers/DeliveryHandler.h"
#include "orvane/session/handlers/FinalizationHandler.h"
#include "orvane/session/handlers/HotkeyControl.h"
#include "orvane/session/handlers/PressHandler.h"
#include "orvane/session/handlers/ResultsHandler.h"
#include "orvane/session/handlers/SessionContext.h"
#include "orvane/session/handlers/StartGates.h"
#include "orvane/session/handlers/UndoHandler.h"

#include <memory>

namespace orvane {

// What the session works with, one part per handler. The composition root builds the long-lived services the
// session drives (hotkey monitor, media pause, injection, trace recorder, activation tracker, selection probe, hotkey
// timeline) and hands them over; the session is their only driver for the whole run.
struct SessionDependencies {
    SessionContext::Dependencies session;
    HotkeyControl::Dependencies hotkeys;
    StartGates::Dependencies gates;
    CaptureHandler::Dependencies capture;
    FinalizationHandler::Dependencies finalization;
    DeliveryHandler::Dependencies delivery;
    UndoHandler::Dependencies undo;
    ResultsHandler::Dependencies results;
    // The trace recorder's side of a technical report (client, launch records, runtime evidence, the build); none: no
    // report can be prepared.
    std::shared_ptr<TechnicalReportGathering> technicalReportGathering;
};

// The session's phase handlers over one context, each given the others it hands work to. The session routes every
// event to them; its tests reach a handler here to drive it through its own interface.
struct SessionHandlers {
    SessionHandlers(SessionDependencies dependencies, DictationSessionPublishedState& published,
                    SessionStateMachine& machine);

    SessionContext context;
    HotkeyControl hotkeys;
    PressHandler press;
    StartGates gates;
    CaptureHandler capture;
    FinalizationHandler finalization;
    DeliveryHandler delivery;
    UndoHandler undo;
    ResultsHandler results;
    TechnicalReportPreparation technicalReport;
};

} // namespace orvane
