#include "shared/MemorySupervisorRecoveryReceipt.h"

#include "shared/MemorySupervisorIdentifiers.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <limits>
#include <map>
#include <variant>

namespace orvane {

namespace {

template <std::size_t N>
bool receiptListContains(const std::array<std::string_view, N>& list, std::string_view value) {
    return std::ranges::find(list, value) != list.end();
}

// One member value of the receipt object: a text or an integer (kept with its sign, so range checks come later).
using ReceiptScalar = std::variant<std::string, std::int64_t, std::uint64_t>;

// Reads exactly one flat JSON object whose values are strings or integers. Anything else stops the parse: a nested
// value, a repeated key, a number with a fraction or exponent (or one too large for 64 bits), true, false or null.
// Refusing repeated keys keeps a file from saying two things at once, of which a reader would silently pick one.
class ReceiptSaxReader final : public nlohmann::json_sax<nlohmann::json> {
public:
    std::map<std::string, ReceiptScalar, std::less<>> members;

    bool null() override { return false; }
    bool boolean(bool) override { return false; }
    bool number_integer(number_integer_t value) override { return store(value); }
    bool number_unsigned(number_unsigned_t value) override { return store(value); }
    bool number_float(number_float_t, const string_t&) override { return false; }
    bool string(string_t& value) override { return store(std::move(value)); }
    bool binary(binary_t&) override { return false; }
    bool start_object(std::size_t) override {
        if (depth_ != 0 || sawObject_)
            return false;
        depth_ = 1;
        sawObject_ = true;
        return true;
    }
    bool key(string_t& value) override {
        if (members.contains(value))
            return false;
        pendingKey_ = std::move(value);
        return true;
    }
    bool end_object() override {
        depth_ = 0;
        return true;
    }
    bool start_array(std::size_t) override { return false; }
    bool end_array() override { return false; }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

private:
    bool store(ReceiptScalar value) {
        if (depth_ != 1 || !pendingKey_)
            return false;
        members.emplace(std::move(*pendingKey_), std::move(value));
        pendingKey_.reset();
        return true;
    }

    int depth_ = 0;
    bool sawObject_ = false;
    std::optional<std::string> pendingKey_;
};

std::optional<std::string> receiptText(const ReceiptScalar& value) {
    if (const auto* text = std::get_if<std::string>(&value))
        return *text;
    return std::nullopt;
}

std::optional<std::int64_t> receiptSigned(const ReceiptScalar& value) {
    if (const auto* number = std::get_if<std::int64_t>(&value))
        return *number;
    if (const auto* number = std::get_if<std::uint64_t>(&value);
        number && *number <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
        return static_cast<std::int64_t>(*number);
    return std::nullopt;
}

std::optional<std::uint64_t> receiptUnsigned(const ReceiptScalar& value) {
    if (const auto* number = std::get_if<std::uint64_t>(&value))
        return *number;
    if (const auto* number = std::get_if<std::int64_t>(&value); number && *number >= 0)
        return static_cast<std::uint64_t>(*number);
    return std::nullopt;
}

} // namespace

MemorySupervisorRecoveryReceipt MemorySupervisorRecoveryReceipt::hardLimit(std::string generation,
                                                                           std::uint64_t sampleCount,
                                                                           std::uint64_t hardThresholdBytes) {
    return MemorySupervisorRecoveryReceipt{.schema = std::string(kSchema),
                                           .version = kVersion,
                                           .reason = std::string(kHardLimitReason),
                                           .generation = std::move(generation),
                                           .sampleCount = sampleCount,
                                           .hardThresholdBytes = hardThresholdBytes,
                                           .action = std::string(kGracefulThenBoundedSignalsAction)};
}

bool MemorySupervisorRecoveryReceipt::isValid() const {
    return schema == kSchema && version == kVersion && receiptListContains(validReasons, reason) &&
           isCanonicalLowercaseUUID(generation) && sampleCount != 0 && hardThresholdBytes != 0 &&
           receiptListContains(validActions, action);
}

std::optional<MemorySupervisorRecoveryReceipt> MemorySupervisorRecoveryReceipt::decode(std::string_view bytes) {
    if (bytes.empty() || bytes.size() > kMaximumBytes)
        return std::nullopt;
    // The parser would take a NUL byte for the end of its input and ignore whatever follows; JSON has no place for a
    // raw NUL, so such a file is refused outright.
    if (bytes.find('\0') != std::string_view::npos)
        return std::nullopt;
    ReceiptSaxReader reader;
    bool parsed = false;
    try {
        parsed = nlohmann::json::sax_parse(bytes.begin(), bytes.end(), &reader);
    } catch (const std::exception&) {
        return std::nullopt;
    }
    if (!parsed || reader.members.size() != requiredKeys.size())
        return std::nullopt;
    for (std::string_view key : requiredKeys) {
        if (!reader.members.contains(key))
            return std::nullopt;
    }
    auto member = [&](std::string_view key) -> const ReceiptScalar& { return reader.members.find(key)->second; };
    const auto schemaText = receiptText(member("schema"));
    const auto versionNumber = receiptSigned(member("version"));
    const auto reasonText = receiptText(member("reason"));
    const auto generationText = receiptText(member("generation"));
    const auto samples = receiptUnsigned(member("sampleCount"));
    const auto hardBytes = receiptUnsigned(member("hardThresholdBytes"));
    const auto actionText = receiptText(member("action"));
    if (!schemaText || !versionNumber || !reasonText || !generationText || !samples || !hardBytes || !actionText)
        return std::nullopt;
    MemorySupervisorRecoveryReceipt receipt{.schema = *schemaText,
                                            .version = *versionNumber,
                                            .reason = *reasonText,
                                            .generation = *generationText,
                                            .sampleCount = *samples,
                                            .hardThresholdBytes = *hardBytes,
                                            .action = *actionText};
    if (!receipt.isValid())
        return std::nullopt;
    return receipt;
}

std::optional<std::string> MemorySupervisorRecoveryReceipt::encode() const {
    // The library's object keeps its keys sorted and writes compact output without escaping slashes.
    nlohmann::json object = nlohmann::json::object();
    object["action"] = action;
    object["generation"] = generation;
    object["hardThresholdBytes"] = hardThresholdBytes;
    object["reason"] = reason;
    object["sampleCount"] = sampleCount;
    object["schema"] = schema;
    object["version"] = version;
    try {
        return object.dump();
    } catch (const nlohmann::json::type_error&) {
        return std::nullopt; // a text that is not valid UTF-8
    }
}

} // namespace orvane
