// Output files that never destroy what stood at their path: written aside and renamed over the target when complete.
#pragma once

#include <cstddef>
#include <string>

namespace batch {

// One output file of the programs (a PNG, a video), opened so that a failure at any point
// leaves whatever stood at the path as it was:
// - a new path or a regular file: the bytes go to a temporary file in the target's folder, which
//   Commit renames over the target (the old file keeps existing until that moment, and the new
//   one takes over its permission bits); a file we may not write to is refused, not replaced;
// - a symbolic link: the same for the file it points to (followed link by link); the link stays;
// - anything else that is not a directory (a device such as /dev/null or /dev/full, a terminal, a
//   named pipe): written in place, never renamed over, never removed.
// Abandon, or destroying the object before Commit, removes the temporary file.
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
    int FFd = -1;
    bool FInPlace = false;
    bool FReplacing = false; // a regular file stands at the target
    std::string FTarget; // where the temporary file goes on Commit
    std::string FTemporary;
};

// Whether path names a file with the extension ext (".png", any case) or with none at all.
// Names like "frame" or "/dev/stdout" carry no extension; ".hidden" neither.
bool HasExtensionOrNone(const std::string& path, const std::string& ext);

// The extension of the last part of path, lower-cased with its dot (".mp4"), or "" when none.
std::string FileExtension(const std::string& path);

} // namespace batch
