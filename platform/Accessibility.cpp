#include "platform/Accessibility.h"

#include <sstream>

namespace orvane::platform {

std::optional<bool> AXValue::asBool() const {
    if (auto* v = std::get_if<bool>(&value_))
        return *v;
    return std::nullopt;
}

std::optional<std::int64_t> AXValue::asInteger() const {
    if (auto* v = std::get_if<std::int64_t>(&value_))
        return *v;
    return std::nullopt;
}

std::optional<double> AXValue::asNumber() const {
    if (auto* v = std::get_if<std::int64_t>(&value_))
        return static_cast<double>(*v);
    if (auto* v = std::get_if<double>(&value_))
        return *v;
    return std::nullopt;
}

std::optional<Point> AXValue::asPoint() const {
    if (auto* v = std::get_if<Point>(&value_))
        return *v;
    return std::nullopt;
}

std::optional<Size> AXValue::asSize() const {
    if (auto* v = std::get_if<Size>(&value_))
        return *v;
    return std::nullopt;
}

std::optional<Rect> AXValue::asRect() const {
    if (auto* v = std::get_if<Rect>(&value_))
        return *v;
    return std::nullopt;
}

std::optional<AXTextRange> AXValue::asRange() const {
    if (auto* v = std::get_if<AXTextRange>(&value_))
        return *v;
    return std::nullopt;
}

std::string AXValue::debugDescription() const {
    std::ostringstream out;
    switch (type()) {
    case Type::string:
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
        out << "element#" << asElement()->node();
        break;
    case Type::url:
        out << "url(" << asURL()->absoluteString << ")";
        break;
    case Type::array:
        out << "array[" << asArray()->size() << "]";
        break;
    }
    return out.str();
}

std::optional<std::string> Accessibility::stringAttribute(const AXElement& element, std::string_view attribute) {
    auto value = copyAttributeValue(element, attribute);
    if (!value || !value->asString())
        return std::nullopt;
    return *value->asString();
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
    return value->asBool();
}

} // namespace orvane::platform
