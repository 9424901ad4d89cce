#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

struct sqlite3;
struct sqlite3_stmt;

namespace orvane {

// One prepared statement of the archive index, finalized when it goes out of scope. Values only ever reach SQL through
// the bind calls (copied by SQLite at binding); statement texts are constants of the index. Every failure is the
// index's `unavailable`.
class HistorySqliteStatement {
public:
    enum class Step { row, done };

    HistorySqliteStatement(sqlite3* database, std::string_view sql);
    HistorySqliteStatement(const HistorySqliteStatement&) = delete;
    HistorySqliteStatement& operator=(const HistorySqliteStatement&) = delete;
    ~HistorySqliteStatement();

    // Parameters are numbered from 1.
    void bindText(int index, std::string_view text);
    void bindDouble(int index, double value);
    void bindInt64(int index, std::int64_t value);
    void bindBlob(int index, std::span<const std::uint8_t> bytes);
    // NULL when `text` is none.
    void bindOptionalText(int index, const std::optional<std::string>& text);

    // A row or the end; any other result is `unavailable`.
    Step step();
    // Makes the statement ready to run again with new bindings.
    void reset();

    bool columnIsNull(int column) const;
    std::int64_t columnInt64(int column) const;
    double columnDouble(int column) const;
    std::string columnText(int column) const;
    // The bytes of a blob column; none when the column holds no blob pointer.
    std::optional<std::span<const std::uint8_t>> columnBlob(int column) const;

private:
    void check(int result, std::string_view what) const;

    sqlite3* database_;
    sqlite3_stmt* statement_ = nullptr;
};

} // namespace orvane
