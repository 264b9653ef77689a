#pragma once
// A small monitored network for the monitoring tests: network "Net", node "node1" with one
// interface on 127.0.0.1 that follows the default settings (Ping, Retries 3, timeout 1000 ms,
// alarm lines on, no alarm mail: a test of the mail turns it on and names a server of its own),
// a log object whose buffer the test reads, a session at column 0, a stepped clock for Now and
// dates written as the C locale writes them.
#include "core/U_GenProc.h"
#include "gui/views/U_Controls.h"
#include "gui/views/U_ViewControls.h"
#include "history/U_LogFile.h"
#include "model/ModelTestEnv.h"
#include "model/U_Node.h"
#include "model/U_NodeSettings.h"
#include "model/U_Segment.h"
#include "model/U_ServiceToMonitor.h"
#include "monitor/U_MonitorProbes.h"
#include "monitor/U_Session.h"
#include "gui/views/P_Drag.h"

namespace {
// The log the test makes and hands to what reads it, as the program hands its own.
TLogFile* LogFile = nullptr;

// One network "Net" with node "node1" whose interface follows the default settings (Ping).
struct TMonitorFixture : ModelTestEnv {
    TMonitorFixture() {
        QLocale::setDefault(QLocale::c());
        ResetDateTimeFormat();
        Clock::SetNowSource([this] { return Now; });
        LogFile = new TLogFile;
        Session = new TSession;
        Session->Column = 0;
        View = NewView(QStringLiteral("Net"));
        Segment = new TSegment(60, 300, 600, 4, View, QStringLiteral("segment"), false);
        WireMonitoredServices(nullptr);
        Node = AddNode(QStringLiteral("node1"), 100, 100);
        Connect(Node, Segment);
        Int = dynamic_cast<TNodeInt*>(Node->Interfaces.at(0));
        Int->SetIpAddress(QStringLiteral("127.0.0.1"));
        TSettings& d = *App->DefaultInterface->Settings.Edit();
        d.Alarm.Retries = 3;
        d.Alarm.AddToWindow = true;
        d.Alarm.SendMail = false;
        d.Ping.Timeout = 1000;
        Ping = Int->ServicesToMonitor.at(0);
        LogFile->Buffer.clear();
    }
    ~TMonitorFixture() {
        TFormView::Close();
        delete Session;
        Session = nullptr;
        delete LogFile;
        LogFile = nullptr;
        Clock::SetNowSource({});
    }
    // The live tests run on the real clock: the log's next midnight is the real one, or the
    // first record would come after the stamps of the fixture's midnight.
    void UseRealClock() {
        Clock::SetNowSource({});
        LogFile->NextMidnightTime = LogFile->NextMidnight();
    }
    TNode* AddNode(const QString& name, int left, int top) {
        return new TNode(Picture(), QStringLiteral("Computer.bmp"), left, top, 32, 32, name, View, false);
    }
    static void Connect(TNode* node, TSegment* segment) {
        static_cast<TFrameImage*>(Views::Control(node))->MouseDown(Qt::LeftButton, {}, 10, 31);
        Drag::Over(Views::Control(segment), QPoint(50, 1));
        Drag::Drop(Views::Control(segment), QPoint(50, 1));
    }
    void Wait(int ms) { Now = Now.addMSecs(ms); }
    // The log buffer as "OLD>NEW" pairs.
    QStringList LogChanges() const {
        QStringList r;
        for (const QString& line : LogFile->Buffer) {
            const QStringList f = line.split(QLatin1Char('\t'));
            r << f.value(7) + QLatin1Char('>') + f.value(8);
        }
        return r;
    }
    QDateTime Now = QDateTime(QDate(2026, 12, 22), QTime(10, 0, 0));
    TFormView* View = nullptr;
    TSegment* Segment = nullptr;
    TNode* Node = nullptr;
    TNodeInt* Int = nullptr;
    TServiceToMonitor* Ping = nullptr;
};

} // namespace
