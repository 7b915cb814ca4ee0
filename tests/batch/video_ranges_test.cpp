// Seeded random scripts of video ranges for ruziveduz-batch: formats, tick counts, sizes and failing targets at random.
#include "batch_files.h"
#include "video_decoding.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

namespace {

namespace fs = batchtest::fs;

const char* const Extensions[] = {".mp4", ".webm", ".gif", ".mkv"};

// Targets that cannot take a video, set up in the scratch folder before every script.
enum class TTarget {
    Writable, // a new file: the range's video
    UnwritableFolder,
    DevFull, // /dev/full itself: it has no extension
    LinkToDevFull, // every write reports a full disk, at the video line, a tick or the range's end
    ReadOnlyFile,
    UnknownExtension,
};

// One "video FILE" range of a script: its target, its ticks, and the lines of the script it spans.
struct TRange {
    TTarget Target = TTarget::Writable;
    std::string Path; // as written in the script, relative to the scratch folder
    int Ticks = 0;
    int VideoLine = 0; // the "video FILE" line
    int EndLine = 0; // the line that ends it ("video off", the next "video"), or 0 at the script's end
    int LastInside = 0; // its last tick or mouse line (its video line when it has none)
};

class VideoRanges : public batchtest::TBatchFolder {
protected:
    std::mt19937_64 Rng;
    int Pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(Rng); }
    bool Chance(int percent) { return Pick(0, 99) < percent; }

    // The failing targets, each holding something a user would not want to lose.
    void SetUpTargets()
    {
        RemoveDir();
        fs::create_directories(Dir / "ro");
        fs::permissions(Dir / "ro", fs::perms::owner_read | fs::perms::owner_exec);
        for (const char* ext : Extensions) {
            fs::create_symlink("/dev/full", File(std::string("full") + ext));
            std::ofstream(File(std::string("locked") + ext)) << "precious locked " << ext;
            fs::permissions(File(std::string("locked") + ext), fs::perms::owner_read);
        }
    }

    std::string PathFor(TTarget target, int index)
    {
        const std::string ext = Extensions[Pick(0, 3)];
        switch (target) {
        case TTarget::Writable:
            return "v" + std::to_string(index) + ext;
        case TTarget::UnwritableFolder:
            return "ro/clip" + ext;
        case TTarget::DevFull:
            return "/dev/full";
        case TTarget::LinkToDevFull:
            return "full" + ext;
        case TTarget::ReadOnlyFile:
            return "locked" + ext;
        case TTarget::UnknownExtension:
            return Chance(50) ? "clip.avi" : "clip";
        }
        return {};
    }

    // A script of a few agents and up to five stretches, each a video range or ticks outside any; at most one
    // range has a failing target, and it is the last. The ranges are returned in order.
    std::string MakeScript(std::vector<TRange>& ranges)
    {
        std::vector<std::string> lines;
        for (int i = Pick(0, 3); i > 0; --i)
            lines.push_back("create");
        if (Chance(50))
            lines.push_back("cells on");
        const auto ticks = [&](int n) {
            while (n > 0) {
                const int step = Pick(1, n);
                lines.push_back(step == 1 && Chance(50) ? "tick" : "tick " + std::to_string(step));
                n -= step;
                if (Chance(20))
                    lines.push_back("mouse " + std::to_string(Pick(-50, 850)) + " " + std::to_string(Pick(-50, 650)));
            }
        };
        const int stretches = Pick(1, 5);
        const bool failing = Chance(50);
        for (int s = 0; s < stretches; ++s) {
            const bool last = s == stretches - 1;
            if (!last && Chance(25)) { // ticks in no video
                if (!ranges.empty() && ranges.back().EndLine == 0) {
                    lines.push_back("video off");
                    ranges.back().EndLine = static_cast<int>(lines.size());
                }
                ticks(Pick(0, 3));
                continue;
            }
            TRange range;
            range.Target = last && failing ? static_cast<TTarget>(Pick(1, 5)) : TTarget::Writable;
            range.Path = PathFor(range.Target, s);
            // A range of no tick at one time in ten; a failing target gets at least one, so the writes reach it.
            range.Ticks = Chance(10) && range.Target == TTarget::Writable ? 0 : Pick(1, 6);
            if (!ranges.empty() && ranges.back().EndLine == 0)
                ranges.back().EndLine = static_cast<int>(lines.size()) + 1; // this line ends the one before
            lines.push_back("video " + range.Path);
            range.VideoLine = static_cast<int>(lines.size());
            ticks(range.Ticks);
            range.LastInside = static_cast<int>(lines.size());
            if (Chance(40)) {
                lines.push_back("video off");
                range.EndLine = static_cast<int>(lines.size());
            }
            ranges.push_back(range);
        }
        std::string script;
        for (const std::string& line : lines)
            script += line + "\n";
        return script;
    }
};

// What a failing range makes the run say, and the lines that may be blamed for it.
struct TExpectedFailure {
    std::string Message;
    int FirstLine = 0, LastLine = 0;
};

TExpectedFailure FailureOf(const TRange& r)
{
    const std::string cannot = "video: cannot write '" + r.Path + "': ";
    const int end = r.EndLine ? r.EndLine : r.VideoLine; // at the script's end the video's own line is blamed
    switch (r.Target) {
    case TTarget::Writable: // a range of no tick fails as it ends
        return {cannot + "no frame to write (no tick ran while it was open)", end, end};
    case TTarget::UnwritableFolder:
    case TTarget::ReadOnlyFile:
        return {cannot + "Permission denied", r.VideoLine, r.VideoLine};
    case TTarget::DevFull:
    case TTarget::UnknownExtension:
        // A name with no extension at all (a device among them) is told that a format would do.
        if (r.Path.find('.') == std::string::npos)
            return {"video: '" + r.Path
                    + "': no extension and no format (use .mp4, .webm, .gif or .mkv, or a format: mp4, webm, gif or "
                      "mkv)",
                r.VideoLine, r.VideoLine};
        return {"video: '" + r.Path + "': unknown extension (use .mp4, .webm, .gif or .mkv)", r.VideoLine, r.VideoLine};
    case TTarget::LinkToDevFull: // when the bytes reach the file: at its start, a tick or its end
        return {cannot + "No space left on device", r.VideoLine, std::max(end, r.LastInside)};
    }
    return {};
}

// The drawing area's size at ppi: 800 x 600 scaled as the layout is, half away from zero.
int Scaled(int value, int ppi)
{
    return (2 * value * ppi + 120) / 240;
}

TEST_F(VideoRanges, RandomRangesHoldTheirTicksAndFailingTargetsLeaveTheirPathsAsTheyWere)
{
    ASSERT_TRUE(batchtest::IsDevFull());
    const char* given = std::getenv("RUZIVEDUZ_VIDEO_SEED");
    const std::uint64_t seed = given ? std::strtoull(given, nullptr, 10) : std::random_device{}();
    std::printf("    seed %llu (RUZIVEDUZ_VIDEO_SEED=%llu repeats it)\n", static_cast<unsigned long long>(seed),
        static_cast<unsigned long long>(seed));
    RecordProperty("seed", std::to_string(seed));
    Rng.seed(seed);

    constexpr int Scripts = 10;
    for (int round = 0; round < Scripts; ++round) {
        SetUpTargets();
        std::vector<TRange> ranges;
        const std::string script = MakeScript(ranges);
        // Mostly small frames (quick to encode), odd sizes among them, now and then the full size.
        const int ppi = Chance(15) ? 120 : Pick(1, 48);
        const std::string fps = Chance(50) ? " --fps " + std::to_string(Pick(1, 50)) : "";
        SCOPED_TRACE("seed " + std::to_string(seed) + ", script " + std::to_string(round) + " at --ppi "
            + std::to_string(ppi) + fps + ":\n" + script);

        // The first range that cannot be written stops the run; the ranges after it never start.
        std::size_t failed = ranges.size();
        for (std::size_t i = 0; i < ranges.size() && failed == ranges.size(); ++i)
            if (ranges[i].Target != TTarget::Writable || ranges[i].Ticks == 0)
                failed = i;

        const auto before = batchtest::Snapshot(Dir);
        const int status
            = RunProgram("--ppi " + std::to_string(ppi) + fps + " -", script, batchtest::WithoutOverride());
        if (failed == ranges.size()) {
            EXPECT_EQ(status, 0) << Err;
            EXPECT_EQ(Err, "");
        } else {
            EXPECT_EQ(status, 2);
            const TExpectedFailure expected = FailureOf(ranges[failed]);
            const auto colon = Err.find(": ");
            ASSERT_NE(colon, std::string::npos) << Err;
            const int line = std::atoi(Err.c_str() + 8);
            EXPECT_EQ(Err.substr(0, 8), "<stdin>:") << Err;
            EXPECT_GE(line, expected.FirstLine) << Err;
            EXPECT_LE(line, expected.LastLine) << Err;
            EXPECT_EQ(Err.substr(colon + 2), expected.Message + "\n");
        }

        // Each finished range holds exactly its ticks; everything that stood before is as it was; nothing else.
        auto after = batchtest::Snapshot(Dir);
        for (std::size_t i = 0; i < failed; ++i) {
            const TRange& r = ranges[i];
            SCOPED_TRACE(r.Path);
            ASSERT_EQ(after.count(r.Path), 1u);
            after.erase(r.Path);
            const batchtest::TDecodedVideo video = batchtest::DecodeVideo(File(r.Path));
            EXPECT_EQ(video.Frames.size(), static_cast<std::size_t>(r.Ticks));
            const int w = Scaled(800, ppi), h = Scaled(600, ppi);
            const bool padded = video.Codec == "h264";
            EXPECT_EQ(video.Width, padded ? w + (w & 1) : w);
            EXPECT_EQ(video.Height, padded ? h + (h & 1) : h);
        }
        EXPECT_EQ(after, before);
        EXPECT_TRUE(batchtest::IsDevFull());
        if (HasFailure())
            break; // the script and the seed are in the trace
    }
}

} // namespace
