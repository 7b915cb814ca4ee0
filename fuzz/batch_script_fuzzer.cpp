// Fuzz target for ruziveduz-batch's script reader: any bytes as a script, run with harness limits.
//
// Besides crashes and sanitizer reports (the build adds them), it checks what a script author
// relies on: the run ends with status 0 or 2, and every "SCRIPT:LINE:" report names a line that
// the script has. Also built without libFuzzer, for the replay driver that ctest runs.
#include "script/script.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>

namespace {

// A small drawing area keeps each frame cheap, so the fuzzer spends its time on the reader.
constexpr int FuzzPpi = 24;
constexpr char ScriptName[] = "fuzz";

[[noreturn]] void Fail(const std::string& why, const std::string& err)
{
    std::fprintf(stderr, "batch_script_fuzzer: %s\n--- standard error of the run ---\n%s\n", why.c_str(), err.c_str());
    std::abort();
}

// Lines as std::getline sees them: every '\n' ends one, and text after the last '\n' is one more.
std::int64_t CountLines(const std::string& text)
{
    std::int64_t lines = 0;
    for (const char c : text)
        lines += c == '\n';
    return lines + (!text.empty() && text.back() != '\n' ? 1 : 0);
}

void CheckReports(const std::string& err, std::int64_t lines, int status)
{
    const std::string prefix = std::string(ScriptName) + ":";
    int reports = 0;
    std::istringstream in(err);
    for (std::string line; std::getline(in, line);) {
        if (line.rfind(prefix, 0) != 0)
            continue;
        ++reports;
        std::size_t end = prefix.size();
        while (end < line.size() && line[end] >= '0' && line[end] <= '9')
            ++end;
        if (end == prefix.size() || end >= line.size() || line[end] != ':')
            Fail("a report without a line number: " + line, err);
        const long long number = std::atoll(line.c_str() + prefix.size());
        if (number < 1 || number > lines)
            Fail("a report names line " + std::to_string(number) + " of a script with " + std::to_string(lines)
                    + " lines",
                err);
    }
    if (status == batch::ExitScriptError && reports != 1)
        Fail("status 2 with " + std::to_string(reports) + " line reports", err);
    if (status == 0 && reports != 0)
        Fail("status 0 with a line report", err);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string script(reinterpret_cast<const char*>(data), size);
    batch::TBatchOptions options;
    options.MaxTicks = 200;
    options.MaxAgents = 500;
    options.MaxPpi = 2 * FuzzPpi; // a ppi line may choose another layout, but a small one
    options.WriteFiles = false;

    std::istringstream in(script);
    std::ostringstream out, err;
    const int status = batch::RunBatchScript(in, ScriptName, FuzzPpi, out, err, options);
    if (status != 0 && status != batch::ExitScriptError)
        Fail("exit status " + std::to_string(status), err.str());
    CheckReports(err.str(), CountLines(script), status);
    return 0;
}
