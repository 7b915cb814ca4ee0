// The web page's program: the main window RuziVeduz in the browser, running for as long as the page is open.
#include "neighborgrid.h"
#include "vcl/web/web_backend.h"
#include "veskSteer.h"

#include <exception>
#include <memory>

namespace {

vcl::web::TWebBackend Backend;
// The page owns the run: the window lives until the page is closed, and the browser then drops
// the whole memory at once, so nothing is torn down here.
std::unique_ptr<TRuziVeduz> Form;

} // namespace

int main()
{
    InitializeVeskSteer();
    // A page served without cross-origin isolation has no shared memory, so no helper threads.
    NeighborThreads = 1;

    vcl::Application.SetBackend(&Backend);
    vcl::Application.Title = "RuziVeduz";
    try {
        Form = std::make_unique<TRuziVeduz>(vcl::web::ScreenPixelsPerInch());
    } catch (const std::exception& e) {
        // The window cannot come up: say why, in the program's own dialog.
        vcl::Application.ShowErrorMessage(e.what());
        return 1;
    }
    vcl::Application.MainForm = Form.get();
    vcl::web::AttachPeers(*Form);
    vcl::Application.Run(); // starts the idle loop and returns; the page keeps the program alive
    return 0;
}
