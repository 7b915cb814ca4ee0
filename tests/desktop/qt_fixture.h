// Fixture for tests of the Qt backend: the real window on Qt's offscreen platform, errors captured.
#pragma once

#include "programrun.h"
#include "vcl/qt/qt_backend.h"
#include "veskSteer.h"

#include <QApplication>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

class QtFormTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Run = std::make_unique<TProgramRun>(
            vcl::qt::ScreenPixelsPerInch(), RuziVeduzLayout, [this](const std::string& m) { Errors.push_back(m); },
            &Backend);
        Form = &Run->Form();
        FormPeer = &vcl::qt::AttachPeers(*Form);
    }

    void TearDown() override
    {
        Form = nullptr;
        Run.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // The widget that mirrors the control of that name.
    template <class W = QWidget>
    W* WidgetOf(const char* name) const
    {
        W* w = FormPeer->Widget()->findChild<W*>(QString::fromLatin1(name));
        EXPECT_NE(w, nullptr) << name;
        return w;
    }

    vcl::qt::TQtBackend Backend;
    std::unique_ptr<TProgramRun> Run;
    TRuziVeduz* Form = nullptr;
    vcl::qt::TFormPeer* FormPeer = nullptr;
    std::vector<std::string> Errors;
};
