#pragma once

// A private PulseAudio sound server for one test: its own folders, socket and modules, nothing shared with a desktop
// session the machine may have. Tests skip with the reason `start` gives where no daemon can run.

#include <expected>
#include <filesystem>
#include <memory>
#include <string>
#include <sys/types.h>
#include <vector>

namespace orvane::testsupport {

class PulseAudioDaemon {
public:
    // Starts `pulseaudio` with the native protocol on a socket of its own after these start-up script lines (each a
    // command such as "load-module module-null-sink sink_name=speaker"), and waits until it accepts clients. The
    // reason, when it cannot.
    [[nodiscard]] static std::expected<std::unique_ptr<PulseAudioDaemon>, std::string>
    start(const std::vector<std::string>& script);
    ~PulseAudioDaemon();
    PulseAudioDaemon(const PulseAudioDaemon&) = delete;
    PulseAudioDaemon& operator=(const PulseAudioDaemon&) = delete;

    // The server address for clients: "unix:" and the socket's path.
    std::string server() const { return "unix:" + socket_.string(); }
    // Runs `pactl` with these arguments against this daemon; its standard output, or none when it failed.
    [[nodiscard]] std::expected<std::string, std::string> pactl(const std::vector<std::string>& arguments) const;
    // The environment in which a client program (pactl, parec) reaches this daemon and nothing else.
    std::vector<std::string> environment() const;
    // The daemon's own folder, for the files of the programs a test runs against it.
    const std::filesystem::path& directory() const { return directory_; }

private:
    PulseAudioDaemon() = default;

    std::filesystem::path directory_;
    std::filesystem::path socket_;
    pid_t pid_ = -1;
};

} // namespace orvane::testsupport
