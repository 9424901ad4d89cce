/*
 * Members are built in declaration order, so platform_ is copied before the foundation services
 * are made from its process, log, preferences, file system and crypto ports.
 */
#include "orvane/shell/AppGraph.h"

namespace orvane {

AppGraph::AppGraph(concurrency::Runtime& runtime, platform::Platform platform)
    : runtime_(runtime), platform_(platform), scope_(runtime),
      foundation_(FoundationServices::make({.process = platform_.process,
                                            .log = platform_.log,
                                            .preferences = platform_.preferences,
                                            .fileSystem = platform_.fileSystem,
                                            .crypto = platform_.crypto})) {}

AppGraph::~AppGraph() = default;

// Only the scope is stopped here; the services themselves are torn down afterwards by the
// destructor.
concurrency::Task<void> AppGraph::stop() {
    co_await scope_.stop();
}

} // namespace orvane
