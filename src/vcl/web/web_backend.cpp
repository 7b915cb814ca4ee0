// The browser backend of the application object: the idle loop between the browser's tasks, and the error dialog.
#include "vcl/web/web_backend.h"

#include <emscripten/emscripten.h>

#include <chrono>

extern "C" {
void vclweb_loop_start();
void vclweb_show_error(const char* title, const char* message);
}

namespace vcl::web {

namespace {

// The application whose loop runs on the page.
TApplication* Running = nullptr;

} // namespace

void TWebBackend::Run(TApplication& app)
{
    if (!app.MainForm || !app.MainForm->Peer())
        return;
    Running = &app;
    vclweb_loop_start();
}

void TWebBackend::ShowException(const std::string& title, const std::string& message)
{
    vclweb_show_error(title.c_str(), message.c_str());
}

} // namespace vcl::web

// One idle event, called by the page's loop (and by its test hook); nonzero when the handlers
// left Done set, so the loop may wait for input.
extern "C" EMSCRIPTEN_KEEPALIVE int vclweb_idle()
{
    return !vcl::web::Running || vcl::web::Running->Idle() ? 1 : 0;
}

// A deliberate act of the user on the page: ends the hold on the idle event after memory ran out.
extern "C" EMSCRIPTEN_KEEPALIVE void vclweb_user_act()
{
    if (vcl::web::Running)
        vcl::web::Running->ResumeIdle();
}

// Milliseconds until the pace has a tick due: 0 now, -1 while paused with no step asked for (the loop waits until
// the pace changes or input comes).
extern "C" EMSCRIPTEN_KEEPALIVE double vclweb_until_due()
{
    if (!vcl::web::Running)
        return -1;
    if (vcl::web::Running->Pace.Free())
        return 0;
    const auto wait = vcl::web::Running->Pace.UntilDue(vcl::TTickPace::TClock::now());
    if (!wait)
        return -1;
    return std::chrono::duration<double, std::milli>(*wait).count();
}

// The loop ran a tick at the pace's asking.
extern "C" EMSCRIPTEN_KEEPALIVE void vclweb_ran()
{
    if (vcl::web::Running && !vcl::web::Running->Pace.Free())
        vcl::web::Running->Pace.Ran(vcl::TTickPace::TClock::now());
}
