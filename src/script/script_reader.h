// The one reader of the script language that ruziveduz-batch runs, the window plays and the recorder writes.
#pragma once

#include <charconv>
#include <cstdint>
#include <iosfwd>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace batch {

// Pixels per inch a script or the batch tool may lay the window out at. The upper end keeps the
// two frame-sized bitmaps within a few hundred megabytes (at 960 ppi the drawing area is 6400 by
// 4800).
constexpr int MinPpi = 1;
constexpr int MaxPpi = 960;
// The batch tool's default, and what a script without a ppi line is played at.
constexpr int DefaultPpi = 120;

// A seed as a seed line and the programs' --seed take it: ASCII digits alone, 0 to 4294967295.
// False, leaving seed alone, for anything else.
inline bool ParseSeed(std::string_view text, std::uint32_t& seed)
{
    std::uint64_t value = 0;
    const char* last = text.data() + text.size();
    const auto [end, ec] = std::from_chars(text.data(), last, value);
    if (text.empty() || end != last || ec != std::errc() || value > UINT32_MAX)
        return false;
    seed = static_cast<std::uint32_t>(value);
    return true;
}

// A command that cannot be carried out: what is wrong, without its place in the script.
class TScriptError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

enum class TCommandKind {
    Create,
    Delete,
    Mouse,
    AttractRepel,
    Swarming,
    Cells,
    Lines,
    MouseRadius,
    InteraktRadius,
    Tick,
    State,
    Labels,
    Png,
    Stats,
    Ppi,
    Video,
    Seed,
    Table,
};

struct TCommandInfo {
    TCommandKind Kind;
    const char* Name;
    const char* Arguments; // as shown in usage lines and error messages
    const char* Help;
};

// Every command of the language, in the order the usage text lists them.
std::span<const TCommandInfo> ScriptCommands();
const TCommandInfo& CommandInfo(TCommandKind kind);
// "name ARGUMENTS", as usage lines and error messages show a command.
std::string CommandUsage(const TCommandInfo& command);

// Whether a command is something a user does to the window (what a recording holds besides
// ticks), as opposed to running steps, printing, writing frames or choosing the layout.
bool IsAction(TCommandKind kind);

// One command as read: its arguments checked and converted.
struct TScriptCommand {
    TCommandKind Kind = TCommandKind::Tick;
    std::int32_t X = 0, Y = 0; // mouse
    std::int32_t Number = 1; // mouse-radius, interakt-radius, tick, ppi
    bool On = false; // swarming, cells, lines
    std::string File; // png, video, table ("off": finish the one being written)
    // Options of png, video and table, 0 or empty where not given: a frame or row after every
    // tick whose count is a multiple of Every (png: a series of frames), a video's frame rate and
    // format name.
    std::int32_t Every = 0;
    std::int32_t Fps = 0;
    std::string Format;
    std::uint32_t Seed = 0; // seed
    std::int64_t Line = 0; // its line in the script it was read from, from 1

    // The same command, wherever it stood.
    bool SameAs(const TScriptCommand& other) const;
};

// The words of a line (without its LF; a CR left at its end is the rest of a CRLF and is dropped),
// separated by spaces and tabs; a word that starts with '#' begins a comment running to the end of
// the line. Any other control character anywhere in the line throws TScriptError.
std::vector<std::string> SplitLine(const std::string& line);

// A line's words (at least one) as a command, or TScriptError. Checks what the line alone can
// tell; the rules that span lines (where a ppi line may stand) are TScriptReader's.
TScriptCommand ParseCommand(const std::vector<std::string>& words);

// The command as a script line without its end of line: ParseCommand reads it back as the same
// command. This is how the recorder writes.
std::string FormatCommand(const TScriptCommand& command);

// A line of a script that cannot be read. what() is "SCRIPT:LINE: what is wrong".
class TScriptLineError : public std::runtime_error {
public:
    TScriptLineError(const std::string& scriptName, std::int64_t line, const std::string& message, bool cutOff = false);

    std::int64_t Line;
    // The script's last line had no end of line and could not be read: most likely a recording
    // cut off while it was being written. Everything before it is sound.
    bool CutOff;
};

// Reads a script one command at a time, skipping comments and blank lines. Lines end in LF or
// CRLF, and the last one may lack its end of line.
//
// Rules that span lines: "ppi N" may stand only before every other command, and only once; when
// the caller was given pixels per inch of its own (ruziveduz-batch --ppi), a ppi line must agree.
class TScriptReader {
public:
    TScriptReader(std::istream& in, std::string scriptName, std::optional<std::int32_t> commandLinePpi = std::nullopt);

    // The next command; false at the end of the script. A line that cannot be read throws
    // TScriptLineError; so does a failure to read the stream (its line is the one after the last).
    bool Next(TScriptCommand& command);

    const std::string& ScriptName() const { return FScriptName; }

private:
    void CheckPpi(const TScriptCommand& command);

    std::istream& FIn;
    std::string FScriptName;
    std::optional<std::int32_t> FCommandLinePpi;
    std::int64_t FLine = 0;
    std::int64_t FPpiLine = 0; // where the ppi line stood, or 0
    bool FOtherCommandSeen = false;
};

// A whole script, read and checked before anything of it is carried out.
struct TScript {
    std::optional<std::int32_t> Ppi; // from its ppi line
    std::vector<TScriptCommand> Commands; // everything else, in order
    std::optional<TScriptLineError> CutOff; // a cut-off last line, left out of Commands
};

// Reads the whole script. The first line that cannot be read throws TScriptLineError, except a
// cut-off last line: that one is left out and kept in CutOff, so a recording killed while it was
// written still plays up to its last complete line.
TScript ReadScript(std::istream& in, const std::string& scriptName,
    std::optional<std::int32_t> commandLinePpi = std::nullopt);

} // namespace batch
