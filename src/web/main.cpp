// The web page's program: the main window RuziVeduz in the browser, running for as long as the page is open.
#include "programrun.h"
#include "vcl/web/web_backend.h"

#include <exception>
#include <memory>

namespace {

vcl::web::TWebBackend Backend;
// The page owns the run: the window lives until the page is closed, and the browser then drops
// the program's whole memory at once, so the run is never shut down here.
std::unique_ptr<TProgramRun> Run;

} // namespace

int main()
{
    try {
        Run = std::make_unique<TProgramRun>(vcl::web::ScreenPixelsPerInch(), RuziVeduzLayout, nullptr, &Backend);
        // A page served without cross-origin isolation has no shared memory, so no helper threads.
        Run->Settings().Threads = 1;
    } catch (const std::exception& e) {
        // The window cannot come up: say why, in the program's own dialog.
        Backend.ShowException("RuziVeduz", e.what());
        return 1;
    }
    vcl::web::AttachPeers(Run->Form());
    Run->Run(); // starts the idle loop and returns; the page keeps the program alive
    return 0;
}
