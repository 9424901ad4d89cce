#pragma once

#include "platform/ipc/CodeIdentity.h"
#include "platform/ipc/SupervisorIpc.h"
#include "platform/ipc/TaskControl.h"

namespace orvane::platform {

// The supervision capability: the connection between the application and its supervisor, tasks, and code identity.
struct IpcPorts {
    SupervisorIpc& supervisorIpc;
    TaskControl& taskControl;
    CodeIdentity& codeIdentity;
};

} // namespace orvane::platform
