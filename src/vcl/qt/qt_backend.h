// The Qt 6 backend of the application object: the message loop with its idle ticks, and the message box.
#pragma once

#include "vcl/application.h"
#include "vcl/qt/qt_peers.h"

namespace vcl::qt {

class TQtBackend : public TApplicationBackend {
public:
    // Shows the main form's window (peers attached with AttachPeers) and runs the loop until
    // that window closes. A QApplication must exist.
    void Run(TApplication& app) override;
    // A critical message box over the main window; returns when the user closes it.
    void ShowException(const std::string& title, const std::string& message) override;
};

} // namespace vcl::qt
