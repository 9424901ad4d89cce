/*
 * Builds all phase handlers over one context in a single constructor. The dependency bundle is
 * split, and each handler takes its own part by move. Each handler also gets references to the
 * handlers it hands work to. The technical report is built last, from pieces the context and the
 * hotkey handler already expose.
 */
#include "orvane/session/handlers/SessionHandlers.h"

#include "concurrency/Runtime.h"

namespace orvane {

SessionHandlers::SessionHandlers(SessionDependencies dependencies, DictationSessionPublishedState& published,
                                 SessionStateMachine& machine)
    : context(std::move(dependencies.session), published, machine),
      hotkeys(context, std::move(dependencies.hotkeys), {.press = press, .gates = gates, .capture = capture}),
      press(context, {.hotkeys = hotkeys,
                      .gates = gates,
                      .capture = capture,
                      .finalization = finalization,
                      .delivery = delivery,
                      .undo = undo,
                      .results = results}),
      gates(context, std::move(dependencies.gates),
            {.hotkeys = hotkeys, .capture = capture, .delivery = delivery, .results = results}),
      capture(context, std::move(dependencies.capture),
              {.hotkeys = hotkeys,
               .press = press,
               .gates = gates,
               .finalization = finalization,
               .delivery = delivery,
               .undo = undo,
               .results = results}),
      finalization(context, std::move(dependencies.finalization),
                   {.capture = capture, .delivery = delivery, .undo = undo, .results = results}),
      delivery(context, std::move(dependencies.delivery), {.undo = undo, .results = results}),
      undo(context, std::move(dependencies.undo), {.results = results}),
      results(context, std::move(dependencies.results),
              {.capture = capture, .finalization = finalization, .undo = undo}),
      technicalReport({.main = context.runtime().main(),
                       .supportJournal = hotkeys.supportJournal(),
                       .transcriptionManager = context.transcriptionManager(),
                       .hotkeyTimeline = hotkeys.hotkeyTimeline(),
                       .gathering = std::move(dependencies.technicalReportGathering)}) {}

} // namespace orvane
