#pragma once

#include "platform/Accessibility.h"
#include "platform/Alerts.h"
#include "platform/Application.h"
#include "platform/ApplicationWindows.h"
#include "platform/CrashPayloads.h"
#include "platform/Crypto.h"
#include "platform/DistributedNotificationCenter.h"
#include "platform/FileSystem.h"
#include "platform/GlobalHotKeys.h"
#include "platform/HudPanel.h"
#include "platform/KeyboardEvents.h"
#include "platform/KeychainItems.h"
#include "platform/Log.h"
#include "platform/LoginItems.h"
#include "platform/NotificationCenter.h"
#include "platform/NowPlayingControl.h"
#include "platform/Pasteboard.h"
#include "platform/Permissions.h"
#include "platform/Preferences.h"
#include "platform/PrimarySelection.h"
#include "platform/Process.h"
#include "platform/SavePanels.h"
#include "platform/Screens.h"
#include "platform/SoftwareUpdater.h"
#include "platform/StatusBar.h"
#include "platform/SystemState.h"
#include "platform/Workspace.h"
#include "platform/audio/AacFileWriter.h"
#include "platform/audio/AudioEngine.h"
#include "platform/audio/AudioHardware.h"
#include "platform/audio/AudioInputUnit.h"
#include "platform/audio/AudioPlayer.h"
#include "platform/audio/SampleRateConverter.h"
#include "platform/ipc/IpcPorts.h"
#include "platform/network/HttpSession.h"
#include "platform/network/LoopbackListener.h"
#include "platform/network/NetworkPathMonitor.h"
#include "platform/network/WebSocket.h"

namespace orvane::platform {

// The network capability: HTTP sessions, WebSocket client, loopback listener and path monitor.
struct NetworkPorts {
    HttpSessionFactory& http;
    WebSocketClient& webSockets;
    LoopbackListenerFactory& loopback;
    NetworkPathMonitorFactory& networkPaths;
};

// The audio capability: sample-rate conversion, the AAC-in-M4A writer, the sound system's devices, the raw input
// unit that records one of them and the engine that records the default input through a tap.
struct AudioPorts {
    SampleRateConverter& sampleRateConverter;
    AacFileWriter& aacFileWriter;
    AudioHardware& hardware;
    AudioInputUnitFactory& inputUnits;
    AudioEngineFactory& engines;
};

// Every port, by reference, grouped by capability. Only the composition root reads it: it hands each service the
// single ports that service uses. The shell builds it from the Linux implementations, tests from a simulated desktop
// (SimDesktop::platform()). Members are only ever added.
struct Platform {
    Process& process;
    Log& log;
    Preferences& preferences;
    FileSystem& fileSystem;
    Crypto& crypto;
    NotificationCenter& notificationCenter;
    DistributedNotificationCenter& distributedNotifications;
    Workspace& workspace;
    Application& application;
    Pasteboard& pasteboard;
    KeyboardEvents& keyboard;
    GlobalHotKeys& globalHotKeys;
    Permissions& permissions;
    SystemState& systemState;
    Alerts& alerts;
    Screens& screens;
    Accessibility& accessibility;
    NetworkPorts network;
    AudioPorts audio;
    KeychainItems& keychain;
    ApplicationWindows& windows;
    NowPlayingControl& nowPlaying;
    LoginItems& loginItems;
    CrashPayloads& crashPayloads;
    // The connection to the memory supervisor helper, this process's task and code identity.
    IpcPorts ipc;
    // Players of recorded audio (a history entry's).
    AudioPlayerFactory& audioPlayers;
    // The software updater; none where the platform has no update framework.
    SoftwareUpdater* softwareUpdater = nullptr;
    // The menu bar's status items (the desktop's tray on Linux).
    StatusBar& statusBar;
    // The heads-up display's floating panel.
    HudPanel& hudPanel;
    // The desktop's save panel; none where no desktop shows one (headless).
    SavePanels* savePanels = nullptr;
    // The selection the desktop keeps apart from the clipboard (X11's PRIMARY); none where there is no such thing and
    // a selection is found only by copying it.
    PrimarySelection* primarySelection = nullptr;
};

} // namespace orvane::platform
