// ruziveduz-batch: the swarm simulation run from a script, with no window system.
#include "batch/script.h"

#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>

namespace {

int UsageError(const std::string& message)
{
    std::cerr << "ruziveduz-batch: " << message << "\nTry 'ruziveduz-batch --help'.\n";
    return batch::ExitScriptError;
}

bool ParsePpi(const std::string& text, int& ppi)
{
    const char* first = text.data();
    const char* last = text.data() + text.size();
    const auto [end, ec] = std::from_chars(first, last, ppi);
    return first != last && end == last && ec == std::errc() && ppi >= batch::MinPpi && ppi <= batch::MaxPpi;
}

} // namespace

int main(int argc, char** argv)
{
    try {
        int ppi = batch::DefaultPpi;
        bool ppiGiven = false;
        std::string script = "-";
        bool haveScript = false;
        bool optionsEnded = false;
        for (int i = 1; i < argc; ++i) {
            const std::string arg = argv[i];
            if (!optionsEnded && (arg == "--help" || arg == "-h")) {
                std::cout << batch::BatchUsage();
                return 0;
            }
            if (!optionsEnded && (arg == "--ppi" || arg.rfind("--ppi=", 0) == 0)) {
                std::string value;
                if (arg == "--ppi") {
                    if (i + 1 == argc)
                        return UsageError("--ppi needs a number");
                    value = argv[++i];
                } else {
                    value = arg.substr(6);
                }
                if (!ParsePpi(value, ppi))
                    return UsageError("--ppi must be a whole number from " + std::to_string(batch::MinPpi) + " to "
                        + std::to_string(batch::MaxPpi) + ", not '" + value + "'");
                ppiGiven = true;
                continue;
            }
            if (!optionsEnded && arg == "--") {
                optionsEnded = true;
                continue;
            }
            if (!optionsEnded && arg.size() > 1 && arg[0] == '-')
                return UsageError("unknown option '" + arg + "'");
            if (haveScript)
                return UsageError("more than one script given ('" + script + "' and '" + arg + "')");
            script = arg;
            haveScript = true;
        }

        batch::TBatchOptions options;
        options.Progress = isatty(STDERR_FILENO) != 0;
        options.PpiGiven = ppiGiven;

        int status = 0;
        if (script == "-") {
            status = batch::RunBatchScript(std::cin, "<stdin>", ppi, std::cout, std::cerr, options);
        } else {
            std::error_code ec;
            if (std::filesystem::is_directory(script, ec)) {
                std::cerr << "ruziveduz-batch: cannot open script '" << script << "': " << std::strerror(EISDIR)
                          << '\n';
                return batch::ExitScriptError;
            }
            std::ifstream file(script, std::ios::binary);
            if (!file) {
                std::cerr << "ruziveduz-batch: cannot open script '" << script << "': " << std::strerror(errno) << '\n';
                return batch::ExitScriptError;
            }
            status = batch::RunBatchScript(file, script, ppi, std::cout, std::cerr, options);
        }
        std::cout.flush();
        if (!std::cout) {
            std::cerr << "ruziveduz-batch: cannot write standard output\n";
            return batch::ExitScriptError;
        }
        return status;
    } catch (const std::exception& e) {
        std::cerr << "ruziveduz-batch: " << e.what() << '\n';
        return 1;
    }
}
