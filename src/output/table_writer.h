// Tables of figures as CSV: a header of column names, one row per sample, numbers that read back exactly.
#pragma once

#include "output/safe_output.h"

#include <cstdint>
#include <iosfwd>
#include <span>
#include <string>
#include <variant>
#include <vector>

namespace batch {

// A cell of a table: an integer, or a double written in its shortest form that reads back as the
// same double (NaN as an empty field).
using TTableValue = std::variant<std::int64_t, double>;

// One CSV table: the column names on the first line, then a line per row, each ending in "\n".
// A file is written through TSafeOutput: whatever stood at the path stays until Finish puts the
// complete table in its place. A stream (standard output, the script's output) takes each line
// as it comes.
class TTableWriter {
public:
    // Starts a table in the file at path; false with the reason when it cannot be opened.
    bool Open(const std::string& path, std::span<const char* const> columns, std::string& error);
    // Starts a table on out.
    void Open(std::ostream& out, std::span<const char* const> columns);

    // One row, a value per column; false with the reason when the file refuses it.
    bool AddRow(std::span<const TTableValue> row, std::string& error);

    // The table is complete: put in place of its file. False with the reason when that fails; then
    // nothing of it is left and the path holds what it held.
    bool Finish(std::string& error);
    // Drops the table being written to a file; whatever stood at the path stays.
    void Abandon();

    bool IsOpen() const { return FOpen; }
    const std::string& Path() const { return FPath; }

private:
    bool Put(const std::string& line, std::string& error);
    bool Flush(std::string& error);

    bool FOpen = false;
    std::ostream* FStream = nullptr; // or the file:
    TSafeOutput FFile;
    std::string FPath; // "-" for a stream
    std::string FBuffer; // lines on their way to the file
    std::size_t FColumns = 0;
};

// A value as it stands in a CSV field.
std::string TableField(const TTableValue& value);

} // namespace batch
