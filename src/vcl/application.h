// The application object: idle event, default exception display, the message loop of a backend.
#pragma once

#include "vcl/backend.h"
#include "vcl/tick_pace.h"

#include <exception>
#include <functional>
#include <string>
#include <vector>

namespace vcl {

class TApplicationEvents;
class TForm;

class TApplication {
public:
    std::string Title;
    TForm* MainForm = nullptr;

    // Replaces the default exception display when set (tests capture errors here; the batch
    // tool prints them).
    std::function<void(const std::string& message)> ExceptionSink;

    // When a backend's loop raises the idle event: as fast as it turns unless a user asks for a
    // rate, a pause or single steps. Idle itself never looks at it: tests and the batch tool
    // raise the idle event when they choose.
    TTickPace Pace;

    void SetBackend(TApplicationBackend* backend) { FBackend = backend; }
    TApplicationBackend* Backend() const { return FBackend; }

    // Runs the backend's message loop; without a backend there is nothing to run.
    void Run();

    // Raises the idle event once. Returns Done: true when every handler left it set, meaning
    // the loop may wait for the next event.
    bool Idle();

    // The default exception display. An error that says memory ran out (std::bad_alloc) shows as
    // "Out of memory"; it, and a thread or memory the system refused (std::system_error), hold
    // the idle event (see IdleHeld).
    void HandleException(const std::exception& e);
    void ShowErrorMessage(const std::string& message);

    // After memory ran out the idle event is held: Idle raises nothing and reports Done, so the
    // loop waits, until the user acts again (ResumeIdle). A tick that ran out of memory would
    // most likely run out again at once, and its message box would come back as fast as the
    // user closes it, leaving no moment to delete agents or untick "Swarming". Backends call
    // ResumeIdle as vcl/backend.h says, the batch tool at each command.
    bool IdleHeld() const { return FIdleHeld; }
    void ResumeIdle() { FIdleHeld = false; }

    void AddEvents(TApplicationEvents* events);
    void RemoveEvents(TApplicationEvents* events);

private:
    TApplicationBackend* FBackend = nullptr;
    std::vector<TApplicationEvents*> FEvents;
    bool FIdleHeld = false;
};

extern TApplication Application;

} // namespace vcl
