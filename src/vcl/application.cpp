// Idle dispatch and the default exception display.
#include "vcl/application.h"

#include "vcl/controls.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <system_error>

namespace vcl {

TApplication Application;

namespace {

// Memory kept back for the error display: with memory gone, Qt still needs some for the message box (its
// widgets, fonts and painting threads), and crashes or hangs when refused it. Given back just before the message
// shows, taken again once a tick has run through; never touched, so it holds address space, not resident memory.
constexpr std::size_t ReserveBytes = std::size_t{64} << 20;
void* Reserve = std::malloc(ReserveBytes);

// The system could not give a thread or memory: trying again at once would most likely fail again.
bool ResourcesRanOut(const std::exception& e)
{
    if (dynamic_cast<const std::bad_alloc*>(&e))
        return true;
    const auto* s = dynamic_cast<const std::system_error*>(&e);
    return s && (s->code() == std::errc::not_enough_memory || s->code() == std::errc::resource_unavailable_try_again);
}

} // namespace

void TApplication::Run()
{
    if (FBackend)
        FBackend->Run(*this);
}

bool TApplication::Idle()
{
    if (FIdleHeld)
        return true;
    bool done = true;
    // By index, re-reading the size: a handler may create or destroy components.
    for (std::size_t i = 0; i < FEvents.size(); ++i) {
        TApplicationEvents* e = FEvents[i];
        if (e->OnIdle)
            CallHandler([&] { e->OnIdle(e, done); });
    }
    if (!Reserve && !FIdleHeld)
        Reserve = std::malloc(ReserveBytes);
    return done;
}

void TApplication::HandleException(const std::exception& e)
{
    const bool outOfMemory = dynamic_cast<const std::bad_alloc*>(&e) != nullptr;
    if (ResourcesRanOut(e)) {
        FIdleHeld = true;
        std::free(Reserve);
        Reserve = nullptr;
    }
    const char* message = outOfMemory ? "Out of memory" : e.what();
    try {
        ShowErrorMessage(message);
    } catch (...) {
        // The display itself failed, most likely for want of memory too: standard error needs
        // none, and the handler that called must not be left with a second error.
        std::fputs("error: ", stderr);
        std::fputs(message, stderr);
        std::fputc('\n', stderr);
    }
}

void TApplication::ShowErrorMessage(const std::string& message)
{
    if (ExceptionSink)
        ExceptionSink(message);
    else if (FBackend)
        FBackend->ShowException(Title, message);
    else
        std::fprintf(stderr, "error: %s\n", message.c_str());
}

void TApplication::AddEvents(TApplicationEvents* events)
{
    FEvents.push_back(events);
}

void TApplication::RemoveEvents(TApplicationEvents* events)
{
    FEvents.erase(std::remove(FEvents.begin(), FEvents.end(), events), FEvents.end());
}

} // namespace vcl
