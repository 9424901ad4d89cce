#pragma once

#include <exception>
#include <string>
#include <utility>

namespace orvane {

// Base of every typed error the system throws. Subsystems derive their own, carrying an error enumeration.
class Error : public std::exception {
public:
    explicit Error(std::string message) : message_(std::move(message)) {}
    const char* what() const noexcept override { return message_.c_str(); }
    const std::string& message() const noexcept { return message_; }

private:
    std::string message_;
};

// An error that names what went wrong with a value of its own code enumeration, so callers branch on code() rather
// than on the message. Each error derives from it with its code type and keeps its own constructors or factories.
template <class Code>
class CodedError : public Error {
public:
    CodedError(Code code, std::string message) : Error(std::move(message)), code_(code) {}
    Code code() const noexcept { return code_; }

private:
    Code code_;
};

namespace concurrency {

// Thrown by cancellation checks and cancellable sleeps once the current task is cancelled.
class CancellationError : public Error {
public:
    CancellationError() : Error("task cancelled") {}
};

// Thrown by withDeadline when the deadline passes before the task finishes.
class DeadlineExceededError : public Error {
public:
    DeadlineExceededError() : Error("deadline exceeded") {}
};

// A continuation was dropped without ever being resumed; the awaiting task receives this instead of hanging.
class ContinuationLeakedError : public Error {
public:
    ContinuationLeakedError() : Error("continuation dropped without being resumed") {}
};

} // namespace concurrency
} // namespace orvane
