// Fuzz target for the outputs: any bytes as a script whose png, video, table and seed lines really write files, all
// of them in a private folder.
//
// Besides crashes and sanitizer reports, it checks after every input what a user relies on: no temporary
// (".part") file is left in the folder, and nothing beside the folder was created, removed or changed.
// An input with a '/' is passed over: without one, every name a script gives is a name inside the
// folder, which holds nothing but what the last run wrote (emptied before each input, so there is no
// link to lead out of it). Also built without libFuzzer, for the replay driver that ctest runs.
#include "script/script.h"

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>

namespace {

namespace fs = std::filesystem;

// A small drawing area keeps each frame and video cheap.
constexpr int FuzzPpi = 24;
constexpr char SentinelText[] = "beside the folder: never touched\n";

[[noreturn]] void Fail(const std::string& why)
{
    std::fprintf(stderr, "output_script_fuzzer: %s\n", why.c_str());
    std::abort();
}

// The private folder, made once: PARENT/work is where the scripts write (the working folder), and
// PARENT/sentinel stands beside it.
struct TFolder {
    fs::path Parent, Work;

    TFolder()
    {
        char name[] = "/tmp/ruziveduz-output-fuzz-XXXXXX";
        if (!mkdtemp(name))
            Fail("cannot make a private folder");
        Parent = name;
        Work = Parent / "work";
        fs::create_directory(Work);
        std::ofstream(Parent / "sentinel") << SentinelText;
        if (chdir(Work.c_str()) != 0)
            Fail("cannot enter the private folder");
        std::atexit([] {
            std::error_code ec;
            fs::remove_all(Folder().Parent, ec);
        });
    }

    static TFolder& Folder()
    {
        static TFolder folder;
        return folder;
    }
};

std::string Slurp(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void CheckAndEmpty(const TFolder& folder)
{
    std::error_code ec;
    if (fs::current_path(ec) != folder.Work)
        Fail("the working folder changed");
    std::set<std::string> beside;
    for (const auto& entry : fs::directory_iterator(folder.Parent))
        beside.insert(entry.path().filename().string());
    if (beside != std::set<std::string>{"sentinel", "work"})
        Fail("something beside the folder was created or removed");
    if (Slurp(folder.Parent / "sentinel") != SentinelText)
        Fail("the file beside the folder changed");
    for (const auto& entry : fs::directory_iterator(folder.Work)) {
        const std::string name = entry.path().filename().string();
        if (name.size() >= 5 && name.compare(name.size() - 5, 5, ".part") == 0)
            Fail("a temporary file was left: " + name);
        if (entry.is_directory() && !entry.is_symlink())
            Fail("a folder appeared: " + name);
        fs::remove(entry.path(), ec);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const TFolder& folder = TFolder::Folder();
    const std::string script(reinterpret_cast<const char*>(data), size);
    if (script.find('/') != std::string::npos)
        return -1; // could name a place outside the folder; not kept in the corpus
    batch::TBatchOptions options;
    options.MaxTicks = 200;
    options.MaxAgents = 500;
    options.MaxPpi = 2 * FuzzPpi;
    options.WriteFiles = true;

    std::istringstream in(script);
    std::ostringstream out, err;
    const int status = batch::RunBatchScript(in, "fuzz", FuzzPpi, out, err, options);
    if (status != 0 && status != batch::ExitScriptError)
        Fail("exit status " + std::to_string(status) + "\n" + err.str());
    CheckAndEmpty(folder);
    return 0;
}
