/*
 * Records a pending storage-policy change as an intent file in the namespace root, and later
 * carries it out. write refuses to start while an intent file exists; otherwise it writes the
 * encoded intent with capacity reserved. recover reads the intent back, validates it, then in a
 * fixed order marks outbox deliveries for discard, strips the audio of kept entries and of the
 * outbox, deletes records, discards outbox residue, writes the target policy file and removes the
 * intent. The intent file stays until that last step, so a later recover after an interruption
 * runs every step again from the start. The step hook is called after each step.
 */
#include "orvane/history/HistoryPolicyIntent.h"

#include "orvane/foundation/JsonWriter.h"
#include "orvane/foundation/PrivateFileBoundary.h"
#include "orvane/history/HistoryCaptureSpool.h"
#include "orvane/history/HistoryRetentionChangeError.h"
#include "orvane/history/HistoryStoragePolicyStore.h"
#include "orvane/history/LegacyHistoryMigration.h"
#include "orvane/history/ReadyResultOutboxError.h"
#include "orvane/history/ReadyResultOutboxServices.h"
#include "orvane/records/DictationHistoryEntry.h"

#include <algorithm>
#include <cerrno>
#include <utility>

namespace orvane {
namespace {

using IntentIDs = HistoryPolicyIntentV2::IDs;

// Rejected intents and entry-id mismatches are all reported as this resource-limit error.
PrivateFileBoundaryError intentResourceLimit() {
    return PrivateFileBoundaryError(PrivateFileBoundaryErrorCode::resourceLimit);
}

// IDs are written as upper-case UUID strings, in set order.
nlohmann::ordered_json intentIDArray(const IntentIDs& ids) {
    auto array = nlohmann::ordered_json::array();
    for (const auto& id : ids) {
        array.push_back(id.upperString());
    }
    return array;
}

// A non-array value, or any item that is not a UUID string, goes to reader.fail. Duplicate IDs
// collapse in the set.
IntentIDs intentIDsOf(const JsonObjectReader& reader, const Json& value, std::string_view key) {
    if (!value.is_array()) {
        reader.fail(std::string(key) + " is not an array");
    }
    IntentIDs ids;
    for (const auto& item : value) {
        const auto id = item.is_string() ? platform::Uuid::parse(item.get<std::string>()) : std::nullopt;
        if (!id) {
            reader.fail(std::string(key) + " holds something other than a UUID");
        }
        ids.insert(*id);
    }
    return ids;
}

// Accepts exactly 64 lower-case hex characters; an upper-case letter or a 63-character name fails.
// Only such names let deleteRecord retire a capture spool.
bool isSpoolNamespaceName(const std::string& name) {
    return name.size() == 64 && std::all_of(name.begin(), name.end(),
                                            [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// The outbox operations treat a missing account folder as nothing to do; anything else is the change's failure.
template <class Operation>
void outboxStepIgnoringMissingAccount(Operation&& operation) {
    try {
        operation();
    } catch (const ReadyResultOutboxError& error) {
        if (error.code() != ReadyResultOutboxErrorCode::accountDirectoryMissing) {
            throw;
        }
    }
}

} // namespace

// The optional lists are written only when present, so on decode an absent list (nullopt) stays
// distinct from an empty one. A writer failure becomes RecordEncodeError.
std::string HistoryPolicyIntentV2::encoded() const {
    nlohmann::ordered_json document;
    document["version"] = version;
    document["target"] = target.toJson();
    document["deleteIDs"] = intentIDArray(deleteIDs);
    document["audioIDs"] = intentIDArray(audioIDs);
    if (preserveJournalIDs) {
        document["preserveJournalIDs"] = intentIDArray(*preserveJournalIDs);
    }
    if (outboxResidueIDs) {
        document["outboxResidueIDs"] = intentIDArray(*outboxResidueIDs);
    }
    auto text = JsonWriter().write(document);
    if (!text) {
        throw RecordEncodeError(text.error().what());
    }
    return std::move(*text);
}

// deleteIDs and audioIDs are required; missing optional lists stay nullopt. Limits are not checked
// here; recover calls validate separately.
HistoryPolicyIntentV2 HistoryPolicyIntentV2::decode(std::string_view bytes) {
    auto decoded = recordjson::decodeBytes<HistoryPolicyIntentV2>(
        bytes, "HistoryPolicyIntentV2",
        [](const Json& json) -> std::expected<HistoryPolicyIntentV2, RecordDecodeError> {
            return recordjson::guarded<HistoryPolicyIntentV2>([&] {
                const JsonObjectReader reader(json, "HistoryPolicyIntentV2");
                HistoryPolicyIntentV2 intent;
                intent.version = reader.integer("version");
                intent.target = recordjson::unwrap(HistoryStoragePolicyV2::fromJson(reader.object("target")));
                const Json* deleted = reader.member("deleteIDs");
                const Json* audio = reader.member("audioIDs");
                if (deleted == nullptr || audio == nullptr) {
                    reader.fail("deleteIDs and audioIDs are required");
                }
                intent.deleteIDs = intentIDsOf(reader, *deleted, "deleteIDs");
                intent.audioIDs = intentIDsOf(reader, *audio, "audioIDs");
                if (const Json* preserved = reader.member("preserveJournalIDs")) {
                    intent.preserveJournalIDs = intentIDsOf(reader, *preserved, "preserveJournalIDs");
                }
                if (const Json* residue = reader.member("outboxResidueIDs")) {
                    intent.outboxResidueIDs = intentIDsOf(reader, *residue, "outboxResidueIDs");
                }
                return intent;
            });
        });
    if (!decoded) {
        throw decoded.error();
    }
    return std::move(*decoded);
}

// Requires the current version, an accepted archive limit in the target, at most kResidueLimit
// residue IDs, and at most kListLimit delete and audio IDs. Every preserved ID must also be in
// deleteIDs, and there must be no preserved IDs when the target is enabled. For example, deleteIDs
// {A,B} with preserved {B} passes, while preserved {C} fails. std::includes works because both
// sets are sorted by the same ordering.
void HistoryPolicyIntentV2::validate() const {
    const IntentIDs noIDs;
    const IntentIDs& preserved = preserveJournalIDs ? *preserveJournalIDs : noIDs;
    const IntentIDs& residue = outboxResidueIDs ? *outboxResidueIDs : noIDs;
    const bool preservedAreDeleted =
        std::includes(deleteIDs.begin(), deleteIDs.end(), preserved.begin(), preserved.end());
    if (version != kVersion || !target.hasAcceptedArchiveLimit() || residue.size() > kResidueLimit ||
        !preservedAreDeleted || (target.enabled && !preserved.empty()) || deleteIDs.size() > kListLimit ||
        audioIDs.size() > kListLimit) {
        throw intentResourceLimit();
    }
}

HistoryPolicyIntentJournal::HistoryPolicyIntentJournal(
    const PrivateFileBoundary& boundary, const HistoryStoragePolicyStore& policies, ReadyResultOutboxServices& outbox,
    HistoryCaptureSpool* captureSpool, CapacityProvider availableCapacity, HistoryPolicyChangeStepHook stepHook)
    : boundary_(boundary), policies_(policies), outbox_(outbox), captureSpool_(captureSpool),
      availableCapacity_(std::move(availableCapacity)), stepHook_(std::move(stepHook)) {}

// The hook is optional; it is called after each step completes.
void HistoryPolicyIntentJournal::step(HistoryPolicyChangeStep reached) const {
    if (stepHook_) {
        stepHook_(reached);
    }
}

// The probe read runs first. A missing file leads to encoding and writing the intent; a readable
// file means a change is already in progress; any other boundary error propagates.
void HistoryPolicyIntentJournal::write(const HistoryPolicyIntentV2& intent, const Path& namespaceRoot) const {
    const Path file = namespaceRoot / kFileName;
    try {
        (void)boundary_.readFile(file, namespaceRoot, HistoryPolicyIntentV2::kFileReadLimit);
    } catch (const PrivateFileBoundaryError& error) {
        if (!error.isMissingItem()) {
            throw;
        }
        const std::string text = intent.encoded();
        policies_.writeReservingCapacity(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()),
                                         file, namespaceRoot);
        step(HistoryPolicyChangeStep::intentWritten);
        return;
    }
    throw HistoryRetentionChangeError(HistoryRetentionChangeErrorCode::changeAlreadyInProgress);
}

// Reports no pending change only when the file or its parent is missing. Every other failure,
// including non-boundary exceptions, counts as pending.
bool HistoryPolicyIntentJournal::isPending(const Path& namespaceRoot) const {
    try {
        (void)boundary_.fileSize(namespaceRoot / kFileName, namespaceRoot);
        return true;
    } catch (const PrivateFileBoundaryError& error) {
        return !(error.isMissingItem() || error.code() == PrivateFileBoundaryErrorCode::missingParent);
    } catch (...) {
        return true;
    }
}

// With no provider, or free space that cannot be determined, the check fails. For example, 100
// bytes free against 4096 required throws.
void HistoryPolicyIntentJournal::requireCapacity(const Path& directory, std::int64_t bytes) const {
    const auto free = availableCapacity_ ? availableCapacity_(directory) : std::nullopt;
    if (!free || *free < bytes) {
        throw intentResourceLimit();
    }
}

std::optional<HistoryStoragePolicyV2>
HistoryPolicyIntentJournal::recover(const HistoryPolicyChangePlaces& places) const {
    const Path file = places.namespaceRoot / kFileName;
    std::string text;
    try {
        text = boundary_.readTextFile(file, places.namespaceRoot, HistoryPolicyIntentV2::kFileReadLimit);
    } catch (const PrivateFileBoundaryError& error) {
        if (error.isMissingItem()) {
            return std::nullopt;
        }
        throw;
    }
    const HistoryPolicyIntentV2 intent = HistoryPolicyIntentV2::decode(text);
    intent.validate();

    // Outbox steps run only when both the namespace directory name and the account root are known;
    // otherwise they are skipped.
    const bool outboxKnown = places.namespaceDirectoryName && places.accountRoot;
    if (outboxKnown && !intent.deleteIDs.empty()) {
        requireCapacity(*places.accountRoot, kJournalReserve);
        outbox_.journal().markPendingCloudDeliveriesDiscardRequested(intent.deleteIDs, *places.accountRoot,
                                                                     *places.namespaceDirectoryName);
        step(HistoryPolicyChangeStep::journalMarked);
    }

    // Entries that stay but lose their audio are rewritten before any deleted record is removed.
    removeAudioOfKeptEntries(intent, places);

    if (outboxKnown && !intent.audioIDs.empty()) {
        requireCapacity(*places.accountRoot, kOutboxStripReserve);
        outboxStepIgnoringMissingAccount([&] {
            outbox_.maintenance().stripAudio(intent.audioIDs, *places.accountRoot, *places.namespaceDirectoryName);
        });
        step(HistoryPolicyChangeStep::outboxAudioStripped);
    }

    // A set of UUIDs is ordered by their bytes, which is the order of their upper-case texts.
    for (const auto& id : intent.deleteIDs) {
        // Each deletion removes the entry file before its audio; see deleteRecord.
        deleteRecord(id, intent, places);
    }

    if (outboxKnown && intent.outboxResidueIDs) {
        IntentIDs residue;
        // Residue IDs that are also being deleted are left out, because deleteRecord has already
        // run discardResults for them.
        std::set_difference(intent.outboxResidueIDs->begin(), intent.outboxResidueIDs->end(), intent.deleteIDs.begin(),
                            intent.deleteIDs.end(), std::inserter(residue, residue.end()));
        outboxStepIgnoringMissingAccount([&] {
            outbox_.maintenance().discardAudioOnlyResidue(residue, *places.accountRoot, *places.namespaceDirectoryName);
        });
        step(HistoryPolicyChangeStep::residueRemoved);
    }

    // The policy file is written only after all record work. The intent is removed last, so until
    // then isPending still reports the change.
    policies_.writePolicyFile(intent.target, places.namespaceRoot);
    step(HistoryPolicyChangeStep::policyFileWritten);
    boundary_.removeFile(file, places.namespaceRoot);
    step(HistoryPolicyChangeStep::intentRemoved);
    return intent.target;
}

void HistoryPolicyIntentJournal::removeAudioOfKeptEntries(const HistoryPolicyIntentV2& intent,
                                                          const HistoryPolicyChangePlaces& places) const {
    const Path& directory = places.historyDirectory;
    for (const auto& id : intent.audioIDs) {
        // Deleted entries are skipped here; deleteRecord removes their files whole.
        if (intent.deleteIDs.contains(id)) {
            continue;
        }
        const std::string stem = id.upperString();
        PrivateFileBoundary::Bytes stored;
        try {
            stored = boundary_.readFile(directory / (stem + ".json"), directory, kEntryReadLimit);
        } catch (const PrivateFileBoundaryError& error) {
            // With no entry file there is nothing to rewrite, and this entry's audio is not
            // removed here either.
            if (error.isMissingItem()) {
                continue;
            }
            throw;
        }
        auto entry = recordjson::decodeBytes<DictationHistoryEntry>(
            std::string_view(reinterpret_cast<const char*>(stored.data()), stored.size()), "DictationHistoryEntry",
            [](const Json& json) { return DictationHistoryEntry::fromJson(json); });
        if (!entry) {
            throw entry.error();
        }
        if (entry->id != id) {
            throw intentResourceLimit();
        }
        // The entry stops claiming audio before the audio goes, so it never points at a missing file for longer than
        // an interruption lasts.
        const auto rewritten = LegacyHistoryMigration::rewriteEntryAudioFields(stored, false, 0);
        // A rewritten entry larger than kEntryReadLimit is rejected, so a later read with the same
        // limit still accepts it.
        if (rewritten.size() > kEntryReadLimit) {
            throw intentResourceLimit();
        }
        policies_.writeReservingCapacity(rewritten, directory / (stem + ".json"), directory);
        step(HistoryPolicyChangeStep::keptEntryRewritten);
        boundary_.removeFile(directory / (stem + ".m4a"), directory);
        step(HistoryPolicyChangeStep::keptAudioRemoved);
    }
}

// Retires the capture spool only when a spool exists, both names are known, the ID is not
// preserved and the namespace name is a spool name. It then removes the entry and its audio, and
// discards the record's outbox results when the account is known.
void HistoryPolicyIntentJournal::deleteRecord(const platform::Uuid& id, const HistoryPolicyIntentV2& intent,
                                              const HistoryPolicyChangePlaces& places) const {
    const bool preserved = intent.preserveJournalIDs && intent.preserveJournalIDs->contains(id);
    if (captureSpool_ != nullptr && places.namespaceDirectoryName && places.recoveryRoot && !preserved &&
        isSpoolNamespaceName(*places.namespaceDirectoryName)) {
        captureSpool_->retireSpool(*places.recoveryRoot, *places.namespaceDirectoryName, id);
    }
    const Path& directory = places.historyDirectory;
    const std::string stem = id.upperString();
    // The entry file goes before its audio, so no remaining entry points at audio that has already
    // been removed.
    boundary_.removeFile(directory / (stem + ".json"), directory);
    step(HistoryPolicyChangeStep::deletedEntryRemoved);
    boundary_.removeFile(directory / (stem + ".m4a"), directory);
    if (places.namespaceDirectoryName && places.accountRoot) {
        outboxStepIgnoringMissingAccount(
            [&] { outbox_.maintenance().discardResults({id}, *places.accountRoot, *places.namespaceDirectoryName); });
    }
    step(HistoryPolicyChangeStep::deletedRecordRemoved);
}

} // namespace orvane
