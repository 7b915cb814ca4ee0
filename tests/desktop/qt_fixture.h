// Fixture for tests of the Qt backend: the real window on Qt's offscreen platform, errors captured.
#pragma once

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
        vcl::RandSeed = 0;
        InitializeVeskSteer();
        vcl::Application.Title = "RuziVeduz";
        vcl::Application.ExceptionSink = [this](const std::string& m) { Errors.push_back(m); };
        vcl::Application.SetBackend(&Backend);
        Form = std::make_unique<TRuziVeduz>(vcl::qt::ScreenPixelsPerInch());
        vcl::Application.MainForm = Form.get();
        FormPeer = &vcl::qt::AttachPeers(*Form);
    }

    void TearDown() override
    {
        vcl::Application.MainForm = nullptr;
        Form.reset();
        FinalizeVeskSteer();
        vcl::Application.ExceptionSink = nullptr;
        vcl::Application.SetBackend(nullptr);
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
    std::unique_ptr<TRuziVeduz> Form;
    vcl::qt::TFormPeer* FormPeer = nullptr;
    std::vector<std::string> Errors;
};
