#pragma once

#include "concurrency/Error.h"

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace orvane::desktopsim {

// The stand-in could not be started, or did not come up.
class StandinError : public Error {
public:
    using Error::Error;
};

// Where the running stand-in listens and what to trust, as it wrote them.
struct StandinAddresses {
    std::string relayPrimary; // "https://127.0.0.1:<port>"
    std::string relayRoute;   // the relay's second address
    std::string accounts;     // the hosted backend's account API
    std::string certificatePem;
    // Where it records each upload as it arrives (JSON lines).
    std::filesystem::path uploadRecords;
};

// `tools/relay-standin` as a child process with its files in `folder`: started by the constructor, which waits until
// it has written its addresses (or throws StandinError), stopped by the destructor. Its standard input is a pipe whose
// other end only this process holds: should this process end without the destructor (a crash, a kill), the pipe
// closes and the stand-in stops by itself, removing `removeWhenOrphaned` with it.
class StandinProcess {
public:
    struct Launch {
        std::filesystem::path executable;
        std::filesystem::path scenarioFile;
        std::filesystem::path folder;
        std::vector<std::string> extraArguments;
        // The wait ends when the stand-in has written its addresses or has exited; this only guards against one that
        // hangs, and is long enough for a start on a machine loaded many times over.
        std::chrono::milliseconds startGuard{300'000};
        // The folder the stand-in removes when it outlives this process (the run's own temporary folder); none keeps
        // everything.
        std::optional<std::filesystem::path> removeWhenOrphaned;
    };

    explicit StandinProcess(const Launch& launch);
    ~StandinProcess();
    StandinProcess(const StandinProcess&) = delete;
    StandinProcess& operator=(const StandinProcess&) = delete;

    const StandinAddresses& addresses() const { return addresses_; }
    // Whether the stand-in is still running (it has not exited, nor been stopped).
    bool serving();
    // The upload records the stand-in has written so far (JSON lines).
    std::filesystem::path uploadRecordFile() const;
    std::filesystem::path logFile() const;

private:
    void stop();

    std::filesystem::path folder_;
    pid_t pid_ = -1;
    // Our end of the stand-in's standard input: open for as long as this process wants it to serve.
    int parentPipe_ = -1;
    StandinAddresses addresses_;
};

} // namespace orvane::desktopsim
