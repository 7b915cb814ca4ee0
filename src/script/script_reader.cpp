// Reads script lines into checked commands, writes commands back as lines, and keeps the rules that span lines.
#include "script/script_reader.h"

#include "output/video_writer.h"

#include <charconv>
#include <istream>
#include <limits>
#include <utility>

namespace batch {

namespace {

// Lookups by name and by kind, usage strings and the public list all read this table, and its
// order is the order ScriptCommands hands out. Arguments and Help are text for display only:
// counts and ranges are enforced in ParseCommand, so a changed syntax needs both edited. A new
// kind needs a row here and a case in IsAction, ParseCommand and FormatCommand.
constexpr TCommandInfo Commands[] = {
    {TCommandKind::Create, "create", "", "click \"Create Pts\": add a hundred agents"},
    {TCommandKind::Delete, "delete", "", "click \"Delete 100 Pts\": remove the hundred newest agents"},
    {TCommandKind::Mouse, "mouse", "X Y", "move the pointer over the drawing area to (X, Y); it may lie outside"},
    {TCommandKind::AttractRepel, "attract-repel", "",
        "release the mouse over \"Attract/Repel\": flip between push and pull"},
    {TCommandKind::Swarming, "swarming", "on|off", "tick or untick \"Swarming\""},
    {TCommandKind::Cells, "cells", "on|off", "tick or untick \"Zellen markieren\""},
    {TCommandKind::Lines, "lines", "on|off", "tick or untick \"Verbindungen\""},
    {TCommandKind::MouseRadius, "mouse-radius", "N", "move the \"MausRadius:\" scroll bar to N (clamped to 5..200)"},
    {TCommandKind::InteraktRadius, "interakt-radius", "N",
        "move the \"InteraktionsRadius:\" scroll bar to N (clamped to 5..200)"},
    {TCommandKind::Tick, "tick", "[N]", "run N simulation steps, as the idle window does (default 1)"},
    {TCommandKind::State, "state", "", "print \"agents N\", then \"I X Y VX VY MinDist\" for each agent in list order"},
    {TCommandKind::Labels, "labels", "",
        "print \"count=... mouse-radius=... interakt-radius=...\" from the window's labels"},
    {TCommandKind::Png, "png", "FILE [every N]|off",
        "write the drawing area as an RGB PNG; %d or %0Nd in FILE counts frames 0, 1, ...; every N: "
        "one after each N-th tick count until off"},
    {TCommandKind::Stats, "stats", "",
        "print \"tick=T agents=N mean-vx=... mean-vy=... mean-speed=... with-neighbours=K crowded=C\""},
    {TCommandKind::Ppi, "ppi", "N",
        "lay the window out for N pixels per inch (1..960); only before every other command"},
    {TCommandKind::Video, "video", "FILE [every N] [fps N] [format F]|off",
        "write the following ticks' frames (each N-th tick count) into a video (.mp4 .webm .gif .mkv, "
        "or format mp4|webm|gif|mkv); off finishes it"},
    {TCommandKind::Seed, "seed", "N",
        "start the random numbers afresh from seed N (0..4294967295; 0 is the program's own start)"},
    {TCommandKind::Table, "table", "FILE [every N]|off",
        "CSV rows of the figures at every N-th tick count (default 1); off finishes it"},
};

const TCommandInfo* FindCommand(const std::string& name)
{
    // The match is exact and case-sensitive, so "Tick" finds nothing; ParseCommand turns the
    // nullptr into its "unknown command" error.
    for (const TCommandInfo& c : Commands)
        if (name == c.Name)
            return &c;
    return nullptr;
}

// One optional sign followed by ASCII digits, nothing else ("+-7", "1e3", "0x10" and "٣" are not
// numbers). Coordinates and positions are 32-bit in the window: a larger value is refused, never
// wrapped.
std::int32_t ParseInt32(const TCommandInfo& c, const std::string& word)
{
    // Index of the first digit: 1 for "-7", 0 for "7". An empty word and a lone sign both give
    // digits == word.size() and are refused next, which is why word[0] can be read without a check
    // further down.
    const std::size_t digits = !word.empty() && (word[0] == '+' || word[0] == '-') ? 1 : 0;
    if (digits == word.size() || word.find_first_not_of("0123456789", digits) != std::string::npos)
        throw TScriptError(std::string(c.Name) + ": '" + word + "' is not an integer");
    // from_chars takes a minus sign but not a plus.
    const char* first = word.data() + (word[0] == '+' ? 1 : 0);
    std::int64_t value = 0;
    // Parsing into 64 bits lets a value just past the 32-bit range arrive intact and fail the
    // comparison: 2147483648 does. Twenty nines overflow even 64 bits; from_chars then leaves
    // value at 0, which would look valid, so ec has to be tested too.
    const auto [end, ec] = std::from_chars(first, word.data() + word.size(), value);
    if (ec == std::errc::result_out_of_range || value < std::numeric_limits<std::int32_t>::min()
        || value > std::numeric_limits<std::int32_t>::max())
        throw TScriptError(std::string(c.Name) + ": " + word + " is outside the 32-bit integer range");
    return static_cast<std::int32_t>(value);
}

// ASCII digits alone, 0 to 4294967295.
std::uint32_t ParseUInt32(const TCommandInfo& c, const std::string& word)
{
    // ParseSeed would refuse these words as well, but it only returns false. Testing the
    // characters first gives "-1" the message about whole numbers and leaves 4294967296 to the one
    // about the range.
    if (word.empty() || word.find_first_not_of("0123456789") != std::string::npos)
        throw TScriptError(std::string(c.Name) + ": '" + word + "' is not a whole number from 0 to 4294967295");
    std::uint32_t value = 0;
    if (!ParseSeed(word, value)) // digits alone: only the range can be wrong
        throw TScriptError(std::string(c.Name) + ": " + word + " is outside 0 to 4294967295");
    return value;
}

bool ParseOnOff(const TCommandInfo& c, const std::string& word)
{
    if (word == "on")
        return true;
    if (word == "off")
        return false;
    // Only the two lower-case words count; "ON", "1" or "true" end up here.
    throw TScriptError(std::string(c.Name) + ": expected on or off, not '" + word + "'");
}

// Bounds are inclusive and count the words after the command name. Callers run this before they
// index words[1] or words[2], so a short line becomes a script error instead of a read past the
// end.
void ExpectArguments(const TCommandInfo& c, const std::vector<std::string>& words, std::size_t min, std::size_t max)
{
    // words[0] is the command name, so the list must not be empty; with no words the subtraction
    // would wrap round.
    const std::size_t given = words.size() - 1;
    if (given < min)
        throw TScriptError(std::string(c.Name) + ": missing argument (usage: " + CommandUsage(c) + ")");
    // words[max + 1] is the first word too many: for "tick 5 6" max is 1 and the message names
    // "6".
    if (given > max)
        throw TScriptError(
            std::string(c.Name) + ": unexpected argument '" + words[max + 1] + "' (usage: " + CommandUsage(c) + ")");
}

// "NAME FILE" followed by options "every N", "fps N", "format F" (those that c takes, each at
// most once, in any order), or "NAME off".
void ParseOutput(const TCommandInfo& c, const std::vector<std::string>& words, TScriptCommand& command, bool fps,
    bool format)
{
    // After "off" nothing may follow, so "png off every 2" fails on "every". Otherwise the maximum
    // is set to the number given, leaving only the missing file name to be caught here and the
    // options to the loop below. A bare "png" has 0 arguments against a minimum of 1 and throws
    // before words[1] is read.
    ExpectArguments(c, words, 1, words.size() > 1 && words[1] == "off" ? 1 : words.size() - 1);
    command.File = words[1];
    const std::string name = c.Name;
    // Options come in pairs, name at i and value at i + 1. In "video a.mp4 every 2 fps 30" the
    // loop sees "every" at 2 and "fps" at 4, then stops at 6.
    for (std::size_t i = 2; i < words.size(); i += 2) {
        const std::string& option = words[i];
        // The name is judged before its value is looked for, so "png a.png fps" is reported as an
        // unexpected argument, not as an option without a value.
        if (!(option == "every" || (fps && option == "fps") || (format && option == "format")))
            throw TScriptError(name + ": unexpected argument '" + option + "' (usage: " + CommandUsage(c) + ")");
        if (i + 1 == words.size())
            throw TScriptError(name + ": " + option + " needs a value (usage: " + CommandUsage(c) + ")");
        const std::string& value = words[i + 1];
        // 0 and the empty string stand for "not given yet", so no separate flags are needed. For
        // every this holds because values below 1 are refused further down.
        if ((option == "every" && command.Every != 0) || (option == "fps" && command.Fps != 0)
            || (option == "format" && !command.Format.empty()))
            throw TScriptError(name + ": " + option + " given twice");
        // The format is a name, so it is stored as written and must skip the integer parsing that
        // every and fps share.
        if (option == "format") {
            command.Format = value;
            continue;
        }
        const std::int32_t n = ParseInt32(c, value);
        if (option == "every") {
            if (n < 1)
                throw TScriptError(name + ": every takes 1 or more ticks, not " + value);
            command.Every = n;
        } else {
            if (n < MinFps || n > MaxFps)
                throw TScriptError(name + ": fps takes " + std::to_string(MinFps) + " to " + std::to_string(MaxFps)
                    + " frames a second, not " + value);
            command.Fps = n;
        }
    }
}

// Words are separated by spaces and tabs only: any other control character, even in a comment,
// would make a line read differently from how it looks, so it is refused. Bytes from 0x80 on are
// UTF-8 (file names) and pass.
void CheckNotControl(char c)
{
    // Plain char may be signed; without the cast a UTF-8 byte such as 0xC3 could be negative, fail
    // the test against 0x20 and give a negative index into hex.
    const auto byte = static_cast<unsigned char>(c);
    if (c == '\t' || (byte >= 0x20 && byte != 0x7f))
        return;
    static constexpr char hex[] = "0123456789ABCDEF";
    // High half first, then low half: byte 0x1b gives '1' and 'B', shown as 0x1B.
    std::string message = std::string("control character 0x") + hex[byte >> 4] + hex[byte & 0xf];
    switch (byte) {
    case 0x00:
        message += " (NUL)";
        break;
    case 0x08:
        message += " (backspace)";
        break;
    case 0x0a:
        message += " (line feed)";
        break;
    case 0x0b:
        message += " (vertical tab)";
        break;
    case 0x0c:
        message += " (form feed)";
        break;
    case 0x0d:
        message += " (carriage return)";
        break;
    case 0x1b:
        message += " (escape)";
        break;
    case 0x7f:
        message += " (delete)";
        break;
    // The remaining control characters, 0x01 for instance, are shown by their number alone.
    default:
        break;
    }
    throw TScriptError(message + " in the line; words are separated by spaces and tabs");
}

} // namespace

std::span<const TCommandInfo> ScriptCommands()
{
    // The table has static storage, so the span stays valid for the whole run.
    return Commands;
}

const TCommandInfo& CommandInfo(TCommandKind kind)
{
    for (const TCommandInfo& c : Commands)
        if (c.Kind == kind)
            return c;
    // A gap in the table is a programming error, not a script error: logic_error is unrelated to
    // TScriptError, so the handlers that report bad lines do not catch it.
    throw std::logic_error("a command kind without a row in the command table");
}

std::string CommandUsage(const TCommandInfo& c)
{
    // An empty Arguments adds no trailing space: "create" stays "create", while mouse becomes
    // "mouse X Y".
    return *c.Arguments ? std::string(c.Name) + " " + c.Arguments : std::string(c.Name);
}

bool IsAction(TCommandKind kind)
{
    // All kinds are listed and there is no default, so a compiler that warns about unhandled enum
    // values points here when a kind is added.
    switch (kind) {
    case TCommandKind::Create:
    case TCommandKind::Delete:
    case TCommandKind::Mouse:
    case TCommandKind::AttractRepel:
    case TCommandKind::Swarming:
    case TCommandKind::Cells:
    case TCommandKind::Lines:
    case TCommandKind::MouseRadius:
    case TCommandKind::InteraktRadius:
        return true;
    case TCommandKind::Tick:
    case TCommandKind::State:
    case TCommandKind::Labels:
    case TCommandKind::Png:
    case TCommandKind::Stats:
    case TCommandKind::Ppi:
    case TCommandKind::Video:
    case TCommandKind::Seed:
    case TCommandKind::Table:
        break;
    }
    return false;
}

bool TScriptCommand::SameAs(const TScriptCommand& other) const
{
    // Line is left out on purpose. Fields a kind does not use still hold their defaults after
    // ParseCommand and so compare equal; "tick" and "tick 1" are the same command, both with
    // Number 1. A new field has to be added here to count.
    return Kind == other.Kind && X == other.X && Y == other.Y && Number == other.Number && On == other.On
        && File == other.File && Seed == other.Seed && Every == other.Every && Fps == other.Fps
        && Format == other.Format;
}

std::vector<std::string> SplitLine(const std::string& line)
{
    // One CR just before the end belongs to a CRLF line end.
    const std::size_t end = !line.empty() && line.back() == '\r' ? line.size() - 1 : line.size();
    // The whole line is checked before it is split, because the loop below stops at a '#' and
    // would never look at the comment. Only the one CR excluded by end gets through; a second one
    // before it is refused.
    for (std::size_t i = 0; i < end; ++i)
        CheckNotControl(line[i]);
    std::vector<std::string> words;
    std::size_t i = 0;
    const auto isSpace = [](char c) { return c == ' ' || c == '\t'; };
    while (i < end) {
        while (i < end && isSpace(line[i]))
            ++i;
        // '#' is tested only where a word would start, so "a#b.png" remains one word while "tick 5
        // #x" yields two.
        if (i == end || line[i] == '#')
            break;
        const std::size_t start = i;
        // There is no quoting: a space or tab ends the word wherever it stands. Stopping at end
        // keeps the dropped CR out of the last word.
        while (i < end && !isSpace(line[i]))
            ++i;
        words.push_back(line.substr(start, i - start));
    }
    return words;
}

TScriptCommand ParseCommand(const std::vector<std::string>& words)
{
    // at() throws std::out_of_range for an empty list; TScriptReader::Next skips blank and comment
    // lines before it calls this.
    const TCommandInfo* c = FindCommand(words.at(0));
    if (!c)
        throw TScriptError("unknown command '" + words[0] + "'");
    // Starting from a fresh command keeps unused fields at their defaults, which SameAs and
    // FormatCommand rely on.
    TScriptCommand command;
    command.Kind = c->Kind;
    switch (c->Kind) {
    case TCommandKind::Mouse:
        ExpectArguments(*c, words, 2, 2);
        command.X = ParseInt32(*c, words[1]);
        command.Y = ParseInt32(*c, words[2]);
        break;
    case TCommandKind::Swarming:
    case TCommandKind::Cells:
    case TCommandKind::Lines:
        ExpectArguments(*c, words, 1, 1);
        command.On = ParseOnOff(*c, words[1]);
        break;
    case TCommandKind::MouseRadius:
    case TCommandKind::InteraktRadius:
        ExpectArguments(*c, words, 1, 1);
        // Any 32-bit number passes; the 5..200 in the help text is not applied by the parser.
        command.Number = ParseInt32(*c, words[1]);
        break;
    case TCommandKind::Tick:
        ExpectArguments(*c, words, 0, 1);
        // The default of 1 can never be negative, so the error below reads words[1] only when it
        // exists. 0 is accepted and asks for no steps.
        command.Number = words.size() > 1 ? ParseInt32(*c, words[1]) : 1;
        if (command.Number < 0)
            throw TScriptError("tick: " + words[1] + " is a negative number of steps");
        break;
    case TCommandKind::Png:
        // With both flags false, fps and format are unexpected arguments here; only video takes
        // them.
        ParseOutput(*c, words, command, false, false);
        break;
    case TCommandKind::Video:
        ParseOutput(*c, words, command, true, true);
        break;
    case TCommandKind::Table:
        ParseOutput(*c, words, command, false, false);
        break;
    case TCommandKind::Ppi:
        ExpectArguments(*c, words, 1, 1);
        command.Number = ParseInt32(*c, words[1]);
        if (command.Number < MinPpi || command.Number > MaxPpi)
            throw TScriptError(
                "ppi: " + words[1] + " is outside " + std::to_string(MinPpi) + " to " + std::to_string(MaxPpi));
        break;
    case TCommandKind::Seed:
        ExpectArguments(*c, words, 1, 1);
        command.Seed = ParseUInt32(*c, words[1]);
        break;
    case TCommandKind::Create:
    case TCommandKind::Delete:
    case TCommandKind::AttractRepel:
    case TCommandKind::State:
    case TCommandKind::Labels:
    case TCommandKind::Stats:
        ExpectArguments(*c, words, 0, 0);
        break;
    }
    return command;
}

std::string FormatCommand(const TScriptCommand& command)
{
    std::string line = CommandInfo(command.Kind).Name;
    switch (command.Kind) {
    case TCommandKind::Mouse:
        line += " " + std::to_string(command.X) + " " + std::to_string(command.Y);
        break;
    case TCommandKind::Swarming:
    case TCommandKind::Cells:
    case TCommandKind::Lines:
        line += command.On ? " on" : " off";
        break;
    case TCommandKind::MouseRadius:
    case TCommandKind::InteraktRadius:
    case TCommandKind::Tick:
    case TCommandKind::Ppi:
        // The number is written even where the script left it out: a bare "tick" comes back as
        // "tick 1".
        line += " " + std::to_string(command.Number);
        break;
    case TCommandKind::Seed:
        line += " " + std::to_string(command.Seed);
        break;
    case TCommandKind::Png:
    case TCommandKind::Video:
    case TCommandKind::Table:
        line += " " + command.File;
        // Options come out in a fixed order whatever order they were read in: "fps 30 every 2" is
        // written as "every 2 fps 30". "off" carries no options, so only the word itself follows
        // the name.
        if (command.Every != 0)
            line += " every " + std::to_string(command.Every);
        if (command.Fps != 0)
            line += " fps " + std::to_string(command.Fps);
        if (!command.Format.empty())
            line += " format " + command.Format;
        break;
    case TCommandKind::Create:
    case TCommandKind::Delete:
    case TCommandKind::AttractRepel:
    case TCommandKind::State:
    case TCommandKind::Labels:
    case TCommandKind::Stats:
        break;
    }
    return line;
}

// Line and CutOff are kept beside the finished text so that a handler can act on them without
// taking the message apart; ReadScript decides by CutOff.
TScriptLineError::TScriptLineError(const std::string& scriptName, std::int64_t line, const std::string& message,
    bool cutOff)
    : std::runtime_error(scriptName + ":" + std::to_string(line) + ": " + message), Line(line), CutOff(cutOff)
{
}

// The stream is held by reference and must outlive the reader.
TScriptReader::TScriptReader(std::istream& in, std::string scriptName, std::optional<std::int32_t> commandLinePpi)
    : FIn(in), FScriptName(std::move(scriptName)), FCommandLinePpi(commandLinePpi)
{
}

bool TScriptReader::Next(TScriptCommand& command)
{
    std::string line;
    while (std::getline(FIn, line)) {
        // Blank and comment lines count too, so the numbers in errors match those of a text
        // editor.
        ++FLine;
        // getline stops at the end of the stream without an end of line only on the last line.
        const bool unterminated = FIn.eof();
        // SplitLine, ParseCommand and CheckPpi throw errors without a place; this one block adds
        // script name and line to all three.
        try {
            const std::vector<std::string> words = SplitLine(line);
            if (words.empty())
                continue;
            // command is overwritten before CheckPpi has its say, so after an exception the caller
            // must not use what it holds.
            command = ParseCommand(words);
            CheckPpi(command);
        } catch (const TScriptError& e) {
            // A missing end of line alone is no error: a last line that parses is returned like
            // the others, and only one that fails is marked as cut off.
            if (unterminated)
                throw TScriptLineError(FScriptName, FLine,
                    std::string("the last line is cut off (no end of line): ") + e.what(), true);
            throw TScriptLineError(FScriptName, FLine, e.what());
        }
        command.Line = FLine;
        return true;
    }
    // The loop ends the same way for a finished stream and a broken one; bad() tells them apart.
    // The failed getline was not counted, hence FLine + 1.
    if (FIn.bad())
        throw TScriptLineError(FScriptName, FLine + 1, "cannot read the script");
    return false;
}

void TScriptReader::CheckPpi(const TScriptCommand& command)
{
    if (command.Kind != TCommandKind::Ppi) {
        FOtherCommandSeen = true;
        return;
    }
    // Tested before FOtherCommandSeen so that a second ppi line further down names the first one's
    // line. Lines count from 1, which leaves 0 free to mean none.
    if (FPpiLine > 0)
        throw TScriptError("ppi: the pixels per inch were already set on line " + std::to_string(FPpiLine));
    if (FOtherCommandSeen)
        throw TScriptError("ppi: must come before every other command, while the window is not yet laid out");
    // Without a caller's value any ppi passes; with one, an equal number is accepted, so "ppi 120"
    // and --ppi 120 go together.
    if (FCommandLinePpi && *FCommandLinePpi != command.Number)
        throw TScriptError("ppi: the script is laid out at " + std::to_string(command.Number)
            + " pixels per inch, but --ppi asks for " + std::to_string(*FCommandLinePpi));
    FPpiLine = FLine;
}

TScript ReadScript(std::istream& in, const std::string& scriptName, std::optional<std::int32_t> commandLinePpi)
{
    TScript script;
    TScriptReader reader(in, scriptName, commandLinePpi);
    TScriptCommand command;
    try {
        while (reader.Next(command)) {
            // The ppi is kept apart from the commands, so Commands never holds a Ppi entry and the
            // layout can be chosen before any of them is carried out.
            if (command.Kind == TCommandKind::Ppi)
                script.Ppi = command.Number;
            else
                script.Commands.push_back(command);
        }
    } catch (const TScriptLineError& e) {
        if (!e.CutOff)
            throw;
        // script is declared outside the try, so the commands read before the cut-off line are
        // still in it and are returned with the error beside them.
        script.CutOff = e;
    }
    return script;
}

} // namespace batch
