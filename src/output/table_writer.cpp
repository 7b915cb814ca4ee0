// CSV tables written aside and renamed into place when complete, or straight onto a stream.
#include "output/table_writer.h"

#include "output/shortest_double.h"

#include <charconv>
#include <cmath>
#include <ostream>
#include <stdexcept>

namespace batch {

namespace {

// Lines gather up to this many bytes before they go to the file.
constexpr std::size_t FlushSize = std::size_t{64} * 1024;

std::string HeaderLine(std::span<const char* const> columns)
{
    std::string line;
    for (std::size_t i = 0; i < columns.size(); ++i)
        line += (i > 0 ? "," : "") + std::string(columns[i]);
    return line + "\n";
}

} // namespace

std::string TableField(const TTableValue& value)
{
    char text[32];
    std::to_chars_result result{};
    if (const auto* integer = std::get_if<std::int64_t>(&value)) {
        result = std::to_chars(text, text + sizeof text, *integer);
    } else {
        const double real = std::get<double>(value);
        if (std::isnan(real))
            return "";
#ifdef __cpp_lib_to_chars
        result = std::to_chars(text, text + sizeof text, real); // shortest form that reads back the same
#else
        // A library without std::to_chars for doubles (the web page's): the same text, made another way.
        return ShortestDouble(real);
#endif
    }
    return {text, result.ptr};
}

bool TTableWriter::Open(const std::string& path, std::span<const char* const> columns, std::string& error)
{
    Abandon();
    if (!FFile.Open(path, error))
        return false;
    FOpen = true;
    FPath = path;
    FColumns = columns.size();
    FBuffer = HeaderLine(columns);
    return true;
}

void TTableWriter::Open(std::ostream& out, std::span<const char* const> columns)
{
    Abandon();
    FOpen = true;
    FStream = &out;
    FPath = "-";
    FColumns = columns.size();
    std::string error;
    Put(HeaderLine(columns), error);
}

bool TTableWriter::AddRow(std::span<const TTableValue> row, std::string& error)
{
    if (!FOpen || row.size() != FColumns)
        throw std::logic_error("a table row that does not fit the table");
    std::string line;
    for (std::size_t i = 0; i < row.size(); ++i)
        line += (i > 0 ? "," : "") + TableField(row[i]);
    return Put(line + "\n", error);
}

bool TTableWriter::Put(const std::string& line, std::string& error)
{
    if (FStream) {
        // The stream's own failure is seen by whoever owns it, as for any other output line.
        *FStream << line;
        return true;
    }
    FBuffer += line;
    return FBuffer.size() < FlushSize || Flush(error);
}

bool TTableWriter::Flush(std::string& error)
{
    const bool ok = FFile.Write(FBuffer.data(), FBuffer.size(), error);
    FBuffer.clear();
    if (!ok)
        Abandon();
    return ok;
}

bool TTableWriter::Finish(std::string& error)
{
    if (!FOpen)
        return true;
    if (FStream) {
        FStream = nullptr;
        FOpen = false;
        return true;
    }
    if (!Flush(error))
        return false;
    FOpen = false;
    return FFile.Commit(error);
}

void TTableWriter::Abandon()
{
    FFile.Abandon();
    FStream = nullptr;
    FOpen = false;
    FBuffer.clear();
}

} // namespace batch
