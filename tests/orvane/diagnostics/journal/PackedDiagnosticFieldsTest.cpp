#include "orvane/diagnostics/journal/PackedDiagnosticFields.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orvane {
namespace {

std::map<std::string, std::string> asMap(const DiagnosticFields& fields) {
    return {fields.begin(), fields.end()};
}

// Every map comes back as it went in, whatever its values hold, with the keys shared between maps.
TEST(DiagnosticFieldPacker, GivesEveryMapBackAsItWasPacked) {
    const std::vector<DiagnosticFields> maps = {
        {},
        {{"support_hotkey_source", "carbon"}},
        {{"support_hotkey_source", "local"}, {"support_key_code", "61"}, {"target_app_bundle_id", ""}},
        {{"a", std::string("nul\0inside", 10)}, {"b", std::string(200, 'x')}, {"c", std::string(20'000, 'y')}},
        {{"", "an empty key"}, {"target_app_bundle_id", "org.example.Ünïcode"}, {"\x01\xff", "\x80\x7f"}},
        {{"support_key_code", "12"}, {"support_hotkey_source", "global"}},
    };
    DiagnosticFieldPacker packer;
    std::vector<std::string> packed;
    for (const auto& fields : maps) {
        packed.push_back(packer.pack(fields));
    }
    for (std::size_t index = 0; index < maps.size(); ++index) {
        EXPECT_EQ(packer.unpack(packed[index]), asMap(maps[index])) << "map " << index;
    }
    EXPECT_EQ(packer.keyCount(), 8u) << "each key is kept once";
}

// A map of short values packs into far fewer bytes than its texts: a key is a number, a value its length and bytes.
TEST(DiagnosticFieldPacker, PacksAKeyAsANumberOfOneByte) {
    DiagnosticFieldPacker packer;
    const DiagnosticFields fields = {{"support_hotkey_configured_shortcut", "fn"}, {"support_hotkey_source", "local"}};
    EXPECT_EQ(packer.pack(fields).size(), 2u + 2u + 2u + 5u);
}

} // namespace
} // namespace orvane
