/*
 * Declares the error thrown when a custom speech-to-text profile or its parts are refused. Each
 * instance is made through a static factory, because the constructor is private. Each factory
 * fixes the Case and, where it has one, the offending name or sentence as the payload. The
 * description is derived from both in the constructor. Equality looks only at the case and the
 * payload, which together determine the description.
 */
#pragma once

#include "concurrency/Error.h"

#include <string>

namespace orvane {

// Why a custom speech-to-text profile was refused. The description is the Russian sentence the settings editor
// shows as it is; the payload is the offending name or, for `invalidProfile`, the whole sentence.
class CustomASRConfigurationError : public Error {
public:
    // Name-bearing cases are invalidFieldName, reservedField and fieldValueTooLong. invalidProfile
    // carries a whole sentence. All the others carry an empty payload.
    enum class Case {
        invalidFieldName,
        reservedField,
        fieldValueTooLong,
        invalidProfile,
        missingEndpoint,
        invalidEndpoint,
        insecureEndpoint,
        missingModel,
        modelTooLong,
        promptTooLong,
        invalidJSON,
        jsonMustBeObject,
        tooManyFields,
        fieldsTooLarge,
    };

    static CustomASRConfigurationError invalidFieldName(std::string name) { return {Case::invalidFieldName, name}; }
    static CustomASRConfigurationError reservedField(std::string name) { return {Case::reservedField, name}; }
    static CustomASRConfigurationError fieldValueTooLong(std::string name) { return {Case::fieldValueTooLong, name}; }
    static CustomASRConfigurationError invalidProfile(std::string message) { return {Case::invalidProfile, message}; }
    static CustomASRConfigurationError missingEndpoint() { return {Case::missingEndpoint, {}}; }
    static CustomASRConfigurationError invalidEndpoint() { return {Case::invalidEndpoint, {}}; }
    static CustomASRConfigurationError insecureEndpoint() { return {Case::insecureEndpoint, {}}; }
    static CustomASRConfigurationError missingModel() { return {Case::missingModel, {}}; }
    static CustomASRConfigurationError modelTooLong() { return {Case::modelTooLong, {}}; }
    static CustomASRConfigurationError promptTooLong() { return {Case::promptTooLong, {}}; }
    static CustomASRConfigurationError invalidJSON() { return {Case::invalidJSON, {}}; }
    static CustomASRConfigurationError jsonMustBeObject() { return {Case::jsonMustBeObject, {}}; }
    static CustomASRConfigurationError tooManyFields() { return {Case::tooManyFields, {}}; }
    static CustomASRConfigurationError fieldsTooLarge() { return {Case::fieldsTooLarge, {}}; }

    Case errorCase() const noexcept { return case_; }
    const std::string& payload() const noexcept { return payload_; }
    // The text the user sees; also what `what()` returns.
    const std::string& errorDescription() const noexcept { return message(); }

    // The message is left out of the comparison because it is built from the case and the payload
    // alone.
    friend bool operator==(const CustomASRConfigurationError& a, const CustomASRConfigurationError& b) {
        return a.case_ == b.case_ && a.payload_ == b.payload_;
    }

private:
    // Private, so each error comes from a factory with a matching case and payload.
    CustomASRConfigurationError(Case c, std::string payload);

    Case case_;
    std::string payload_;
};

} // namespace orvane
