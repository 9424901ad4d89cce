#pragma once

// Where the build put the programs the tests start, and where the source tree is. The build generates their
// definitions into one small file of its own (BuildLocations.cpp in the build's tests folder), so that no test source
// carries an absolute path: the same commit then compiles to the same objects in every checkout, and the compiler
// cache shares them.
namespace orvane::testsupport {

extern const char* const kSourceDirectory;                 // the root of the source tree
extern const char* const kOrvaneExecutable;                // the application
extern const char* const kBrannochExecutable;              // the memory-supervisor helper
extern const char* const kSupervisedStandInExecutable;     // brannoch/standin: the application as the helper sees it
extern const char* const kSleeperExecutable;               // tests/support/programs: a process that waits for a signal
extern const char* const kWorkerHeapProbeExecutable;       // tests/support/programs: worker threads' freed memory
extern const char* const kHostileClipboardOwnerExecutable; // tests/support/programs: a trickling or flooding owner
extern const char* const kHeldSelectionOwnerExecutable;    // tests/support/programs: an owner answering when let go
extern const char* const kThreadLocalsAtExitExecutable;    // tests/support/programs: threads holding thread-locals
extern const char* const kThreadLocalModule;               // tests/support/programs: the module whose they are
extern const char* const kRelayStandinExecutable;          // tools/relay-standin: the relay's dictation API on loopback
extern const char* const kDesktopSimExecutable; // tools/orvane-desktop-sim: the application on a simulated desktop

} // namespace orvane::testsupport
