// Tests of ruziveduz-batch with streams and pipes: outputs named by the process's own streams, scripts read from
// pipes given by name with standard error on a terminal, and outputs into named pipes with no reader or a slow one.
#include "batch_files.h"
#include "output/safe_output.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = batchtest::fs;
using batchtest::Slurp;

constexpr char PngSignature[] = "\x89PNG\r\n\x1a\n";

// Whether text holds a whole PNG from offset on: its signature and its end chunk at the very end.
bool WholePngAt(const std::string& text, std::size_t offset)
{
    return text.size() > offset + 20 && text.compare(offset, 8, PngSignature) == 0
        && text.compare(text.size() - 8, 4, "IEND") == 0;
}

class BatchStreams : public batchtest::TBatchFolder {
protected:
    // Runs a shell command in the scratch folder with the program's path in $B; its exit status.
    int Shell(const std::string& command)
    {
        const std::string full = "cd '" + Dir.string() + "' && B='" + RUZIVEDUZ_BATCH_PROGRAM + "'; " + command;
        const int status = std::system(("bash -c " + Quoted(full)).c_str());
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    static std::string Quoted(const std::string& s)
    {
        std::string q = "'";
        for (const char c : s)
            q += c == '\'' ? std::string("'\\''") : std::string(1, c);
        return q + "'";
    }
};

// `ruziveduz-batch script >> run.log` with "png /dev/stdout" in the script: the frame is appended to
// the log, never renamed over it (which lost everything the log held). The same for the other
// names of the process's streams, for a link to one, for --video and for tables.
TEST_F(BatchStreams, AnOutputNamedByTheProcesssOwnStreamGoesIntoThatStream)
{
    const struct {
        const char* Target; // of the png line
        const char* Redirection;
    } cases[] = {
        {"/dev/stdout", ">> run.log"}, {"/dev/stderr", "2>> run.log"}, {"/dev/fd/3", "3>> run.log"},
        {"/proc/self/fd/3", "3>> run.log"}, {"/dev/./fd/../stdout", ">> run.log"},
        {"out.png", ">> run.log"}, // a link to /dev/stdout
    };
    fs::create_symlink("/dev/stdout", File("out.png"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Target);
        std::ofstream(File("run.log")) << "what the log held\n";
        std::ofstream(File("s.txt")) << "create\ntick 2\npng " << c.Target << "\n";
        ASSERT_EQ(Shell(std::string("\"$B\" s.txt ") + c.Redirection), 0);
        const std::string log = Slurp(File("run.log"));
        EXPECT_EQ(log.rfind("what the log held\n", 0), 0u) << log.substr(0, 40);
        EXPECT_TRUE(WholePngAt(log, 18));
        for (const auto& entry : fs::directory_iterator(Dir))
            EXPECT_NE(entry.path().filename().string()[0], '.') << entry.path();
    }
    EXPECT_TRUE(fs::is_symlink(File("out.png")));

    // A whole run's video into a link to standard output, and a table into a descriptor.
    std::ofstream(File("run.log")) << "log\n";
    std::ofstream(File("t.log")) << "table log\n";
    fs::create_symlink("/dev/stdout", File("clip.mkv"));
    ASSERT_EQ(Shell("\"$B\" --video clip.mkv --table /dev/fd/3 <<< $'create\\ntick 3' >> run.log 3>> t.log"), 0);
    const std::string video = Slurp(File("run.log"));
    EXPECT_EQ(video.substr(0, 8), "log\n\x1a\x45\xdf\xa3"); // Matroska's header after the log's line
    const std::string table = Slurp(File("t.log"));
    EXPECT_EQ(table.rfind("table log\ntick,agents,", 0), 0u) << table;
    EXPECT_TRUE(fs::is_symlink(File("clip.mkv")));

    // A descriptor that is not open is an error like any other.
    EXPECT_EQ(Shell("\"$B\" <<< 'png /dev/fd/9' 2> err.txt"), 2);
    EXPECT_EQ(Slurp(File("err.txt")), "<stdin>:1: png: cannot write '/dev/fd/9': Bad file descriptor\n");
}

// Runs a shell command with standard error on a new terminal and standard output into out.txt,
// as a user runs the program at a prompt; what the terminal showed in *terminal. Exit status.
int OnATerminal(const std::string& dir, const std::string& command, std::string* terminal)
{
    int master = -1;
    const pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
    if (pid < 0)
        return -1;
    if (pid == 0) {
        if (chdir(dir.c_str()) != 0)
            _exit(127);
        const int out = open("out.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (out < 0 || dup2(out, STDOUT_FILENO) < 0)
            _exit(127);
        execl("/bin/bash", "bash", "-c", command.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    // Read until the terminal closes (EIO once the child is gone), at most a minute.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    char buffer[4096];
    while (std::chrono::steady_clock::now() < end) {
        pollfd p{master, POLLIN, 0};
        if (poll(&p, 1, 200) <= 0)
            continue;
        const ssize_t n = read(master, buffer, sizeof buffer);
        if (n <= 0)
            break;
        terminal->append(buffer, static_cast<std::size_t>(n));
    }
    close(master);
    kill(pid, SIGKILL); // no-op once it has ended
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A script from a pipe given by name, with standard error on a terminal, runs as a file does (it ran
// nothing: the progress line's count of ticks ahead read the pipe empty first).
TEST_F(BatchStreams, AScriptFromAPipeGivenByNameRunsLikeAFileWithAProgressLine)
{
    std::ofstream(File("s.txt")) << "create\ntick 5\nlabels\n";
    const std::string expected = "count=100 mouse-radius=50 interakt-radius=40\n";
    ASSERT_EQ(mkfifo(File("fifo").c_str(), 0600), 0);
    for (const char* command : {"\"$B\" s.txt", "\"$B\" <(cat s.txt)", "cat s.txt > fifo & \"$B\" fifo; wait"}) {
        SCOPED_TRACE(command);
        std::string terminal;
        const std::string full = std::string("B='") + RUZIVEDUZ_BATCH_PROGRAM + "'; " + command;
        EXPECT_EQ(OnATerminal(Dir.string(), full, &terminal), 0) << terminal;
        EXPECT_EQ(Slurp(File("out.txt")), expected) << terminal;
    }
}

// A named pipe that nobody reads: the output waits a while for a reader, then fails as any other
// output does, naming the path as given (it blocked forever). A slow reader gets every byte.
TEST_F(BatchStreams, AnOutputIntoANamedPipeWaitsForAReaderAWhileThenFails)
{
    ASSERT_EQ(mkfifo(File("out.png").c_str(), 0600), 0);
    ASSERT_EQ(mkfifo(File("t.csv").c_str(), 0600), 0);
    std::ofstream(File("s.txt")) << "create\ntick 2\npng out.png\n";
    EXPECT_EQ(Shell("timeout 60 \"$B\" s.txt 2> err.txt"), 2);
    EXPECT_EQ(Slurp(File("err.txt")), "s.txt:3: png: cannot write 'out.png': no reader for out.png\n");
    EXPECT_EQ(Shell("timeout 60 \"$B\" --table t.csv <<< 'tick 2' 2> err.txt"), 2);
    EXPECT_EQ(Slurp(File("err.txt")), "<stdin>: --table: cannot write 't.csv': no reader for t.csv\n");
    EXPECT_TRUE(fs::is_fifo(File("out.png")));

    // A reader that comes late, takes a first piece, then the rest after a pause: a video far larger
    // than the pipe holds waits for it, and it gets every byte.
    ASSERT_EQ(mkfifo(File("clip.mkv").c_str(), 0600), 0);
    EXPECT_EQ(Shell("({ sleep 1; dd bs=1000 count=1 status=none; sleep 0.5; cat; } < clip.mkv > got.mkv) & "
                    "\"$B\" --ppi 240 --video clip.mkv <<< $'create\\ncells on\\ntick 40'; s=$?; wait; exit $s"),
        0);
    const std::string video = Slurp(File("got.mkv"));
    EXPECT_GT(video.size(), 256u * 1024);
    EXPECT_EQ(video.substr(0, 4), "\x1a\x45\xdf\xa3");
}

// The wait for a reader answers the window meanwhile: the hook runs while no reader has come.
int HookCalls = 0;

TEST_F(BatchStreams, WaitingForAPipesReaderRunsTheWaitHook)
{
    ASSERT_EQ(mkfifo(File("p").c_str(), 0600), 0);
    batch::SetOutputWaitHook([] { ++HookCalls; });
    HookCalls = 0;
    std::thread reader([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        std::ifstream in(File("p"));
        std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_EQ(all, "bytes");
    });
    batch::TSafeOutput out;
    std::string error;
    const bool opened = out.Open(File("p"), error);
    const int callsWhileWaiting = HookCalls;
    EXPECT_TRUE(opened && out.Write("bytes", 5, error) && out.Commit(error)) << error;
    reader.join();
    batch::SetOutputWaitHook(nullptr);
    EXPECT_GT(callsWhileWaiting, 0);
}

} // namespace
