// The page writes no files of its own: stand-ins for the PNG and video writers that the script runner links (the table
// writer is the real one: the statistics panel's "Save table" formats its CSV with it). The page's player hands every
// png, video and table line to the page's list (TBatchOptions::FileOutputs), so none of these is reached there; should
// one be, it fails as a file that cannot be written.
#include "output/png_writer.h"
#include "output/video_writer.h"

namespace batch {

namespace {

constexpr const char* NotInPage = "files are not written by the page; run the script with ruziveduz-batch";

} // namespace

bool EncodePng(const vcl::TBitmap&, std::vector<unsigned char>&, std::string& error)
{
    error = NotInPage;
    return false;
}

bool WritePng(const vcl::TBitmap&, const std::string&, std::string& error)
{
    error = NotInPage;
    return false;
}

bool VideoFormatOf(const std::string&, TVideoFormat&)
{
    return false;
}

bool ResolveVideoFormat(const std::string&, const std::string&, TVideoFormat&, std::string& error)
{
    error = NotInPage;
    return false;
}

int DefaultFpsOf(TVideoFormat format)
{
    return format == TVideoFormat::Gif ? MaxGifFps : DefaultFps;
}

const char* VideoExtensions()
{
    return ".mp4, .webm, .gif or .mkv (with ruziveduz-batch)";
}

struct TVideoWriter::TEncoder {};

TVideoWriter::TVideoWriter() = default;
TVideoWriter::~TVideoWriter() = default;

bool TVideoWriter::IsOpen() const
{
    return false;
}

bool TVideoWriter::Open(const std::string&, std::int32_t, std::int32_t, int, std::string& error)
{
    error = NotInPage;
    return false;
}

bool TVideoWriter::Open(const std::string&, TVideoFormat, std::int32_t, std::int32_t, int, std::string& error)
{
    error = NotInPage;
    return false;
}

bool TVideoWriter::AddFrame(const vcl::TBitmap&, std::string& error)
{
    error = NotInPage;
    return false;
}

bool TVideoWriter::Finish(std::string& error)
{
    error = NotInPage;
    return false;
}

void TVideoWriter::Abandon()
{
}

} // namespace batch
