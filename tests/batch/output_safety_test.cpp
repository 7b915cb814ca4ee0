// Tests that an output of ruziveduz-batch never destroys what stood at its path: failures of png and video.
#include "batch_files.h"

#include <algorithm>
#include <string>
#include <vector>

namespace {

namespace fs = batchtest::fs;
using batchtest::IsDevFull;
using batchtest::Slurp;
using batchtest::Snapshot;

// Ways a write can fail, set up in the scratch folder.
enum class TFailure {
    FileTooLarge, // a size limit makes the write fail halfway, as a full disk would
    DiskFull, // the target is /dev/full, or leads there: every write reports ENOSPC
    NoPermission, // an unwritable folder, a read-only file; root loses its power to override permissions
    UnknownExtension,
};

struct TSafetyCase {
    const char* What;
    const char* PngTarget;
    const char* VideoTarget;
    TFailure Failure;
    const char* PngReason;
    const char* VideoReason;
};

constexpr TSafetyCase SafetyCases[] = {
    {"a regular file is kept", "keep.png", "keep.mkv", TFailure::FileTooLarge, "File too large", "File too large"},
    {"the file a link points to is kept", "link.png", "link.mkv", TFailure::FileTooLarge, "File too large",
        "File too large"},
    {"a link to /dev/full stays", "full.png", "full.mkv", TFailure::DiskFull, "No space left on device",
        "No space left on device"},
    {"/dev/full itself stays", "/dev/full", "/dev/full", TFailure::DiskFull, "No space left on device",
        "No space left on device"},
    {"an unwritable folder stays empty", "ro/frame.png", "ro/clip.mkv", TFailure::NoPermission, "Permission denied",
        "Permission denied"},
    {"a read-only file is kept", "locked.png", "locked.mkv", TFailure::NoPermission, "Permission denied",
        "Permission denied"},
    {"an unknown extension writes nothing", "frame.jpg", "clip.avi", TFailure::UnknownExtension,
        "unknown extension (use .png, or none)", "unknown extension (use .mp4, .webm, .gif or .mkv)"},
};

class OutputSafety : public batchtest::TBatchFolder {
protected:
    void SetUp() override
    {
        TBatchFolder::SetUp();
        for (const char* ext : {"png", "mkv"}) {
            std::ofstream(File(std::string("keep.") + ext)) << "precious " << ext;
            std::ofstream(File(std::string("real.") + ext)) << "precious real " << ext;
            fs::create_symlink(std::string("real.") + ext, File(std::string("link.") + ext));
            fs::create_symlink("/dev/full", File(std::string("full.") + ext));
            std::ofstream(File(std::string("locked.") + ext)) << "precious locked " << ext;
            fs::permissions(File(std::string("locked.") + ext),
                fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
        }
        fs::create_directory(File("ro"));
        fs::permissions(File("ro"),
            fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read | fs::perms::group_exec
                | fs::perms::others_read | fs::perms::others_exec);
    }

    // Shell words before the program that bring about the failure.
    static std::string Prefix(TFailure failure)
    {
        if (failure == TFailure::FileTooLarge)
            return "ulimit -f 2 && trap '' XFSZ && "; // 1 or 2 KiB, as the shell counts blocks
        return failure == TFailure::NoPermission ? batchtest::WithoutOverride() : "";
    }
};

TEST_F(OutputSafety, AFailedPngOrVideoLeavesWhatStoodAtItsPathAndNoPartialFile)
{
    ASSERT_TRUE(IsDevFull());
    for (const TSafetyCase& c : SafetyCases) {
        for (const bool video : {false, true}) {
            const std::string target = video ? c.VideoTarget : c.PngTarget;
            SCOPED_TRACE(std::string(c.What) + (video ? ", video " : ", png ") + target);
            // A video target without an extension (a device) is given its format on the line.
            const std::string format = batchtest::fs::path(target).has_extension() ? "" : " format mkv";
            const std::string script = video ? "create\nvideo " + target + format + "\ntick 3\nvideo off\n"
                                             : "create\ntick\npng " + target + "\n";
            const auto before = Snapshot(Dir);
            EXPECT_EQ(RunProgram("-", script, Prefix(c.Failure)), 2);

            const std::string command = video ? "video" : "png";
            const std::string reason = video ? c.VideoReason : c.PngReason;
            const std::string message = c.Failure == TFailure::UnknownExtension || reason.rfind("unknown", 0) == 0
                ? command + ": '" + target + "': " + reason
                : command + ": cannot write '" + target + "': " + reason;
            // A video may fail when it starts, at a tick or when it is finished, as the bytes reach the file.
            const std::string lines = video ? "234" : "3";
            ASSERT_GE(Err.size(), 10u) << Err;
            EXPECT_EQ(Err.substr(0, 8), "<stdin>:") << Err;
            EXPECT_NE(lines.find(Err[8]), std::string::npos) << Err;
            EXPECT_EQ(Err.substr(9), ": " + message + "\n");
            EXPECT_EQ(Snapshot(Dir), before);
            EXPECT_TRUE(IsDevFull());
        }
    }
}

TEST_F(OutputSafety, ACompletedOutputReplacesTheFileALinkPointsToAndKeepsItsPermissions)
{
    fs::permissions(File("real.png"), fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    fs::permissions(File("keep.mkv"), fs::perms::owner_read | fs::perms::owner_write);
    const std::string gifLink = File("clip.gif");
    fs::create_symlink("sub/dangling.gif", gifLink); // a link to a file not there yet
    fs::create_directory(File("sub"));
    ASSERT_EQ(RunProgram("-", "create\ntick\npng link.png\nvideo keep.mkv\ntick 2\nvideo clip.gif\ntick\n"), 0) << Err;
    EXPECT_EQ(Err, "");

    EXPECT_TRUE(fs::is_symlink(File("link.png")));
    EXPECT_EQ(Slurp(File("real.png")).substr(0, 8), "\x89PNG\r\n\x1a\n");
    EXPECT_EQ(fs::status(File("real.png")).permissions() & fs::perms::all,
        fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    EXPECT_EQ(Slurp(File("keep.mkv")).substr(0, 4), "\x1a\x45\xdf\xa3"); // Matroska's EBML header
    EXPECT_EQ(fs::status(File("keep.mkv")).permissions() & fs::perms::all,
        fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_TRUE(fs::is_symlink(gifLink));
    EXPECT_EQ(Slurp(File("sub/dangling.gif")).substr(0, 6), "GIF89a");
    // Nothing but the outputs themselves: no temporary file stayed.
    for (const char* name : {"", "sub"}) {
        for (const auto& entry : fs::directory_iterator(Dir / name))
            EXPECT_NE(entry.path().filename().string()[0], '.') << entry.path();
    }
}

TEST_F(OutputSafety, AWholeRunVideoThatCannotBeWrittenStopsTheRunBeforeTheFirstLine)
{
    const auto before = Snapshot(Dir);
    EXPECT_EQ(RunProgram("--video full.mkv", "labels\ntick 2\nlabels\n"), 2);
    EXPECT_EQ(Out, "count=0000 mouse-radius=50 interakt-radius=40\n"); // the run went as far as the first tick
    EXPECT_EQ(Err, "<stdin>:2: --video: cannot write 'full.mkv': No space left on device\n");
    EXPECT_EQ(RunProgram("--video ro/clip.mkv", "labels\n", Prefix(TFailure::NoPermission)), 2);
    EXPECT_EQ(Out, "");
    EXPECT_EQ(Err, "<stdin>: --video: cannot write 'ro/clip.mkv': Permission denied\n");
    EXPECT_EQ(Snapshot(Dir), before);
}

// A table replaces what stood at its path only once complete: at "table off" or at the end of the script.
TEST_F(OutputSafety, ATableReplacesAFileOnlyWhenCompleteAndAFailedOneLeavesItAsItWas)
{
    const std::string script = "create\ntable keep.csv every 2\ntick 5\n";
    std::ofstream(File("keep.csv")) << "precious csv";
    std::ofstream(File("real.csv")) << "precious real csv";
    fs::create_symlink("real.csv", File("link.csv"));
    fs::create_symlink("/dev/full", File("full.csv"));
    const auto before = Snapshot(Dir);

    // Stopped by a later line: nothing of the table is left.
    EXPECT_EQ(RunProgram("-", script + "bogus\n"), 2);
    EXPECT_EQ(Err, "<stdin>:4: unknown command 'bogus'\n");
    EXPECT_EQ(Snapshot(Dir), before);
    EXPECT_EQ(RunProgram("--table keep.csv", "create\ntick 2\nmouse 1\n"), 2);
    EXPECT_EQ(Snapshot(Dir), before);

    // A disk that fills up, or a file too large: the table's line or option is blamed, at its end.
    EXPECT_EQ(RunProgram("-", "table full.csv\ntick 3\ntable off\n"), 2);
    EXPECT_EQ(Err, "<stdin>:3: table: cannot write 'full.csv': No space left on device\n");
    EXPECT_EQ(RunProgram("--table full.csv", "tick 3\n"), 2);
    EXPECT_EQ(Err, "<stdin>: --table: cannot write 'full.csv': No space left on device\n");
    EXPECT_EQ(RunProgram("-", "create\ntable link.csv\ntick 100\n", "ulimit -f 8 && trap '' XFSZ && "), 2);
    EXPECT_TRUE(Err.starts_with("<stdin>:")) << Err;
    EXPECT_TRUE(Err.ends_with(": table: cannot write 'link.csv': File too large\n")) << Err;
    EXPECT_EQ(RunProgram("-", "table ro/t.csv\n", batchtest::WithoutOverride()), 2);
    EXPECT_EQ(Err, "<stdin>:1: table: cannot write 'ro/t.csv': Permission denied\n");
    EXPECT_EQ(Snapshot(Dir), before);
    EXPECT_TRUE(IsDevFull());

    // Complete: the file is replaced, through the link, by the header and the rows at ticks 2 and 4.
    ASSERT_EQ(RunProgram("-", script + "table off\ntick 3\n"), 0) << Err;
    ASSERT_EQ(RunProgram("-", "create\ntable link.csv every 2\ntick 5\n"), 0) << Err;
    const std::string table = Slurp(File("keep.csv"));
    EXPECT_TRUE(table.starts_with("tick,agents,")) << table;
    EXPECT_EQ(std::count(table.begin(), table.end(), '\n'), 3);
    EXPECT_TRUE(table.find("\n2,100,") != std::string::npos && table.find("\n4,100,") != std::string::npos) << table;
    EXPECT_EQ(Slurp(File("real.csv")), table);
    EXPECT_TRUE(fs::is_symlink(File("link.csv")));
    for (const auto& entry : fs::directory_iterator(Dir))
        EXPECT_NE(entry.path().filename().string()[0], '.') << entry.path();
}

// Every format's muxer and encoder let go of what they hold when writing fails midway (the GIF
// muxer kept its last packet until a trailer, which a failed video never wrote: a leak that the
// sanitizer build reports as a message on standard error).
TEST_F(OutputSafety, AVideoThatFailsMidwayEndsCleanlyInEveryFormat)
{
    for (const char* ext : {"mp4", "webm", "gif", "mkv"}) {
        SCOPED_TRACE(ext);
        const std::string name = std::string("disk-full.") + ext;
        fs::create_symlink("/dev/full", File(name));
        EXPECT_EQ(RunProgram("-", "video " + name + "\ntick 3\ntick\nvideo off\n"), 2);
        // At a tick, or at the end where the muxer holds everything until then: one line either way.
        const std::string message = "video: cannot write '" + name + "': No space left on device\n";
        EXPECT_TRUE(Err.starts_with("<stdin>:") && Err.ends_with(message)) << Err;
        EXPECT_EQ(std::count(Err.begin(), Err.end(), '\n'), 1) << Err;
    }
}

} // namespace
