/*
 * Gives `AXValue` its typed accessors and a short debug text, and builds `Accessibility`'s
 * convenience reads on the virtual `copyAttributeValue`. The accessors defer to the variant
 * helpers, and the reads turn an error result into an empty one.
 */
#include "platform/Accessibility.h"

#include "platform/VariantAccess.h"

#include <sstream>

namespace orvane::platform {

std::optional<bool> AXValue::asBool() const {
    return optionalGet<bool>(value_);
}

std::optional<std::int64_t> AXValue::asInteger() const {
    return optionalGet<std::int64_t>(value_);
}

std::optional<double> AXValue::asNumber() const {
    return optionalNumber(value_);
}

std::optional<Point> AXValue::asPoint() const {
    return optionalGet<Point>(value_);
}

std::optional<Size> AXValue::asSize() const {
    return optionalGet<Size>(value_);
}

std::optional<Rect> AXValue::asRect() const {
    return optionalGet<Rect>(value_);
}

std::optional<AXTextRange> AXValue::asRange() const {
    return optionalGet<AXTextRange>(value_);
}

std::string AXValue::debugDescription() const {
    std::ostringstream out;
    // `type()` is the variant index, so each case may dereference its accessor without a check;
    // this holds only while the `Type` enum and the variant alternatives stay in the same order.
    switch (type()) {
    case Type::string:
        // The text is quoted but not escaped.
        out << '"' << *asString() << '"';
        break;
    case Type::boolean:
        out << (*asBool() ? "true" : "false");
        break;
    case Type::integer:
        out << *asInteger();
        break;
    case Type::real:
        out << *asNumber();
        break;
    case Type::point:
        out << "point(" << asPoint()->x << ", " << asPoint()->y << ")";
        break;
    case Type::size:
        out << "size(" << asSize()->width << ", " << asSize()->height << ")";
        break;
    case Type::rect: {
        auto r = *asRect();
        out << "rect(" << r.origin.x << ", " << r.origin.y << ", " << r.size.width << ", " << r.size.height << ")";
        break;
    }
    case Type::range:
        out << "range(" << asRange()->location << ", " << asRange()->length << ")";
        break;
    case Type::element:
        // This prints the element's node identity, which is 0 for a null handle, not its pid.
        out << "element#" << asElement()->node();
        break;
    case Type::url:
        out << "url(" << asURL()->absoluteString << ")";
        break;
    case Type::array:
        // Only the element count is printed; the items themselves are not described.
        out << "array[" << asArray()->size() << "]";
        break;
    }
    return out.str();
}

std::optional<std::string> Accessibility::stringAttribute(const AXElement& element, std::string_view attribute) {
    auto value = copyAttributeValue(element, attribute);
    // The string is copied out, so it does not depend on `value` staying alive.
    return value ? optionalCopy(value->asString()) : std::nullopt;
}

AXElement Accessibility::elementAttribute(const AXElement& element, std::string_view attribute) {
    auto value = copyAttributeValue(element, attribute);
    if (!value || !value->asElement())
        return {};
    return *value->asElement();
}

std::optional<bool> Accessibility::boolAttribute(const AXElement& element, std::string_view attribute) {
    auto value = copyAttributeValue(element, attribute);
    if (!value)
        return std::nullopt;
    // `asBool` is strict, so an integer 1 stored under the attribute gives none, not true.
    return value->asBool();
}

} // namespace orvane::platform
