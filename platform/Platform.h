#pragma once

#include "platform/AacFileWriter.h"
#include "platform/Accessibility.h"
#include "platform/Alerts.h"
#include "platform/Application.h"
#include "platform/Crypto.h"
#include "platform/DistributedNotificationCenter.h"
#include "platform/FileSystem.h"
#include "platform/HttpSession.h"
#include "platform/KeyboardEvents.h"
#include "platform/Log.h"
#include "platform/LoopbackListener.h"
#include "platform/NetworkPathMonitor.h"
#include "platform/NotificationCenter.h"
#include "platform/Pasteboard.h"
#include "platform/Permissions.h"
#include "platform/Preferences.h"
#include "platform/Process.h"
#include "platform/SampleRateConverter.h"
#include "platform/Screens.h"
#include "platform/SystemState.h"
#include "platform/WebSocket.h"
#include "platform/Workspace.h"

namespace orvane::platform {

// Every port, by reference. Services take the whole struct (or the ports they need) in their constructor; the shell
// builds it from the Linux implementations, tests from a simulated desktop (SimDesktop::platform()). Members are only
// ever added.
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
    Permissions& permissions;
    SystemState& systemState;
    Alerts& alerts;
    Screens& screens;
    Accessibility& accessibility;
    HttpSessionFactory& http;
    WebSocketClient& webSockets;
    LoopbackListenerFactory& loopback;
    NetworkPathMonitorFactory& networkPaths;
    SampleRateConverter& sampleRateConverter;
    AacFileWriter& aacFileWriter;
};

} // namespace orvane::platform
