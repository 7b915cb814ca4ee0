// Shared by the batch tool's file tests: a scratch folder per test and the program run through the shell.
#pragma once

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

namespace batchtest {

namespace fs = std::filesystem;

inline std::string Slurp(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

// Everything in a folder, recursively: kind, link target or content. Equal snapshots before and
// after a run mean that the run changed nothing and left no partial file behind.
inline std::map<std::string, std::string> Snapshot(const fs::path& dir)
{
    std::map<std::string, std::string> entries;
    for (const auto& entry : fs::recursive_directory_iterator(dir)) {
        const std::string name = fs::relative(entry.path(), dir).string();
        if (entry.is_symlink())
            entries[name] = "link to " + fs::read_symlink(entry.path()).string();
        else if (entry.is_directory())
            entries[name] = "folder";
        else
            entries[name] = "file: " + Slurp(entry.path().string());
    }
    return entries;
}

inline bool IsDevFull()
{
    struct stat st;
    return stat("/dev/full", &st) == 0 && S_ISCHR(st.st_mode) && major(st.st_rdev) == 1 && minor(st.st_rdev) == 7;
}

// Shell words before the program that take away root's power to write where permissions forbid
// it (an unwritable folder, a read-only file); nothing for anyone else.
inline std::string WithoutOverride()
{
    return geteuid() == 0 ? "setpriv --bounding-set=-dac_override,-dac_read_search " : "";
}

// A scratch folder per test, removed afterwards (made writable again first, should a test have
// taken that away).
class TBatchFolder : public ::testing::Test {
protected:
    void SetUp() override
    {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string name = std::string(info->test_suite_name()) + "-" + info->name();
        for (char& c : name)
            if (c == '/')
                c = '-';
        Dir = fs::temp_directory_path() / ("ruziveduz-batch-test-" + std::to_string(getpid()) + "-" + name);
        RemoveDir();
        fs::create_directories(Dir);
    }
    void TearDown() override { RemoveDir(); }

    void RemoveDir()
    {
        std::error_code ec;
        for (const auto& entry : fs::recursive_directory_iterator(Dir, ec))
            if (entry.is_directory(ec) && !entry.is_symlink(ec))
                fs::permissions(entry.path(), fs::perms::owner_all, fs::perm_options::add, ec);
        fs::remove_all(Dir, ec);
    }

    std::string File(const std::string& name) const { return (Dir / name).string(); }

    // Runs ruziveduz-batch with arguments (shell words) and the script text on standard input,
    // after the shell commands in prefix (limits, a lesser privilege); returns its exit status.
    int RunProgram(const std::string& arguments, const std::string& script, const std::string& prefix = "")
    {
        std::ofstream(File("stdin.txt")) << script;
        const std::string command = "cd '" + Dir.string() + "' && " + prefix + "'" + RUZIVEDUZ_BATCH_PROGRAM + "' "
            + arguments + " <stdin.txt >stdout.txt 2>stderr.txt";
        const int status = std::system(command.c_str());
        Out = Slurp(File("stdout.txt"));
        Err = Slurp(File("stderr.txt"));
        fs::remove(File("stdin.txt"));
        fs::remove(File("stdout.txt"));
        fs::remove(File("stderr.txt"));
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    fs::path Dir;
    std::string Out, Err;
};

} // namespace batchtest
