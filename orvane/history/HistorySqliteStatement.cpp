/*
 * Wraps one SQLite prepared statement. The constructor prepares it on an open connection; callers
 * bind parameters, call step until done, read columns while a row is current, then reset to run it
 * again. Each failing SQLite result becomes the archive index's unavailable failure, carrying
 * sqlite3_errstr's text.
 */
#include "orvane/history/HistorySqliteStatement.h"

#include "orvane/history/HistoryArchiveIndexFailure.h"

#include <sqlite3.h>

namespace orvane {

HistorySqliteStatement::HistorySqliteStatement(sqlite3* database, std::string_view sql) : database_(database) {
    if (database_ == nullptr) {
        throw HistoryArchiveIndexFailure::unavailable("the database is closed");
    }
    // The copy gives prepare NUL-terminated text, which it needs because the length passed is -1
    // and a string_view need not end in NUL.
    const std::string text(sql);
    const char* tail = nullptr;
    const int result = sqlite3_prepare_v2(database_, text.c_str(), -1, &statement_, &tail);
    if (result != SQLITE_OK || statement_ == nullptr) {
        // Finalizing a null statement is a no-op in SQLite, so this also covers a prepare that
        // failed before allocating one.
        sqlite3_finalize(statement_);
        statement_ = nullptr;
        throw HistoryArchiveIndexFailure::unavailable("prepare failed: " + std::string(sqlite3_errstr(result)));
    }
}

HistorySqliteStatement::~HistorySqliteStatement() {
    sqlite3_finalize(statement_);
}

void HistorySqliteStatement::check(int result, std::string_view what) const {
    if (result != SQLITE_OK) {
        throw HistoryArchiveIndexFailure::unavailable(std::string(what) + ": " + sqlite3_errstr(result));
    }
}

void HistorySqliteStatement::bindText(int index, std::string_view text) {
    // SQLITE_TRANSIENT makes SQLite copy the bytes during the call, so the view may point at a
    // temporary.
    check(sqlite3_bind_text64(statement_, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8), "bind");
}

void HistorySqliteStatement::bindDouble(int index, double value) {
    check(sqlite3_bind_double(statement_, index, value), "bind");
}

void HistorySqliteStatement::bindInt64(int index, std::int64_t value) {
    check(sqlite3_bind_int64(statement_, index, value), "bind");
}

void HistorySqliteStatement::bindOptionalText(int index, const std::optional<std::string>& text) {
    if (text) {
        bindText(index, *text);
    } else {
        check(sqlite3_bind_null(statement_, index), "bind");
    }
}

void HistorySqliteStatement::bindBlob(int index, std::span<const std::uint8_t> bytes) {
    check(sqlite3_bind_blob64(statement_, index, bytes.data(), bytes.size(), SQLITE_TRANSIENT), "bind");
}

HistorySqliteStatement::Step HistorySqliteStatement::step() {
    const int result = sqlite3_step(statement_);
    if (result == SQLITE_ROW) {
        return Step::row;
    }
    if (result == SQLITE_DONE) {
        return Step::done;
    }
    // Every other result, busy and constraint errors included, throws rather than being returned.
    throw HistoryArchiveIndexFailure::unavailable("step failed: " + std::string(sqlite3_errstr(result)));
}

void HistorySqliteStatement::reset() {
    // After reset, clear_bindings sets every parameter back to NULL, so a parameter left unbound
    // in the next run cannot keep the previous run's value.
    sqlite3_reset(statement_);
    sqlite3_clear_bindings(statement_);
}

bool HistorySqliteStatement::columnIsNull(int column) const {
    return sqlite3_column_type(statement_, column) == SQLITE_NULL;
}

std::int64_t HistorySqliteStatement::columnInt64(int column) const {
    return sqlite3_column_int64(statement_, column);
}

double HistorySqliteStatement::columnDouble(int column) const {
    return sqlite3_column_double(statement_, column);
}

std::string HistorySqliteStatement::columnText(int column) const {
    const auto* text = sqlite3_column_text(statement_, column);
    const int size = sqlite3_column_bytes(statement_, column);
    // A NULL column yields an empty string, the same as empty text; columnIsNull tells them apart.
    return text == nullptr ? std::string() : std::string(reinterpret_cast<const char*>(text), size);
}

std::optional<std::span<const std::uint8_t>> HistorySqliteStatement::columnBlob(int column) const {
    const void* blob = sqlite3_column_blob(statement_, column);
    const int size = sqlite3_column_bytes(statement_, column);
    // SQLite returns a null pointer for a zero-length blob as well as for NULL, so both come back
    // as none. The span points into SQLite's memory and holds only until the next step, reset or
    // finalize.
    if (blob == nullptr) {
        return std::nullopt;
    }
    return std::span(static_cast<const std::uint8_t*>(blob), static_cast<std::size_t>(size));
}

} // namespace orvane
