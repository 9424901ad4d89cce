/*
 * Maps each realtime error code to the Russian message the user sees and builds the error from it,
 * so every RealtimeVivoraError carries the text that matches its code.
 */
#include "orvane/providers/RealtimeVivoraError.h"

#include <string>

namespace orvane {

std::string_view RealtimeVivoraError::localizedDescription(Code code) {
    switch (code) {
    case Code::relayUnavailable:
        return "Backend Vivora v2 Realtime недоступен.";
    case Code::unsupportedSampleRate:
        return "Vivora v2 Realtime не поддерживает частоту микрофона.";
    case Code::startupBufferExceeded:
        return "Vivora v2 Realtime не успел подключиться во время записи.";
    case Code::connectionFailed:
        return "Соединение с Vivora v2 Realtime прервано.";
    case Code::providerRejected:
        return "Vivora v2 Realtime отклонил аудио.";
    case Code::timedOut:
        return "Vivora v2 Realtime не успел вернуть финальный текст.";
    case Code::emptyTranscript:
        return "Vivora v2 Realtime вернул пустой результат.";
    }
    // Reached only for a value outside the enumerators; it reuses the connectionFailed text so
    // that any stray code still gets a message.
    return "Соединение с Vivora v2 Realtime прервано.";
}

RealtimeVivoraError::RealtimeVivoraError(Code code) : CodedError(code, std::string(localizedDescription(code))) {}

} // namespace orvane
