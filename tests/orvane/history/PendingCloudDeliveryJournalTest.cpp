/*
 * Tests the per-account pending delivery journal: a JSON array in .pending-dictation-delivery.json
 * inside the account directory, read and changed through the journal's read, upsert, remove, mark
 * and write calls. Records are built relative to simulated now, so advancing time_ moves them
 * toward expiry. The tests cover creating the file on first write, the cap of four live records,
 * expiry on read and write, the merge rules when an upsert meets a stored record of the same
 * request, a discard flag that is never taken back, damaged and oversized files, and account-name
 * checks.
 */
#include "ReadyResultOutboxTestSupport.h"

#include "concurrency/SerialQueue.h"
#include "orvane/foundation/PrivateFileBoundaryError.h"

namespace orvane::testsupport {
namespace {

using Code = ReadyResultOutboxErrorCode;

// One epoch is shared by every reference, so references differ only in their operation ID.
const platform::Uuid kJournalEpoch = *platform::Uuid::parse("AAAAAAAA-0000-4000-8000-000000000001");

// Only the last byte of the operation ID varies: equal n gives equal references, different n gives
// different ones.
CloudDictationReference journalReference(std::uint8_t n) {
    platform::Uuid operation = *platform::Uuid::parse("BBBBBBBB-0000-4000-8000-000000000000");
    operation.bytes[15] = n;
    return {kJournalEpoch, operation};
}

// Built the same way, so journalVersion(7) equals the version inside a receipt made with 7.
platform::Uuid journalVersion(std::uint8_t n) {
    platform::Uuid version = *platform::Uuid::parse("CCCCCCCC-0000-4000-8000-000000000000");
    version.bytes[15] = n;
    return version;
}

class PendingCloudDeliveryJournalTest : public OutboxFixture {
protected:
    PendingCloudDeliveryJournal& journal() { return services_.journal(); }
    ReferenceDate now() const { return ReferenceDate::fromWall(time_.wallNow()); }

    // Expiry is relative to simulated now, so a record built after time advances by t needs
    // expiresIn reduced by t to compare equal. Optional members stay unset.
    CloudDictationPendingRecord journalRecord(std::uint8_t n, double expiresIn = 600.0) const {
        CloudDictationPendingRecord record;
        record.requestID = outboxRequestID(n);
        record.reference = journalReference(n);
        record.expiresAt = now().advanced(expiresIn);
        record.expectsInsertionFormatting = true;
        return record;
    }
    PendingCloudDeliveryJournal::Records read() {
        return journal().readPendingCloudDeliveries(accountRoot_, kNamespace);
    }
    void upsert(const CloudDictationPendingRecord& record) {
        journal().upsertPendingCloudDelivery(record, accountRoot_, kNamespace);
    }
    void remove(std::uint8_t n) { journal().removePendingCloudDelivery(outboxRequestID(n), accountRoot_, kNamespace); }
    fs::path file() const { return accountDirectory() / ".pending-dictation-delivery.json"; }
    std::string fileText() const { return orvane::testsupport::readFile(file()); }
};

// A read with no file returns nothing and creates nothing. The expiry is fixed at 9e8 so the exact
// text can be checked: compact, member order pinned, expiresAt written as an integer, and members
// left unset absent from the text.
TEST_F(PendingCloudDeliveryJournalTest, WithoutAFileThereIsNothingAndTheFirstRecordCreatesIt) {
    EXPECT_TRUE(read().empty());
    EXPECT_FALSE(outboxItemPresent(file()));
    CloudDictationPendingRecord record = journalRecord(1);
    record.expiresAt = ReferenceDate{9e8};
    upsert(record);
    EXPECT_EQ(read(), std::vector{record});
    EXPECT_EQ(fileText(),
              R"([{"requestID":"6F9619FF-8B86-4011-B42D-00C04FC96401","reference":{"epoch":)"
              R"("AAAAAAAA-0000-4000-8000-000000000001","operation_id":"BBBBBBBB-0000-4000-8000-000000000001"},)"
              R"("expiresAt":900000000,"expectsInsertionFormatting":true}])");
    // The file is readable and writable by its owner only.
    EXPECT_EQ(outboxModeOf(file()), 0600u);
}

// Records 1 to 3 expire in 600 s and record 4 in 10 s. Record 5 is refused with the file
// unchanged. Re-upserting 2 is allowed, and removing 1 leaves 2, 3, 4. Record 5 then fits and 6 is
// refused. After 11 s record 4 has expired and no longer counts, so 6 fits and four records
// remain.
TEST_F(PendingCloudDeliveryJournalTest, AFifthRequestIsRefusedUntilOneOfTheFourLeaves) {
    for (std::uint8_t n = 1; n <= 4; ++n) {
        upsert(journalRecord(n, n == 4 ? 10.0 : 600.0));
    }
    const std::string four = fileText();
    expectOutboxError(Code::resourceLimit, [&] { upsert(journalRecord(5)); });
    EXPECT_EQ(fileText(), four);
    upsert(journalRecord(2)); // the same request again is no fifth
    remove(1);
    upsert(journalRecord(5));
    expectOutboxError(Code::resourceLimit, [&] { upsert(journalRecord(6)); });
    time_.advance(std::chrono::seconds(11)); // the fourth expires
    upsert(journalRecord(6));
    EXPECT_EQ(read().size(), 4u);
}

// The cap is applied to the stored array before expired records are filtered: five entries, two of
// them already expired, fail both read and upsert, and the file is left as written.
TEST_F(PendingCloudDeliveryJournalTest, AFileWithFiveRecordsFailsEveryReadEvenWhenSomeHaveExpired) {
    std::string text = "[";
    for (std::uint8_t n = 1; n <= 5; ++n) {
        text += (n > 1 ? "," : "") + *journalRecord(n, n <= 2 ? -5.0 : 600.0).jsonText();
    }
    outboxWriteRaw(file(), text + "]");
    expectOutboxError(Code::resourceLimit, [&] { read(); });
    expectOutboxError(Code::resourceLimit, [&] { upsert(journalRecord(1)); });
    EXPECT_EQ(fileText(), text + "]");
}

// Record 2 was stored 600 s ahead. After 5 s, journalRecord(2, 595.0) has the same expiry, so the
// two compare equal.
TEST_F(PendingCloudDeliveryJournalTest, ExpiredRecordsAreInvisibleAndLeaveWithTheNextWrite) {
    upsert(journalRecord(1, 5.0));
    upsert(journalRecord(2, 600.0));
    time_.advance(std::chrono::seconds(5)); // expiring at this very instant counts as expired
    EXPECT_EQ(read(), std::vector{journalRecord(2, 595.0)});
    EXPECT_NE(fileText().find(outboxRequestID(1).upperString()), std::string::npos) << "a read never rewrites";
    // Any write drops expired records, even a remove that matches nothing.
    remove(7); // clearing a request that is not journalled still rewrites the file
    EXPECT_EQ(fileText().find(outboxRequestID(1).upperString()), std::string::npos);
    EXPECT_EQ(read(), std::vector{journalRecord(2, 595.0)});
}

// The padded bytes survive only if nothing rewrites the file. Marking an unjournalled request
// leaves them, while a list that includes a journalled one writes the flag.
TEST_F(PendingCloudDeliveryJournalTest, MarkingWritesOnlyWhenARecordOfTheGivenRequestsIsJournalled) {
    upsert(journalRecord(1));
    const std::string spaced = " " + fileText() + " "; // bytes no write of ours would produce
    outboxWriteRaw(file(), spaced);
    journal().markPendingCloudDeliveriesDiscardRequested({outboxRequestID(7)}, accountRoot_, kNamespace);
    EXPECT_EQ(fileText(), spaced);
    journal().markPendingCloudDeliveriesDiscardRequested({outboxRequestID(1), outboxRequestID(7)}, accountRoot_,
                                                         kNamespace);
    EXPECT_EQ(read().front().discardRequested, true);
}

// Each case seeds one stored record, upserts a record for the same request, and expects either the
// stored or the incoming record with the case's adjustments. For example, with a selected receipt
// stored, an incoming reference 8 and durable version 4 give way to the receipt's reference 7, and
// version 4 is dropped because it is not the receipt's version 7.
TEST_F(PendingCloudDeliveryJournalTest, UpsertsMergeWithTheStoredRecordOfTheirRequest) {
    CloudDictationPendingRecord withReference = journalRecord(1);
    withReference.durableVersion = journalVersion(1);
    CloudDictationPendingRecord withoutReference = journalRecord(1, 900.0);
    withoutReference.reference.reset();
    withoutReference.wireVersion = 9;

    CloudDictationPendingRecord withReceipt = journalRecord(1);
    withReceipt.selectedReceipt = CloudDictationReceipt{journalReference(7), journalVersion(7)};
    withReceipt.durableVersion = journalVersion(3);
    CloudDictationPendingRecord laterWithReference = journalRecord(1, 700.0);
    laterWithReference.reference = journalReference(8);
    laterWithReference.durableVersion = journalVersion(4);

    CloudDictationPendingRecord receiptWithoutDurable = withReceipt;
    receiptWithoutDurable.durableVersion.reset();
    CloudDictationPendingRecord matchingVersion = laterWithReference;
    matchingVersion.durableVersion = journalVersion(7);

    CloudDictationPendingRecord earlyBare = journalRecord(1, 100.0);
    earlyBare.reference.reset();
    CloudDictationPendingRecord lateBare = journalRecord(1, 800.0);
    lateBare.reference.reset();
    CloudDictationPendingRecord lateBareOther = lateBare;
    lateBareOther.wireVersion = 3;

    struct Case {
        const char* name;
        CloudDictationPendingRecord stored;
        CloudDictationPendingRecord incoming;
        std::function<void(CloudDictationPendingRecord&)> expectedFrom; // applied to a copy of `stored` or `incoming`
        bool fromStored;
    };
    const Case cases[] = {
        {"no reference never displaces one", withReference, withoutReference, [](auto&) {}, true},
        {"a selected receipt and its reference stay", withReceipt, laterWithReference,
         [&](CloudDictationPendingRecord& r) {
             r.selectedReceipt = withReceipt.selectedReceipt;
             r.reference = withReceipt.selectedReceipt->reference;
             r.durableVersion = withReceipt.durableVersion;
         },
         false},
        {"the incoming durable version stays when it is the receipt's", receiptWithoutDurable, matchingVersion,
         [&](CloudDictationPendingRecord& r) {
             r.selectedReceipt = withReceipt.selectedReceipt;
             r.reference = withReceipt.selectedReceipt->reference;
         },
         false},
        {"another durable version than the receipt's is dropped", receiptWithoutDurable, laterWithReference,
         [&](CloudDictationPendingRecord& r) {
             r.selectedReceipt = withReceipt.selectedReceipt;
             r.reference = withReceipt.selectedReceipt->reference;
             r.durableVersion.reset();
         },
         false},
        {"between two without references the earlier expiry stays", earlyBare, lateBare, [](auto&) {}, true},
        {"an equal expiry keeps the incoming record", lateBare, lateBareOther, [](auto&) {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Replaces the whole file, so each case starts from exactly one stored record.
        journal().writePendingCloudDeliveries({c.stored}, accountRoot_, kNamespace);
        upsert(c.incoming);
        CloudDictationPendingRecord expected = c.fromStored ? c.stored : c.incoming;
        c.expectedFrom(expected);
        EXPECT_EQ(read(), std::vector{expected});
    }
}

// An upsert with discardRequested false leaves the stored flag set.
TEST_F(PendingCloudDeliveryJournalTest, ARequestedDiscardIsNeverTakenBack) {
    CloudDictationPendingRecord discarded = journalRecord(1);
    discarded.discardRequested = true;
    upsert(discarded);
    CloudDictationPendingRecord later = journalRecord(1, 900.0);
    later.discardRequested = false;
    upsert(later);
    EXPECT_EQ(read().front().discardRequested, true);

    // A settled delivery queues a record without its reference; the stored record keeps its fields and gains the flag.
    journal().writePendingCloudDeliveries({journalRecord(2)}, accountRoot_, kNamespace);
    CloudDictationPendingRecord settle = journalRecord(2, 50.0);
    settle.reference.reset();
    settle.discardRequested = true;
    // The stored record has a reference and the incoming one does not, so the stored record wins
    // whole, keeping its 600 s expiry over the incoming 50 s, and only the flag is added.
    upsert(settle);
    CloudDictationPendingRecord expected = journalRecord(2);
    expected.discardRequested = true;
    EXPECT_EQ(read(), std::vector{expected});
}

TEST_F(PendingCloudDeliveryJournalTest, ADamagedJournalBlocksTheAccountUntilAnEmptyOneIsWritten) {
    // Not JSON, an object instead of an array, and a requestID that is not a UUID.
    const std::string damaged[] = {"{not json", R"({"requestID":1})", R"([{"requestID":"x"}])"};
    for (const std::string& text : damaged) {
        SCOPED_TRACE(text);
        // Every operation, including remove and mark, throws and leaves the file untouched. Only a
        // full write of an empty list replaces it, producing "[]".
        outboxWriteRaw(file(), text);
        EXPECT_THROW(read(), RecordDecodeError);
        EXPECT_THROW(upsert(journalRecord(1)), RecordDecodeError);
        EXPECT_THROW(remove(1), RecordDecodeError);
        EXPECT_THROW(
            journal().markPendingCloudDeliveriesDiscardRequested({outboxRequestID(1)}, accountRoot_, kNamespace),
            RecordDecodeError);
        EXPECT_EQ(fileText(), text);
        journal().writePendingCloudDeliveries({}, accountRoot_, kNamespace);
        EXPECT_EQ(fileText(), "[]");
        EXPECT_TRUE(read().empty());
    }
}

// The error comes from the private-file layer rather than the decoder, so an oversized file is
// refused before its contents are parsed.
TEST_F(PendingCloudDeliveryJournalTest, AJournalAboveItsSizeIsRefusedByTheFileLayer) {
    outboxWriteRaw(file(), "[" + std::string(8'192, ' ') + "]");
    try {
        read();
        ADD_FAILURE() << "an oversized journal must not be read";
    } catch (const PrivateFileBoundaryError& error) {
        EXPECT_EQ(error.code(), PrivateFileBoundaryErrorCode::resourceLimit);
    }
}

// Explicit nulls are read as absent members. The lower-case requestID is accepted on read even
// though writes produce upper case.
TEST_F(PendingCloudDeliveryJournalTest, NullOptionalMembersReadAsAbsent) {
    outboxWriteRaw(file(), R"([{"requestID":"6f9619ff-8b86-4011-b42d-00c04fc96401","reference":null,)"
                           R"("expiresAt":9e9,"expectsInsertionFormatting":false,"selectedReceipt":null}])");
    const auto records = read();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_FALSE(records.front().reference.has_value());
    EXPECT_FALSE(records.front().selectedReceipt.has_value());
}

// The test can only finish if a call made from the journal's own serial queue runs there directly
// rather than waiting on that queue.
TEST_F(PendingCloudDeliveryJournalTest, OperationsCalledOnTheJournalQueueRunInline) {
    bool ran = false;
    journal().queue().sync([&] {
        upsert(journalRecord(1));
        ran = read().size() == 1;
    });
    EXPECT_TRUE(ran);
}

// The namespace must name a single folder. ".." and "a/b" are refused before anything is created
// under the account root.
TEST_F(PendingCloudDeliveryJournalTest, AnAccountNameThatIsNotOneFolderIsRefused) {
    EXPECT_THROW(journal().readPendingCloudDeliveries(accountRoot_, ".."), PrivateFileBoundaryError);
    EXPECT_THROW(journal().writePendingCloudDeliveries({}, accountRoot_, "a/b"), PrivateFileBoundaryError);
    EXPECT_FALSE(outboxItemPresent(accountRoot_ / "a"));
}

} // namespace
} // namespace orvane::testsupport
