/*
 * Keeps a policy change as a manifest directory in the namespace root. create writes a preview
 * directory holding a header and numbered part files, and the header records their SHA-256 digest;
 * the returned HistoryPolicyManifest removes that preview when dropped unless it was adopted.
 * Adoption renames the preview to the single operation directory and refuses while an uncompleted
 * operation is there. execute checks the digest, turns each part into an intent that
 * HistoryPolicyIntentJournal writes and applies, writes the policy file, marks the header
 * completed and retires the directory. Leftover preview and completed directories are swept on the
 * next create, judged by the owner token and process identity encoded in their names.
 */
#include "orvane/history/HistoryPolicyManifest.h"

#include "orvane/foundation/JsonWriter.h"
#include "orvane/foundation/PrivateFileBoundary.h"
#include "orvane/history/HistoryRetentionChangeError.h"
#include "orvane/history/HistoryStoragePolicyStore.h"
#include "platform/Crypto.h"

#include <cerrno>
#include <charconv>
#include <csignal>
#include <fstream>
#include <sstream>
#include <sys/types.h>
#include <unistd.h>
#include <utility>

namespace orvane {
namespace {

using ManifestPath = std::filesystem::path;

// Capacity, ID-limit, header-validity and digest failures here all share this one code, so a full
// disk and a digest mismatch cannot be told apart by code alone.
PrivateFileBoundaryError manifestResourceLimit() {
    return PrivateFileBoundaryError(PrivateFileBoundaryErrorCode::resourceLimit);
}

std::string manifestWrite(const nlohmann::ordered_json& document) {
    // Keys come out sorted whatever the insertion order, so the target's JSON hashed in create and
    // hashed again in digestOf from the decoded header yields the same bytes, which the digest
    // comparison in execute depends on.
    auto text = JsonWriter(JsonWriterOptions{JsonKeyOrder::sorted, true, false}).write(document);
    if (!text) {
        throw RecordEncodeError(text.error().what());
    }
    return std::move(*text);
}

// IDs are written in the vector's order with duplicates kept; execute later refuses a part with
// repeated delete or audio IDs.
nlohmann::ordered_json manifestIDArray(const std::vector<platform::Uuid>& ids) {
    auto array = nlohmann::ordered_json::array();
    for (const auto& id : ids) {
        array.push_back(id.upperString());
    }
    return array;
}

// A missing key or a non-array value fails the whole decode, so all four lists are required in a
// part file, unlike the intent's optional lists; each element must be a string that parses as a
// UUID.
std::vector<platform::Uuid> manifestIDsOf(const JsonObjectReader& reader, std::string_view key) {
    const Json* value = reader.member(key);
    if (value == nullptr || !value->is_array()) {
        reader.fail(std::string(key) + " is not an array");
    }
    std::vector<platform::Uuid> ids;
    for (const auto& item : *value) {
        const auto id = item.is_string() ? platform::Uuid::parse(item.get<std::string>()) : std::nullopt;
        if (!id) {
            reader.fail(std::string(key) + " holds something other than a UUID");
        }
        ids.push_back(*id);
    }
    return ids;
}

std::string_view manifestText(const PrivateFileBoundary::Bytes& bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

std::span<const std::uint8_t> manifestBytes(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// Turns the 32-byte digest into 64 lowercase hex digits, high nibble first, so a byte 0xA7 gives
// "a7"; isValid relies on that length of 64.
std::string manifestHex(const platform::Sha256Digest& digest) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(64);
    for (const auto byte : digest) {
        hex.push_back(kDigits[byte >> 4]);
        hex.push_back(kDigits[byte & 0x0F]);
    }
    return hex;
}

std::string manifestTargetJson(const HistoryStoragePolicyV2& target) {
    return manifestWrite(target.toJson());
}

// Parts are named by their zero-based index, so part 3 is "3.json"; create, digestOf and execute
// all use this one naming.
ManifestPath manifestPartFile(const ManifestPath& directory, std::int64_t number) {
    return directory / (std::to_string(number) + ".json");
}

// "n.json" written the canonical way: no sign, no leading zeros.
bool isManifestPartName(const std::string& name) {
    if (!name.ends_with(".json")) {
        return false;
    }
    // The stem drops the five characters of ".json". "12.json" passes, "012.json" fails the round
    // trip through to_string, "+1.json" and "-1.json" fail from_chars, and ".json" leaves an empty
    // stem that from_chars rejects.
    const std::string_view stem(name.data(), name.size() - 5);
    std::uint64_t number = 0;
    const auto [end, error] = std::from_chars(stem.data(), stem.data() + stem.size(), number);
    return error == std::errc() && end == stem.data() + stem.size() && std::to_string(number) == stem;
}

bool isManifestTemporaryName(const std::string& name) {
    // Matches the temporary files an interrupted atomic write can leave, so
    // removeOperationDirectory clears them along with the parts.
    return name.starts_with(PrivateFileBoundary::kAtomicTemporaryPrefix) && name.ends_with(".tmp");
}

std::vector<std::string> manifestSplit(std::string_view text, char separator) {
    // Empty pieces are dropped, so "12__A_B" and "12_A_B_" both yield three pieces; the loop runs
    // while start <= size so the last piece is taken when no separator follows it.
    std::vector<std::string> pieces;
    std::size_t start = 0;
    while (start <= text.size()) {
        const auto end = text.find(separator, start);
        const auto piece = text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        if (!piece.empty()) {
            pieces.emplace_back(piece);
        }
        if (end == std::string_view::npos) {
            break;
        }
        start = end + 1;
    }
    return pieces;
}

std::optional<std::int32_t> manifestProcessID(const std::string& text) {
    // Rejects partial parses, values beyond 32 bits and values below 1, so "0", "-5" and "12x"
    // give none and the name is not treated as a marker.
    std::int32_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || value < 1) {
        return std::nullopt;
    }
    return value;
}

} // namespace

// ---- Header and parts.

std::string HistoryPolicyManifestHeader::encoded() const {
    nlohmann::ordered_json document;
    document["version"] = version;
    document["token"] = token.upperString();
    document["ownerToken"] = ownerToken.upperString();
    document["ownerProcessID"] = ownerProcessID;
    document["target"] = target.toJson();
    document["partCount"] = partCount;
    document["textCount"] = textCount;
    document["audioCount"] = audioCount;
    document["bytes"] = bytes;
    document["digest"] = digest;
    // The key is written only once the flag is set; a header without it decodes as not completed,
    // which adopt and hasPendingOperation treat as an operation in progress.
    if (completed) {
        document["completed"] = *completed;
    }
    return manifestWrite(document);
}

HistoryPolicyManifestHeader HistoryPolicyManifestHeader::decode(std::string_view bytes) {
    auto decoded = recordjson::decodeBytes<HistoryPolicyManifestHeader>(
        bytes, "HistoryPolicyManifest.Header",
        [](const Json& json) -> std::expected<HistoryPolicyManifestHeader, RecordDecodeError> {
            return recordjson::guarded<HistoryPolicyManifestHeader>([&] {
                const JsonObjectReader reader(json, "HistoryPolicyManifest.Header");
                HistoryPolicyManifestHeader header;
                // The version is read without a check here; isValid and isStale compare it with
                // kVersion.
                header.version = reader.integer("version");
                header.token = reader.uuid("token");
                header.ownerToken = reader.uuid("ownerToken");
                const auto processID = reader.integer("ownerProcessID");
                // Range-checked before narrowing, so 4294967296 fails the decode instead of
                // wrapping to a different process identifier.
                if (processID < INT32_MIN || processID > INT32_MAX) {
                    reader.fail("ownerProcessID is not a 32-bit value");
                }
                header.ownerProcessID = static_cast<std::int32_t>(processID);
                header.target = recordjson::unwrap(HistoryStoragePolicyV2::fromJson(reader.object("target")));
                header.partCount = reader.integer("partCount");
                header.textCount = reader.integer("textCount");
                header.audioCount = reader.integer("audioCount");
                header.bytes = reader.integer("bytes");
                header.digest = reader.string("digest");
                header.completed = reader.optionalBoolean("completed");
                return header;
            });
        });
    // The decode error is thrown rather than returned, so readers of a damaged header meet it as
    // an exception, which hasPendingOperation and isStale catch.
    if (!decoded) {
        throw decoded.error();
    }
    return std::move(*decoded);
}

bool HistoryPolicyManifestHeader::isValid() const {
    // The header create writes first carries an empty digest, so only the header rewritten at the
    // end of create can pass the 64-character check.
    return version == kVersion && target.hasAcceptedArchiveLimit() && partCount >= 0 && textCount >= 0 &&
           audioCount >= 0 && bytes >= 0 && digest.size() == 64;
}

std::string HistoryPolicyManifestPart::encoded() const {
    nlohmann::ordered_json document;
    // All four lists are written even when empty, because decode requires every one of them.
    document["deleteIDs"] = manifestIDArray(deleteIDs);
    document["audioIDs"] = manifestIDArray(audioIDs);
    document["preserveJournalIDs"] = manifestIDArray(preserveJournalIDs);
    document["outboxResidueIDs"] = manifestIDArray(outboxResidueIDs);
    return manifestWrite(document);
}

HistoryPolicyManifestPart HistoryPolicyManifestPart::decode(std::string_view bytes) {
    auto decoded = recordjson::decodeBytes<HistoryPolicyManifestPart>(
        bytes, "HistoryPolicyManifest.Part",
        [](const Json& json) -> std::expected<HistoryPolicyManifestPart, RecordDecodeError> {
            return recordjson::guarded<HistoryPolicyManifestPart>([&] {
                const JsonObjectReader reader(json, "HistoryPolicyManifest.Part");
                return HistoryPolicyManifestPart{manifestIDsOf(reader, "deleteIDs"), manifestIDsOf(reader, "audioIDs"),
                                                 manifestIDsOf(reader, "preserveJournalIDs"),
                                                 manifestIDsOf(reader, "outboxResidueIDs")};
            });
        });
    if (!decoded) {
        throw decoded.error();
    }
    return std::move(*decoded);
}

bool HistoryPolicyManifestPart::withinLimits() const {
    // Delete and audio IDs share one action budget: with a limit of N, a part may hold N deletions
    // and no audio removals, or any split that sums to N.
    return deleteIDs.size() + audioIDs.size() <= kActionLimit && outboxResidueIDs.size() <= kResidueLimit;
}

// ---- The manifest object.

HistoryPolicyManifest::HistoryPolicyManifest(const HistoryPolicyManifests& manifests, Path root, Path namespaceRoot,
                                             HistoryPolicyManifestHeader header)
    : manifests_(manifests), root_(std::move(root)), namespaceRoot_(std::move(namespaceRoot)),
      header_(std::move(header)) {}

HistoryPolicyManifest::~HistoryPolicyManifest() {
    // Taken under the same lock that adopt holds while it moves the directory and sets adopted_,
    // so a successfully adopted preview is not removed here.
    const std::lock_guard guard(ownershipLock_);
    if (adopted_) {
        return;
    }
    try {
        manifests_.removeOperationDirectory(root_, namespaceRoot_);
    } catch (const std::exception&) {
        // A preview nobody holds any more is swept later when it could not be removed now.
    }
}

bool HistoryPolicyManifest::adopted() const {
    const std::lock_guard guard(ownershipLock_);
    return adopted_;
}

void HistoryPolicyManifest::adopt() {
    // Delegates to the service, which renames the directory and sets the flag under this object's
    // lock.
    manifests_.adopt(*this);
}

// ---- The service.

HistoryPolicyManifests::HistoryPolicyManifests(const PrivateFileBoundary& boundary, platform::Crypto& crypto,
                                               const HistoryPolicyIntentJournal& intents,
                                               const HistoryStoragePolicyStore& policies,
                                               CapacityProvider availableCapacity, ProcessLiveness liveness)
    : boundary_(boundary), crypto_(crypto), intents_(intents), policies_(policies),
      availableCapacity_(std::move(availableCapacity)), liveness_(std::move(liveness)) {}

void HistoryPolicyManifests::writeChecked(std::string_view bytes, const Path& file, const Path& root) const {
    // Free space must cover the bytes plus kWriteReserve; with no capacity provider, or one that
    // cannot answer, the write is refused, so unknown space counts as too little.
    const auto free = availableCapacity_ ? availableCapacity_(file.parent_path()) : std::nullopt;
    if (!free || *free < static_cast<std::int64_t>(bytes.size()) + kWriteReserve) {
        throw manifestResourceLimit();
    }
    boundary_.writeFileAtomically(manifestBytes(bytes), file, root);
}

std::shared_ptr<HistoryPolicyManifest> HistoryPolicyManifests::create(const Path& namespaceRoot,
                                                                      const HistoryStoragePolicyV2& target,
                                                                      const platform::Uuid& ownerToken,
                                                                      const std::set<platform::Uuid>& livePreviewTokens,
                                                                      const PartSource& parts) const {
    // Sweeping first keeps stale previews from counting toward kPreviewDirectoryLimit below.
    sweepStaleMarkers(namespaceRoot, ownerToken, livePreviewTokens);

    std::size_t previews = 0;
    for (const auto& entry : boundary_.listDirectory(namespaceRoot, namespaceRoot, std::nullopt)) {
        if (entry.filename().string().starts_with(kPreviewPrefix)) {
            ++previews;
        }
    }
    // Previews of other live owners count as well; once the limit is reached a new preview is
    // refused as a change already in progress.
    if (previews >= kPreviewDirectoryLimit) {
        throw HistoryRetentionChangeError(HistoryRetentionChangeErrorCode::changeAlreadyInProgress);
    }

    HistoryPolicyManifestHeader header;
    header.token = crypto_.randomUuid();
    header.ownerToken = ownerToken;
    header.ownerProcessID = static_cast<std::int32_t>(::getpid());
    header.target = target;
    // The name joins process identifier, owner token and preview token with underscores; isStale
    // parses it back and compares each piece with the header.
    const Path root = namespaceRoot / (std::string(kPreviewPrefix) + std::to_string(header.ownerProcessID) + "_" +
                                       ownerToken.upperString() + "_" + header.token.upperString());

    // The digest covers the target's JSON first and then each part's encoded text in part order,
    // the same sequence digestOf rereads from disk.
    auto hasher = crypto_.makeSha256Hasher();
    hasher->update(manifestTargetJson(target));
    // Created outside the try, so a failure here leaves no directory to clean up.
    boundary_.ensureDirectory(root, namespaceRoot, true);
    try {
        // This first header has zero counts and an empty digest, so the directory is not valid to
        // execute until the final rewrite, yet it already holds the name-matching header a sweep
        // reads.
        writeChecked(header.encoded(), root / kHeaderFileName, namespaceRoot);
        while (auto produced = parts()) {
            const std::string encoded = produced->part.encoded();
            // Each part is checked for file size and ID limits before it is written; execute
            // checks the same limits again when it reads the part back.
            if (encoded.size() > HistoryPolicyManifestPart::kFileLimit || !produced->part.withinLimits()) {
                throw manifestResourceLimit();
            }
            // Written before partCount is incremented, so parts are numbered 0, 1, 2 and partCount
            // ends equal to the number written.
            writeChecked(encoded, manifestPartFile(root, header.partCount), namespaceRoot);
            hasher->update(encoded);
            ++header.partCount;
            header.textCount += produced->textCount;
            header.audioCount += produced->audioCount;
            header.bytes += produced->bytes;
        }
        header.digest = manifestHex(hasher->finish());
        writeChecked(header.encoded(), root / kHeaderFileName, namespaceRoot);
    } catch (...) {
        // Any failure, including one thrown by the part source, removes the partial preview and
        // then rethrows the original error.
        try {
            removeOperationDirectory(root, namespaceRoot);
        } catch (const std::exception&) {
            // the sweep of a later preview or mount finishes the removal
        }
        throw;
    }
    return std::shared_ptr<HistoryPolicyManifest>(new HistoryPolicyManifest(*this, root, namespaceRoot, header));
}

std::optional<HistoryPolicyManifestHeader>
HistoryPolicyManifests::readOperationHeader(const Path& namespaceRoot) const {
    // A missing operation directory means no operation; any other read failure, or a header that
    // does not decode, reaches the caller.
    const Path operation = namespaceRoot / kOperationDirectoryName;
    PrivateFileBoundary::Bytes bytes;
    try {
        bytes = boundary_.readFile(operation / kHeaderFileName, namespaceRoot, kHeaderReadLimit);
    } catch (const PrivateFileBoundaryError& error) {
        if (error.code() == PrivateFileBoundaryErrorCode::missingParent) {
            return std::nullopt; // no operation directory
        }
        throw;
    }
    return HistoryPolicyManifestHeader::decode(manifestText(bytes));
}

void HistoryPolicyManifests::adopt(HistoryPolicyManifest& manifest) const {
    // Holding the manifest's lock keeps its destructor from removing the preview during the
    // rename.
    const std::lock_guard guard(manifest.ownershipLock_);
    const Path& namespaceRoot = manifest.namespaceRoot_;
    const Path operation = namespaceRoot / kOperationDirectoryName;
    if (const auto existing = readOperationHeader(namespaceRoot)) {
        // An uncompleted operation blocks adoption; a completed one is retired first so the rename
        // target is free.
        if (existing->completed != std::optional<bool>(true)) {
            throw HistoryRetentionChangeError(HistoryRetentionChangeErrorCode::changeAlreadyInProgress);
        }
        retire(*existing, operation, namespaceRoot);
    }
    // adopted_ is set only after the move succeeds; if the move throws, the destructor still
    // removes the preview.
    boundary_.moveItem(manifest.root_, operation, namespaceRoot);
    manifest.adopted_ = true;
    intents_.step(HistoryPolicyChangeStep::operationAdopted);
}

std::string HistoryPolicyManifests::digestOf(const HistoryStoragePolicyV2& target, const Path& directory,
                                             std::int64_t partCount, const Path& namespaceRoot) const {
    // Rereads each part file as stored, so a part altered, truncated or swapped after create
    // changes the digest; each read is bounded by the part file limit.
    auto hasher = crypto_.makeSha256Hasher();
    hasher->update(manifestTargetJson(target));
    for (std::int64_t number = 0; number < partCount; ++number) {
        hasher->update(boundary_.readFile(manifestPartFile(directory, number), namespaceRoot,
                                          HistoryPolicyManifestPart::kFileLimit));
    }
    return manifestHex(hasher->finish());
}

std::optional<HistoryStoragePolicyV2> HistoryPolicyManifests::execute(const HistoryPolicyChangePlaces& places,
                                                                      const PartCallback& afterPart) const {
    const Path& namespaceRoot = places.namespaceRoot;
    const Path operation = namespaceRoot / kOperationDirectoryName;
    auto header = readOperationHeader(namespaceRoot);
    if (!header) {
        return std::nullopt;
    }
    // An invalid header, such as one still holding the empty digest of an unfinished create, stops
    // execution before anything is deleted.
    if (!header->isValid()) {
        throw manifestResourceLimit();
    }
    // The policy file is written before the header is marked completed, so a completed header
    // whose policy file is missing is repaired from the header's target, while an existing policy
    // file is kept and returned.
    if (header->completed == std::optional<bool>(true)) {
        auto stored = policies_.readPolicyFile(namespaceRoot);
        if (!stored) {
            policies_.writePolicyFile(header->target, namespaceRoot);
        }
        try {
            retire(*header, operation, namespaceRoot);
        } catch (const std::exception&) {
            // a completed operation left behind is retired by the next execution or adoption
        }
        return stored ? *stored : header->target;
    }
    // Nothing changes before the parts are proven to be the ones the preview wrote.
    if (digestOf(header->target, operation, header->partCount, namespaceRoot) != header->digest) {
        throw manifestResourceLimit();
    }

    (void)intents_.recover(places);
    // The recovery just before the loop finishes an intent left by an interrupted part, because
    // write refuses a second intent; parts already applied are then replayed from the first,
    // relying on recover tolerating work already done.
    for (std::int64_t number = 0; number < header->partCount; ++number) {
        const auto part = HistoryPolicyManifestPart::decode(manifestText(boundary_.readFile(
            manifestPartFile(operation, number), namespaceRoot, HistoryPolicyManifestPart::kFileLimit)));
        HistoryPolicyIntentV2 intent;
        intent.target = header->target;
        intent.deleteIDs.insert(part.deleteIDs.begin(), part.deleteIDs.end());
        intent.audioIDs.insert(part.audioIDs.begin(), part.audioIDs.end());
        // Building sets drops duplicates, so a size mismatch shows a repeated delete or audio ID:
        // [A, A] becomes a set of one and the part is refused. Repeats in the journal and residue
        // lists are merged without error.
        if (!part.withinLimits() || intent.deleteIDs.size() != part.deleteIDs.size() ||
            intent.audioIDs.size() != part.audioIDs.size()) {
            throw manifestResourceLimit();
        }
        intent.preserveJournalIDs.emplace(part.preserveJournalIDs.begin(), part.preserveJournalIDs.end());
        intent.outboxResidueIDs.emplace(part.outboxResidueIDs.begin(), part.outboxResidueIDs.end());
        // Writing and then recovering applies this one part and removes its intent before the next
        // part is read.
        intents_.write(intent, namespaceRoot);
        (void)intents_.recover(places);
        // The partIndexed step is reported only when a callback is given.
        if (afterPart) {
            afterPart(part);
            intents_.step(HistoryPolicyChangeStep::partIndexed);
        }
    }

    // The policy file precedes the completed mark, which is what lets the completed branch above
    // rely on a completed header.
    policies_.writePolicyFile(header->target, namespaceRoot);
    header->completed = true;
    // This write has the same free-space check; if it fails the operation stays uncompleted and
    // the next execution replays every part before trying again.
    writeChecked(header->encoded(), operation / kHeaderFileName, namespaceRoot);
    intents_.step(HistoryPolicyChangeStep::operationCompleted);
    try {
        retire(*header, operation, namespaceRoot);
    } catch (const std::exception&) {
        // the completed operation is retired by the next execution or adoption
    }
    return header->target;
}

bool HistoryPolicyManifests::hasPendingOperation(const Path& namespaceRoot) const {
    try {
        const auto header = readOperationHeader(namespaceRoot);
        // Only a readable header marked completed counts as settled; any read or decode failure
        // reports pending.
        return header && header->completed != std::optional<bool>(true);
    } catch (...) {
        return true;
    }
}

void HistoryPolicyManifests::retire(const HistoryPolicyManifestHeader& header, const Path& operationDirectory,
                                    const Path& namespaceRoot) const {
    // Renaming to a completed-prefixed name first frees the operation name at once, so a later
    // adopt can proceed even if removing the files then fails; the leftover is left for
    // sweepStaleMarkers.
    const Path completed = namespaceRoot / (std::string(kCompletedPrefix) + std::to_string(header.ownerProcessID) +
                                            "_" + header.ownerToken.upperString() + "_" + header.token.upperString());
    boundary_.moveItem(operationDirectory, completed, namespaceRoot);
    try {
        removeOperationDirectory(completed, namespaceRoot);
    } catch (const std::exception&) {
        // a completed directory left behind is removed by a later sweep
    }
    // The operationRetired step is reported even when the removal above failed.
    intents_.step(HistoryPolicyChangeStep::operationRetired);
}

void HistoryPolicyManifests::removeOperationDirectory(const Path& directory, const Path& namespaceRoot) const {
    // Removes temporary files and canonical part files by name, then the header, then the
    // directory itself through removeEmptyDirectory.
    for (const auto& entry : boundary_.listDirectory(directory, namespaceRoot, std::nullopt)) {
        const std::string name = entry.filename().string();
        if (isManifestTemporaryName(name) || isManifestPartName(name)) {
            boundary_.removeFile(directory / name, namespaceRoot);
        }
    }
    boundary_.removeFile(directory / kHeaderFileName, namespaceRoot);
    boundary_.removeEmptyDirectory(directory, namespaceRoot);
}

void HistoryPolicyManifests::sweepStaleMarkers(const Path& namespaceRoot, const platform::Uuid& ownerToken,
                                               const std::set<platform::Uuid>& livePreviewTokens) const {
    // The namespace root is created if missing so the listing below works on a first change.
    boundary_.ensureDirectory(namespaceRoot, std::nullopt, true);
    for (const auto& entry : boundary_.listDirectory(namespaceRoot, namespaceRoot, std::nullopt)) {
        const std::string name = entry.filename().string();
        std::string_view rest;
        // Only preview and completed directories are considered; the operation directory and every
        // other entry are skipped.
        if (name.starts_with(kPreviewPrefix)) {
            rest = std::string_view(name).substr(kPreviewPrefix.size());
        } else if (name.starts_with(kCompletedPrefix)) {
            rest = std::string_view(name).substr(kCompletedPrefix.size());
        } else {
            continue;
        }
        if (isStale(namespaceRoot / name, rest, namespaceRoot, ownerToken, livePreviewTokens)) {
            removeOperationDirectory(namespaceRoot / name, namespaceRoot);
        }
    }
}

bool HistoryPolicyManifests::isStale(const Path& entry, std::string_view rest, const Path& namespaceRoot,
                                     const platform::Uuid& ownerToken,
                                     const std::set<platform::Uuid>& livePreviewTokens) const {
    // Anything other than three non-empty pieces, or pieces that do not parse, is not a name
    // create or retire writes, and the entry is left alone.
    const auto pieces = manifestSplit(rest, '_');
    if (pieces.size() != 3) {
        return false;
    }
    const auto processID = manifestProcessID(pieces[0]);
    const auto namedOwner = platform::Uuid::parse(pieces[1]);
    const auto namedToken = platform::Uuid::parse(pieces[2]);
    if (!processID || !namedOwner || !namedToken) {
        return false;
    }
    std::optional<std::chrono::system_clock::time_point> written;
    try {
        // A readable header must agree with every piece of the name and carry the current version
        // and an accepted target; a mismatch leaves the directory in place.
        const auto header = HistoryPolicyManifestHeader::decode(
            manifestText(boundary_.readFile(entry / kHeaderFileName, namespaceRoot, kHeaderReadLimit)));
        if (header.version != HistoryPolicyManifestHeader::kVersion || header.token != *namedToken ||
            header.ownerToken != *namedOwner || header.ownerProcessID != *processID ||
            !header.target.hasAcceptedArchiveLimit()) {
            return false; // not a manifest this program wrote under that name: left alone
        }
        // written stays empty when the header cannot be read or dated, and processIsAlive then
        // assumes the process is alive unless kill reports it gone.
        written = boundary_.modificationDate(entry / kHeaderFileName, namespaceRoot);
    } catch (const std::exception&) {
        // unreadable or missing header: judged by its name alone
    }
    // A directory of this same owner whose token no live preview holds is stale at once, without
    // asking about its process.
    if (*namedOwner == ownerToken && !livePreviewTokens.contains(*namedToken)) {
        return true;
    }
    // Otherwise it is stale only when the liveness check reports its writer process gone.
    return !liveness_(*processID, written);
}

std::optional<std::chrono::system_clock::time_point> HistoryPolicyManifests::processStartTime(std::int32_t processID) {
    // Reads the start time as clock ticks since boot from /proc/<pid>/stat and adds it to the boot
    // time from /proc/stat; a missing file or malformed field yields none.
    std::ifstream statFile("/proc/" + std::to_string(processID) + "/stat");
    std::string line;
    if (!statFile || !std::getline(statFile, line)) {
        return std::nullopt;
    }
    // The command name may hold spaces and parentheses: the fields that follow start after the last ")".
    const auto close = line.rfind(')');
    if (close == std::string::npos) {
        return std::nullopt;
    }
    std::istringstream fields(line.substr(close + 1));
    std::string field;
    unsigned long long startTicks = 0;
    // Counting starts at 3 because the first field after ")" is the state, the third field; the
    // start time is field 22.
    for (int number = 3; number <= 22; ++number) {
        if (!(fields >> field)) {
            return std::nullopt;
        }
        if (number == 22) {
            const auto [end, error] = std::from_chars(field.data(), field.data() + field.size(), startTicks);
            if (error != std::errc() || end != field.data() + field.size()) {
                return std::nullopt;
            }
        }
    }
    std::ifstream systemStat("/proc/stat");
    long long bootSeconds = -1;
    while (std::getline(systemStat, line)) {
        if (line.starts_with("btime ")) {
            bootSeconds = std::stoll(line.substr(6));
            break;
        }
    }
    const long ticksPerSecond = ::sysconf(_SC_CLK_TCK);
    if (bootSeconds < 0 || ticksPerSecond <= 0) {
        return std::nullopt;
    }
    // Ticks divided by the tick rate give seconds since boot, so 12345 ticks at 100 per second is
    // 123.45 seconds after btime.
    const auto sinceBoot = std::chrono::duration<double>(static_cast<double>(startTicks) / ticksPerSecond);
    return std::chrono::system_clock::time_point(std::chrono::seconds(bootSeconds)) +
           std::chrono::duration_cast<std::chrono::system_clock::duration>(sinceBoot);
}

bool HistoryPolicyManifests::processIsAlive(std::int32_t processID,
                                            std::optional<std::chrono::system_clock::time_point> written) {
    // Signal 0 only probes: ESRCH means no such process, EPERM means one exists but belongs to
    // another user, and any other error counts as alive.
    if (::kill(processID, 0) != 0) {
        if (errno == ESRCH) {
            return false;
        }
        if (errno != EPERM) {
            return true;
        }
    }
    // Without the header's write time, reuse of the identifier cannot be checked, so the process
    // counts as alive.
    if (!written) {
        return true;
    }
    // The comparison below allows two seconds of slack: for a header written at 10:00:00, a
    // process started at 10:00:01 still counts as the writer, one started at 10:00:03 does not.
    const auto started = processStartTime(processID);
    if (!started) {
        return true;
    }
    // A process that started after the manifest was written cannot have written it: the identifier was reused.
    return *started <= *written + std::chrono::seconds(2);
}

} // namespace orvane
