// Output files that never destroy what stood at their path: written aside and renamed over the target when complete.
#pragma once

#include "output/outputs_in_progress.h"

#include <cstddef>
#include <string>

namespace batch {

// One output file of the programs (a PNG, a video), opened so that a failure at any point
// leaves whatever stood at the path as it was:
// - a new path or a regular file: the bytes go to a temporary file in the target's folder, which
//   Commit renames over the target (the old file keeps existing until that moment, and the new
//   one takes over its permission bits); a file we may not write to is refused, not replaced;
// - a symbolic link: the same for the file it points to (followed link by link); the link stays;
// - a name of the process's own streams (/dev/stdout, /dev/stderr, /dev/fd/N, /proc/self/fd/N, or
//   a link to one of them): the bytes go to that stream itself, whatever file it was opened on
//   (`>> run.log` gets them appended); nothing is renamed over that file;
// - anything else that is not a directory (a device such as /dev/null or /dev/full, a terminal, a
//   named pipe): written in place, never renamed over, never removed. A named pipe is waited for
//   up to ReaderWaitSeconds until a process reads it ("no reader for PATH" otherwise); while
//   waiting for a reader or for a slow reader to take the bytes, the output wait hook runs.
// Abandon, or destroying the object before Commit, removes the temporary file. While the temporary
// file exists it is held as an output in progress (outputs_in_progress.h): the stop signals remove it.
class TSafeOutput {
public:
    TSafeOutput() = default;
    ~TSafeOutput() { Abandon(); }
    TSafeOutput(const TSafeOutput&) = delete;
    TSafeOutput& operator=(const TSafeOutput&) = delete;

    // Opens path for writing. On failure returns false with the reason in error (as strerror
    // gives it) and has created nothing.
    bool Open(const std::string& path, std::string& error);

    // Opens the program's standard output, written in place as a stream like a pipe (a copy of
    // the descriptor: closing it leaves standard output open).
    bool OpenStandardOutput(std::string& error);

    // Writes all of data; false with the reason when the system refuses (e.g. the disk is full).
    bool Write(const void* data, std::size_t size, std::string& error);

    // Whether the output may be read back and rewritten at an offset: true for the temporary
    // file, false for a device or pipe written in place, which only takes a stream of bytes.
    bool Seekable() const { return FFd >= 0 && FInPlace == false; }

    // The open descriptor, for writers that seek (see Seekable); -1 when not open.
    int Descriptor() const { return FFd; }

    // Makes the output final: flushes it and renames the temporary file over the target. On
    // failure the temporary file is removed and the target is as it was.
    bool Commit(std::string& error);

    // Drops what was written: closes the output and removes the temporary file, if any.
    void Abandon();

    bool IsOpen() const { return FFd >= 0; }
    bool InPlace() const { return FInPlace; }

private:
    bool OpenPipe(const std::string& path, std::string& error);
    // The stages of Open: one of the process's own streams (descriptor own), written in place; and
    // the temporary file beside target that is renamed over it when complete.
    bool OpenOwnStream(int own, std::string& error);
    bool CreateTemporary(const std::string& target, std::string& error);

    int FFd = -1;
    bool FInPlace = false;
    bool FWaitsForReader = false; // a named pipe, opened non-blocking: a full pipe is waited for
    TOutputInProgress FHeld;
    bool FReplacing = false; // a regular file stands at the target
    std::string FTarget; // where the temporary file goes on Commit
    std::string FTemporary;
};

// How long an output into a named pipe waits for a process to read it.
constexpr int ReaderWaitSeconds = 5;

// Called about every 20 ms while an output waits for a named pipe's reader: the window answers its
// events meanwhile. Null (the default) just waits.
using TOutputWaitHook = void (*)();
void SetOutputWaitHook(TOutputWaitHook hook);

// The descriptor that path names when it is one of the process's own streams: /dev/stdin,
// /dev/stdout, /dev/stderr, /dev/fd/N, /proc/self/fd/N or /proc/PID/fd/N with this process's PID,
// or a chain of symbolic links ending at one of them; -1 for any other path.
int OwnStreamDescriptor(const std::string& path);

// Whether path names a file with the extension ext (".png", any case) or with none at all.
// Names like "frame" or "/dev/stdout" carry no extension; ".hidden" neither.
bool HasExtensionOrNone(const std::string& path, const std::string& ext);

// The extension of the last part of path, lower-cased with its dot (".mp4"), or "" when none.
std::string FileExtension(const std::string& path);

} // namespace batch
