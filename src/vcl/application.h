// The application object: idle event, default exception display, the message loop of a backend.
#pragma once

#include <exception>
#include <functional>
#include <string>
#include <vector>

namespace vcl {

class TApplicationEvents;
class TForm;
class TApplication;

// What a windowing backend provides. Without one the application runs no loop of its own:
// tests and the batch tool raise the idle event themselves.
class TApplicationBackend {
public:
    virtual ~TApplicationBackend() = default;
    // Shows the main form and runs the message loop until it is closed. The loop raises the
    // idle event only when no event is pending, repaints included, and again at once while
    // the handlers leave Done false.
    virtual void Run(TApplication& app) = 0;
    // The default exception display: a message box with an error icon and the title.
    virtual void ShowException(const std::string& title, const std::string& message) = 0;
};

class TApplication {
public:
    std::string Title;
    TForm* MainForm = nullptr;

    // Replaces the default exception display when set (tests capture errors here; the batch
    // tool prints them).
    std::function<void(const std::string& message)> ExceptionSink;

    void SetBackend(TApplicationBackend* backend) { FBackend = backend; }
    TApplicationBackend* Backend() const { return FBackend; }

    // Runs the backend's message loop; without a backend there is nothing to run.
    void Run();

    // Raises the idle event once. Returns Done: true when every handler left it set, meaning
    // the loop may wait for the next event.
    bool Idle();

    // The default exception display.
    void HandleException(const std::exception& e);
    void ShowErrorMessage(const std::string& message);

    void AddEvents(TApplicationEvents* events);
    void RemoveEvents(TApplicationEvents* events);

private:
    TApplicationBackend* FBackend = nullptr;
    std::vector<TApplicationEvents*> FEvents;
};

extern TApplication Application;

} // namespace vcl
