// The browser backend of the application object: the idle loop between the browser's tasks, and the error dialog.
#pragma once

#include "vcl/application.h"
#include "vcl/web/web_peers.h"

namespace vcl::web {

// A page cannot block: Run starts the loop and returns, and the loop goes on in the browser's
// tasks for as long as the page is open. One tick runs whenever no input is waiting, one after
// another while the handlers leave Done false, not tied to the display's refresh; input reaches
// the controls between ticks, and each repaint shows the newest frame.
class TWebBackend : public TApplicationBackend {
public:
    // Starts the idle loop for the main form, whose peers AttachPeers has made.
    void Run(TApplication& app) override;
    // A modal dialog with the title and the message over the page; the ticks pause while it is
    // open and go on once it is closed. Messages raised meanwhile wait their turn.
    void ShowException(const std::string& title, const std::string& message) override;
};

} // namespace vcl::web
