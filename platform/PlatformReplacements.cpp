/*
 * Builds a copy of a Platform whose ports refer to the same objects as the given one, except the
 * log, the HTTP session factory and the AAC file writer when a replacement is given. Platform
 * holds references, which cannot be reseated after construction, so the whole aggregate is built
 * anew, member by member.
 */
#include "platform/PlatformReplacements.h"

namespace orvane::platform {

// The result binds references to the replacement objects and does not copy them, so each non-null
// replacement must outlive the returned Platform.
Platform withReplacedPorts(const Platform& ports, PlatformReplacements replacements) {
    // Designated initializers must follow Platform's member order. A reference member added to
    // Platform but not listed here fails to compile, while a pointer member left out quietly
    // becomes null.
    return Platform{
        .process = ports.process,
        .log = replacements.log ? *replacements.log : ports.log,
        .preferences = ports.preferences,
        .fileSystem = ports.fileSystem,
        .crypto = ports.crypto,
        .notificationCenter = ports.notificationCenter,
        .distributedNotifications = ports.distributedNotifications,
        .workspace = ports.workspace,
        .application = ports.application,
        .pasteboard = ports.pasteboard,
        .keyboard = ports.keyboard,
        .globalHotKeys = ports.globalHotKeys,
        .permissions = ports.permissions,
        .systemState = ports.systemState,
        .alerts = ports.alerts,
        .screens = ports.screens,
        .accessibility = ports.accessibility,
        .network = {.http = replacements.http ? *replacements.http : ports.network.http,
                    .webSockets = ports.network.webSockets,
                    .loopback = ports.network.loopback,
                    .networkPaths = ports.network.networkPaths},
        .audio = {.sampleRateConverter = ports.audio.sampleRateConverter,
                  .aacFileWriter = replacements.aacFileWriter ? *replacements.aacFileWriter : ports.audio.aacFileWriter,
                  .hardware = ports.audio.hardware,
                  .inputUnits = ports.audio.inputUnits,
                  .engines = ports.audio.engines},
        .keychain = ports.keychain,
        .windows = ports.windows,
        .nowPlaying = ports.nowPlaying,
        .loginItems = ports.loginItems,
        .crashPayloads = ports.crashPayloads,
        .ipc = ports.ipc,
        .audioPlayers = ports.audioPlayers,
        .softwareUpdater = ports.softwareUpdater,
        .statusBar = ports.statusBar,
        .hudPanel = ports.hudPanel,
        .savePanels = ports.savePanels,
        .primarySelection = ports.primarySelection};
}

} // namespace orvane::platform
