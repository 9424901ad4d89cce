/*
 * Tests PropertyValue, a tagged value that holds a boolean, integer, real, string, data, array or
 * dictionary. Each typed accessor answers only for its own tag, with asNumber taking integer and
 * real but not boolean; equality compares the tag as well as the content; and find looks up keys
 * only in a dictionary.
 */
#include "platform/PropertyValue.h"

#include <gtest/gtest.h>

namespace orvane::platform {
namespace {

TEST(PropertyValue, TypedAccessorsAnswerOnlyForTheirOwnType) {
    struct Case {
        PropertyValue value;
        PropertyValue::Type type;
        bool isBool, isInteger, isReal, isString, isNumber;
    };
    // A boolean is not a number, and the string "7" is not one either: asNumber answers only for
    // the integer and real rows.
    const Case cases[] = {
        {PropertyValue(true), PropertyValue::Type::boolean, true, false, false, false, false},
        {PropertyValue(7), PropertyValue::Type::integer, false, true, false, false, true},
        {PropertyValue(7.0), PropertyValue::Type::real, false, false, true, false, true},
        {PropertyValue("7"), PropertyValue::Type::string, false, false, false, true, false},
        {PropertyValue(PropertyValue::Data{7}), PropertyValue::Type::data, false, false, false, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value.debugDescription());
        EXPECT_EQ(c.value.type(), c.type);
        EXPECT_EQ(c.value.asBool().has_value(), c.isBool);
        EXPECT_EQ(c.value.asInteger().has_value(), c.isInteger);
        EXPECT_EQ(c.value.asReal().has_value(), c.isReal);
        EXPECT_EQ(c.value.asString() != nullptr, c.isString);
        EXPECT_EQ(c.value.asNumber().has_value(), c.isNumber);
    }
}

TEST(PropertyValue, EqualityKeepsIntegerAndRealApart) {
    // 1, 1.0 and true are unequal because the tag takes part in equality; arrays compare element
    // by element.
    EXPECT_NE(PropertyValue(1), PropertyValue(1.0));
    EXPECT_NE(PropertyValue(1), PropertyValue(true));
    EXPECT_EQ(PropertyValue(PropertyValue::Array{PropertyValue(1), PropertyValue("a")}),
              PropertyValue(PropertyValue::Array{PropertyValue(1), PropertyValue("a")}));
}

TEST(PropertyValue, DictionaryLookupFindsMembersOnlyInDictionaries) {
    PropertyValue info(PropertyValue::Dictionary{{"CFBundleIdentifier", PropertyValue("com.varnel.dictation")}});
    ASSERT_TRUE(info.find("CFBundleIdentifier"));
    EXPECT_EQ(*info.find("CFBundleIdentifier")->asString(), "com.varnel.dictation");
    EXPECT_EQ(info.find("Missing"), nullptr);
    // find on a value that is not a dictionary gives nullptr rather than failing.
    EXPECT_EQ(PropertyValue("x").find("CFBundleIdentifier"), nullptr);
}

} // namespace
} // namespace orvane::platform
