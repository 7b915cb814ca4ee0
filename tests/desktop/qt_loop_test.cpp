// The message loop of the Qt backend: ticks only on an empty queue, each tick painted and all
// input handled before the next, errors shown and the ticks going on, and no spinning when idle.
#include "qt_fixture.h"

#include <QMessageBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QTimer>

#include <cmath>
#include <functional>
#include <new>
#include <stdexcept>

namespace {

// Runs after the window's own idle handler, as the events component created last.
class TProbe : public vcl::TApplicationEvents {
public:
    // Raised before OnTick is called, so the first tick is number 1 and a callback reads the same
    // number here as in its argument.
    int Ticks = 0;
    std::function<void(int tick)> OnTick;

    TProbe()
    {
        // Replaces nothing in the program's own handling: the agents still move and draw in the
        // window's handler, and this one only counts and calls back.
        OnIdle = [this](vcl::TObject*, bool& done) {
            // Asks for another idle call at once; with done left true the loop would wait for an
            // event and the ticks would stall.
            done = false;
            // Counted before the callback, so a tick whose callback throws still counts: after a
            // throw in tick 30 the next is 31.
            ++Ticks;
            if (OnTick)
                OnTick(Ticks);
        };
    }
};

// Records, for every paint of a widget, how many ticks had run.
class TPaintLog : public QObject {
public:
    // Keeps a reference to the counter, not a copy, so the probe must outlive the log; the test
    // declares the probe first.
    explicit TPaintLog(const int& ticks) : FTicks(ticks) {}
    int Paints = 0;
    int LastPaintedTick = -1;

protected:
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() == QEvent::Paint) {
            ++Paints;
            LastPaintedTick = FTicks;
        }
        // False passes the event on, so the widget still paints itself.
        return false;
    }

private:
    const int& FTicks;
};

// Posts rather than sends: the event waits in the queue until the running tick has returned. The
// queue takes ownership of the event, hence the plain new.
void PostMouse(QWidget* w, QEvent::Type type, QPointF logical, Qt::MouseButton button, Qt::MouseButtons buttons)
{
    QCoreApplication::postEvent(w,
        new QMouseEvent(type, logical, w->mapToGlobal(logical), button, buttons, Qt::NoModifier));
}

} // namespace

TEST_F(QtFormTest, EveryTickIsPaintedAndAllInputHandledBeforeTheNextTick)
{
    TProbe probe;
    TPaintLog paints(probe.Ticks);
    QWidget* image = WidgetOf("ImagePaint");
    auto* create = WidgetOf<QPushButton>("Button_Create");
    image->installEventFilter(&paints);

    const qreal dpr = vcl::qt::DevicePixelRatio();
    const QPointF pointer(100.4, 80.8); // logical; the control gets device pixels
    int unpainted = 0;
    probe.OnTick = [&](int tick) {
        // Tick 1 has no tick before it to be painted. From then on the last paint must have seen
        // the previous count: at tick 10, LastPaintedTick has to be 9.
        if (tick > 1 && paints.LastPaintedTick != tick - 1)
            ++unpainted;
        switch (tick) {
        case 10:
            PostMouse(image, QEvent::MouseMove, pointer, Qt::NoButton, Qt::NoButton);
            break;
        case 11:
            // At a ratio of 1.25 the pointer (100.4, 80.8) becomes 125.5 and 101 device pixels, so
            // the expected position is (126, 101).
            EXPECT_EQ(MouseX, std::lround(pointer.x() * dpr));
            EXPECT_EQ(MouseY, std::lround(pointer.y() * dpr));
            break;
        case 20:
            // Both halves of the click are posted in one tick, and tick 21 expects the 100 agents:
            // the whole queue must be emptied between two ticks, not just one event.
            PostMouse(create, QEvent::MouseButtonPress, QPointF(5, 5), Qt::LeftButton, Qt::LeftButton);
            PostMouse(create, QEvent::MouseButtonRelease, QPointF(5, 5), Qt::LeftButton, Qt::NoButton);
            break;
        case 21:
            EXPECT_EQ(Form->Agents->Count(), 100);
            EXPECT_EQ(Form->Label2->Caption(), "100");
            break;
        case 30:
            throw std::runtime_error("failure inside a tick");
        case 400:
            Form->Close();
            break;
        default:
            break;
        }
    };

    vcl::Application.Run();

    EXPECT_EQ(probe.Ticks, 400);
    EXPECT_EQ(unpainted, 0) << "ticks that started before the previous tick's repaint";
    // One paint for each tick but the last, which closes the form and so need not be painted.
    EXPECT_GE(paints.Paints, 399);
    ASSERT_EQ(Errors.size(), 1u);
    EXPECT_EQ(Errors[0], "failure inside a tick");
    EXPECT_TRUE(FormPeer->Closed());
    EXPECT_FALSE(FormPeer->Widget()->isVisible());
}

TEST_F(QtFormTest, AnErrorInATickIsShownInACriticalMessageBoxAndTheTicksGoOn)
{
    vcl::Application.ExceptionSink = nullptr; // the backend's own display
    QString title, text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    int boxes = 0;
    int ticksWhileShown = -1;
    TProbe probe;
    // Closes each box as a user would; without it exec() would never return here.
    QTimer closer;
    closer.setInterval(10);
    // The box's exec() runs a nested event loop inside the failed tick, and this timer keeps
    // firing there. The slot reads the box before accepting it, since accept() ends exec() and the
    // box may then be gone.
    QObject::connect(&closer, &QTimer::timeout, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            ++boxes;
            title = box->windowTitle();
            text = box->text();
            icon = box->icon();
            // Read while the nested loop runs: a tick started from that loop would make this more
            // than 5.
            ticksWhileShown = probe.Ticks;
            box->accept();
        }
    });
    closer.start();
    probe.OnTick = [&](int tick) {
        if (tick == 5)
            throw std::runtime_error("List count out of bounds (-100)");
        if (tick == 50)
            Form->Close();
    };

    vcl::Application.Run();

    EXPECT_EQ(boxes, 1);
    EXPECT_EQ(title, "RuziVeduz");
    EXPECT_EQ(text, "List count out of bounds (-100)");
    EXPECT_EQ(icon, QMessageBox::Critical);
    EXPECT_EQ(ticksWhileShown, 5) << "no tick may run while the box is open";
    EXPECT_EQ(probe.Ticks, 50);
}

TEST_F(QtFormTest, ClosingTheWindowEndsTheLoop)
{
    TProbe probe;
    probe.OnTick = [&](int tick) {
        if (tick == 3)
            FormPeer->Widget()->close(); // as the window manager's close does
        EXPECT_LE(tick, 3) << "ticks after the window closed";
    };
    vcl::Application.Run();
    // Closed from the widget's side here, not through Form->Close(); tick 3 must still be the
    // last.
    EXPECT_EQ(probe.Ticks, 3);
}

// A tick that runs out of memory would run out again at once: the ticks wait, whatever else the
// loop handles (timers, pointer moves), until the user releases a button or key in the window.
TEST_F(QtFormTest, AfterRunningOutOfMemoryTheTicksWaitForTheUsersNextAct)
{
    TProbe probe;
    QWidget* image = WidgetOf("ImagePaint");
    auto* create = WidgetOf<QPushButton>("Button_Create");
    int ticksWhileHeld = -1;
    QTimer user;
    user.setInterval(20);
    int wakes = 0;
    QObject::connect(&user, &QTimer::timeout, [&] {
        ++wakes;
        // Wakes 1 to 9 only move the pointer, about 180 ms in which neither the timer nor the
        // moves may set the ticks going again.
        if (wakes < 10) {
            PostMouse(image, QEvent::MouseMove, QPointF(wakes, wakes), Qt::NoButton, Qt::NoButton);
        } else if (wakes == 10) {
            // Read before the click is posted, so it holds the count of the wait alone; a value of
            // -1 would mean that the tenth wake never came.
            ticksWhileHeld = probe.Ticks;
            PostMouse(create, QEvent::MouseButtonPress, QPointF(5, 5), Qt::LeftButton, Qt::LeftButton);
            PostMouse(create, QEvent::MouseButtonRelease, QPointF(5, 5), Qt::LeftButton, Qt::NoButton);
        }
    });
    user.start();
    probe.OnTick = [&](int tick) {
        if (tick == 5)
            throw std::bad_alloc();
        if (tick == 6) {
            EXPECT_EQ(Form->Agents->Count(), 100) << "the click came first, then the tick";
        }
        if (tick == 20)
            Form->Close();
    };

    vcl::Application.Run();

    EXPECT_EQ(ticksWhileHeld, 5) << "ticks ran before the user acted";
    // One entry only: the failed tick is reported once and not repeated during the wait.
    EXPECT_EQ(Errors, std::vector<std::string>{"Out of memory"});
    EXPECT_EQ(probe.Ticks, 20);
}

TEST(QtLoop, LeavingDoneSetWaitsForTheNextEventInsteadOfSpinning)
{
    vcl::qt::TQtBackend backend;
    vcl::Application.SetBackend(&backend);
    vcl::TForm form;
    form.ClientWidth = 100;
    form.ClientHeight = 100;
    vcl::Application.MainForm = &form;
    vcl::qt::TFormPeer& peer = vcl::qt::AttachPeers(form);

    int idles = 0;
    vcl::TApplicationEvents events;
    // Counts without touching the flag, so after each idle call the loop has to block until
    // something arrives.
    events.OnIdle = [&](vcl::TObject*, bool&) { ++idles; }; // Done stays true
    int wakes = 0;
    QTimer timer;
    timer.setInterval(20);
    QObject::connect(&timer, &QTimer::timeout, [&] {
        // Ten timeouts of 20 ms keep the loop open for about 200 ms, with little else to wake it.
        if (++wakes == 10)
            form.Close();
    });
    timer.start();

    vcl::Application.Run();

    EXPECT_TRUE(peer.Closed());
    EXPECT_GE(idles, 9) << "each event handled is followed by one idle call";
    // A spinning loop would make far more than 60 idle calls in that time; the room above 10 is
    // for the window's own events.
    EXPECT_LE(idles, 60) << "the loop spun instead of waiting";
    // The application object is global and outlives this test's form and backend, so its pointers
    // to them are cleared before they are destroyed.
    vcl::Application.MainForm = nullptr;
    vcl::Application.SetBackend(nullptr);
}
