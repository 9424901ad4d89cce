/*
 * Builds the user-facing description for each CustomASRConfigurationError case.
 * describeProfileError turns a case and its payload into one Russian sentence, and the constructor
 * passes that sentence to Error as the message. The payload is spliced into the sentence for the
 * name-carrying cases and returned whole for invalidProfile. The fixed cases ignore it.
 */
#include "orvane/providers/CustomASRConfigurationError.h"

namespace orvane {
namespace {

std::string describeProfileError(CustomASRConfigurationError::Case c, const std::string& payload) {
    using Case = CustomASRConfigurationError::Case;
    switch (c) {
    case Case::invalidFieldName:
        return "Недопустимое имя поля: " + payload + ".";
    case Case::reservedField:
        return "Поле " + payload + " управляется приложением и не может быть переопределено.";
    case Case::fieldValueTooLong:
        return "Значение поля " + payload + " слишком длинное.";
    case Case::invalidProfile:
        return payload;
    case Case::missingEndpoint:
        return "Укажите endpoint Custom ASR.";
    case Case::invalidEndpoint:
        return "Endpoint должен быть корректным URL без логина, пароля или fragment.";
    case Case::insecureEndpoint:
        return "Custom ASR принимает только HTTPS endpoint.";
    case Case::missingModel:
        return "Укажите имя модели.";
    case Case::modelTooLong:
        return "Имя модели слишком длинное.";
    case Case::promptTooLong:
        return "Prompt не должен превышать 4096 символов.";
    case Case::invalidJSON:
        return "Конфигурация Custom ASR содержит некорректный JSON.";
    case Case::jsonMustBeObject:
        return "Параметры должны быть JSON-объектом.";
    case Case::tooManyFields:
        return "Допускается не более 32 полей в одном разделе.";
    case Case::fieldsTooLarge:
        return "Параметры превышают 16 КБ.";
    }
    // Reached only for a Case value outside the listed enumerators, such as one made by a cast.
    // The payload is then the description.
    return payload;
}

} // namespace

// The base class is initialized before the members, so describeProfileError reads payload before
// payload_ takes it by move.
CustomASRConfigurationError::CustomASRConfigurationError(Case c, std::string payload)
    : Error(describeProfileError(c, payload)), case_(c), payload_(std::move(payload)) {}

} // namespace orvane
