/*
 * Edits the settings of the model, log file, auto load, web server, interval and grid in one
 * tabbed dialog. FormShow copies the live values into the controls at each show, ValidateFields
 * colours bad fields and enables or disables "&Ok", and B_OkClick writes the fields back to the
 * live objects and the settings store. Until then typing changes nothing outside the dialog, so
 * "&Cancel" only has to hide it. The Set helpers carry values that belong to the model and report
 * whether they changed, which decides if the server or the grid must be set up again.
 */
#include "gui/dialogs/U_FormModelProperties.h"

#include "core/U_App.h"
#include "core/U_Dialogs.h"
#include "core/U_GenProc.h"
#include "gui/common/U_WidgetProc.h"
#include "core/U_Guard.h"
#include "gui/common/U_Hint.h"
#include "core/U_Regis.h"
#include "model/U_Grid.h"
#include "history/U_LogFile.h"
#include "model/U_Model.h"
#include "model/U_Reachability.h"
#include "model/U_ServiceToMonitor.h"
#include "monitor/U_Session.h"
#include "persistence/U_ModelFile.h"
#include "platform/P_TcpListen.h"
#include "web/U_TCP_Server.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPalette>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>


namespace {
const char* const ClassName = "TFormModelProperties";


// The edit is made without a parent and gets one when it is added to a tab's layout. A width of 0
// leaves the width to the layout, and a null hint sets none.
QLineEdit* Edit(const char* name, const char* hint = nullptr, int width = 0) {
    auto* e = Named(new QLineEdit, name);
    if (hint) SetHint(e, hint);
    if (width > 0) e->setFixedWidth(width);
    return e;
}

QCheckBox* Check(const char* name, const char* caption, const char* hint = nullptr) {
    auto* c = Named(new QCheckBox(QString::fromUtf8(caption)), name);
    if (hint) SetHint(c, hint);
    return c;
}

QLabel* Label(const char* text, bool wrap = false) {
    auto* l = new QLabel(QString::fromUtf8(text));
    l->setWordWrap(wrap);
    return l;
}

// The model's setters mark the model changed; without a model the value is still stored.
bool SetFlag(const QCheckBox* box, bool& flag) {
    if (App && App->Model) return App->Model->SetValue1(box->isChecked(), flag);
    // The result tells the caller whether the value differed. B_OkClick relies on it to call Init
    // on the server or the grid only after a change.
    if (box->isChecked() == flag) return false;
    flag = box->isChecked();
    return true;
}
bool SetNumber(const QLineEdit* edit, int& number) {
    if (App && App->Model) return App->Model->SetValue2(edit->text(), number);
    // toInt gives 0 for text that is not a number, so the field must have passed ValidateFields
    // before this is called.
    const int v = edit->text().trimmed().toInt();
    if (v == number) return false;
    number = v;
    return true;
}
bool SetText(const QLineEdit* edit, QString& text) {
    if (App && App->Model) return App->Model->SetValue3(edit->text(), text);
    // The texts are compared exactly as typed: a change of case or an added space counts as a
    // change.
    if (edit->text() == text) return false;
    text = edit->text();
    return true;
}

// In milliseconds. Without a sequence or its timer the answer is 60000, so the Interval field then
// shows 60.
int MasterInterval() { return Sequence && Sequence->MasterTimer ? Sequence->MasterTimer->interval() : 60000; }
} // namespace

TFormModelProperties::TFormModelProperties(QWidget* owner) : QDialog(owner) {
    Guard(ClassName, "FormCreate", [&] {
        setObjectName(QStringLiteral("FormModelProperties"));
        setWindowTitle(QStringLiteral("Nyvora | Model Properties"));
        setWindowFlags(Qt::Dialog | Qt::WindowStaysOnTopHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
        BuildLayout();
        resize(354, 167);
    });
}

// Builds the controls empty; FormShow gives them their values. The signals are connected last,
// when each control they name exists.
void TFormModelProperties::BuildLayout() {
    auto* top = new QVBoxLayout(this);
    top->setContentsMargins(4, 4, 4, 4);
    PageControl1 = Named(new QTabWidget, "PageControl1");
    PageControl1->setUsesScrollButtons(false);
    top->addWidget(PageControl1);
    // Each tab holds one group box that carries the tab's hint.
    const auto sheet = [this](const char* name, const char* caption, const char* groupName, const char* hint,
                              QGroupBox*& group) {
        // Returns the tab page with its grid, while the group box goes out through the reference.
        // Each std::tie below therefore sets the page member and also points g at the new tab's
        // grid, and the lines after it fill that tab.
        auto* w = Named(new QWidget, name);
        PageControl1->addTab(w, QString::fromUtf8(caption));
        auto* l = new QVBoxLayout(w);
        l->setContentsMargins(2, 2, 2, 2);
        group = Named(new QGroupBox, groupName);
        SetHint(group, hint);
        l->addWidget(group);
        auto* g = new QGridLayout(group);
        g->setContentsMargins(6, 4, 6, 4);
        g->setVerticalSpacing(3);
        return std::make_pair(w, g);
    };

    QGridLayout* g = nullptr;
    std::tie(TS_Interval, g) = sheet("TS_Interval", "Interval", "GB_Interval",
                                     "<IntervalPanel> \r\rAll nodes will be monitored once within this \rtime "
                                     "interval. (in seconds)|",
                                     GB_Interval);
    E_Interval = Edit("E_Interval", "Integer number (seconds).", 60);
    g->addWidget(Label("Interval :"), 0, 0);
    g->addWidget(E_Interval, 0, 1);
    g->addWidget(Label("seconds."), 0, 2);
    g->addWidget(Label("Changing this value will restart your monitor session. All history will be lost. "
                       "WARNING : in previous versions this value was in milliseconds.",
                       true),
                 1, 0, 1, 4);
    CB_SuppressBehindFailed = Check("CB_SuppressBehindFailed", "Suppress alarms behind a failed node",
                                    "No beep, window or mail for a node that is unreachable behind a failed node:\r"
                                    "one Alarms line, and the failed node's mail lists the nodes behind it.\r"
                                    "Kept for this model file in your settings.|");
    g->addWidget(CB_SuppressBehindFailed, 2, 0, 1, 4);
    g->setColumnStretch(3, 1);
    // The stretch goes to the empty row below the last control, which keeps the rows together at
    // the top when the dialog is taller than they need.
    g->setRowStretch(3, 1);

    std::tie(TS_Timescale, g) = sheet("TS_Timescale", "Timescale", "GB_Timescale", "", GB_Timescale);
    E_TimeScalePeriod = Edit("E_TimeScalePeriod", nullptr, 60);
    // Display only: the value is neither checked by ValidateFields nor written by B_OkClick. The
    // grey background marks it as not editable.
    E_TimeScalePeriod->setReadOnly(true);
    {
        QPalette p = E_TimeScalePeriod->palette();
        p.setColor(QPalette::Base, QColor(192, 192, 192));
        E_TimeScalePeriod->setPalette(p);
    }
    L_Duration = Named(new QLabel, "L_Duration");
    g->addWidget(Label("Period :"), 0, 0);
    g->addWidget(E_TimeScalePeriod, 0, 1);
    g->addWidget(L_Duration, 0, 2, 1, 2);
    g->addWidget(Label("(dependent off the Interval value)"), 1, 0, 1, 4);
    g->addWidget(Label("This value cannot be changed dynamically. Change the TimescalePeriod variable in the model "
                       "file. Be careful, make a copy of your model file first.",
                       true),
                 2, 0, 1, 4);
    g->setColumnStretch(3, 1);
    g->setRowStretch(3, 1);

    std::tie(TS_AutoLoad, g) = sheet("TS_AutoLoad", "Auto Load", "GB_AutoLoad",
                                     "<AutoLoad Panel>\r\rOption to automatically load a model when Nyvora is "
                                     "started. |",
                                     GB_AutoLoad);
    CB_AutoLoadEnabled = Check("CB_AutoLoadEnabled", "When starting Nyvora, automatically load :",
                               "Enables Auto Load function.|");
    E_AutoLoadFile = Edit("E_AutoLoadFile", "Name of Auto Load Model File |");
    B_BrowseAutoLoad = Named(new QPushButton(QStringLiteral("Browse")), "B_BrowseAutoLoad");
    g->addWidget(CB_AutoLoadEnabled, 0, 0, 1, 2);
    g->addWidget(E_AutoLoadFile, 1, 0);
    g->addWidget(B_BrowseAutoLoad, 1, 1);
    g->setColumnStretch(0, 1);
    g->setRowStretch(2, 1);

    std::tie(TS_LogFile, g) = sheet("TS_LogFile", "Log File", "GB_LogFile",
                                    "<Logfile Panel>\r\rAll events are written to the logfile specified here.\rThere "
                                    "is an option to have old entries deleted \rfrom the logfile automatically.\rThis "
                                    "will occur every day at midnight.|",
                                    GB_LogFile);
    E_Logfile = Edit("E_Logfile", "Name of Log File to be used.");
    B_BrowseLog = Named(new QPushButton(QStringLiteral("&Browse")), "B_BrowseLog");
    CB_CleanUpEnabled = Check("CB_CleanUpEnabled", "Remove entries older then:");
    E_CleanUpPeriod = Edit("E_CleanUpPeriod", "Integer number >= 1 and  <= 999|", 48);
    g->addWidget(E_Logfile, 0, 0, 1, 3);
    g->addWidget(B_BrowseLog, 0, 3);
    g->addWidget(CB_CleanUpEnabled, 1, 0);
    g->addWidget(E_CleanUpPeriod, 1, 1);
    g->addWidget(Label("days."), 1, 2);
    g->setColumnStretch(2, 1);
    g->setRowStretch(2, 1);

    std::tie(TS_Http, g) = sheet("TS_Http", "Http", "GB_Http",
                                 "<Http settings Panel>\r\rNyvora runs a HTTP service at the port mentioned "
                                 "above.\r\rWith a browser you may connect to Nyvora and\rview the status of your "
                                 "network.|",
                                 GB_Http);
    CB_HttpEnabled = Check("CB_HttpEnabled", "Enable Http Service on port number :");
    E_PortNumber = Edit("E_PortNumber", "Port number you can connect to with your browser.\r\rDefault is 80.|", 60);
    CB_MetricsEnabled = Check("CB_MetricsEnabled", "Metrics for Prometheus at /metrics",
                              "Answers GET /metrics on the Http port with the status of every\rmonitored service in "
                              "the Prometheus text format.|");
    E_ListenAddresses = Edit("E_ListenAddresses", "Local addresses the Http service listens on, separated by commas,\r"
                                                  "for example 127.0.0.1, ::1\r\rBlank: every IPv4 and IPv6 address.|");
    E_WebConfigFile = Edit("E_WebConfigFile", "Web configuration file with the TLS certificate and the logins\r"
                                              "(tls_server_config, basic_auth_users with bcrypt hashes).\r\r"
                                              "Blank: plain http without a login.|");
    g->addWidget(CB_HttpEnabled, 0, 0);
    g->addWidget(E_PortNumber, 0, 1);
    g->addWidget(CB_MetricsEnabled, 1, 0, 1, 2);
    g->addWidget(Label("Listen on addresses :"), 2, 0);
    g->addWidget(E_ListenAddresses, 2, 1, 1, 2);
    g->addWidget(Label("Web configuration file :"), 3, 0);
    g->addWidget(E_WebConfigFile, 3, 1, 1, 2);
    g->setColumnStretch(2, 1);
    g->setRowStretch(4, 1);
    // The metrics are served by the Http service: without it the box has no meaning.
    connect(CB_HttpEnabled, &QCheckBox::toggled, CB_MetricsEnabled, &QWidget::setEnabled);

    std::tie(TS_Grid, g) = sheet("TS_Grid", "Grid", "GB_Grid",
                                 "<Grid settings Panel>\r\rCheck the boxes to enable the grid functions.\r\rGridsize "
                                 "is in pixels.|",
                                 GB_Grid);
    CB_SnapToGridEnabled = Check("CB_SnapToGridEnabled", "Enable Snap to Grid");
    CB_ShowGrid = Check("CB_ShowGrid", "Show Grid");
    E_GridSize = Edit("E_GridSize", "Integer number <= 400.|", 48);
    g->addWidget(CB_SnapToGridEnabled, 0, 0, 1, 2);
    g->addWidget(CB_ShowGrid, 1, 0, 1, 2);
    g->addWidget(Label("Grid Size :"), 2, 0);
    g->addWidget(E_GridSize, 2, 1);
    g->setColumnStretch(2, 1);
    g->setRowStretch(3, 1);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    B_Ok = Named(new QPushButton(QStringLiteral("&Ok")), "B_Ok");
    B_Cancel = Named(new QPushButton(QStringLiteral("&Cancel")), "B_Cancel");
    buttons->addWidget(B_Ok);
    buttons->addWidget(B_Cancel);
    top->addLayout(buttons);

    // Enter confirms, as "&Ok" does (and does nothing while invalid fields keep it disabled).
    B_Ok->setDefault(true);
    // Push buttons in a dialog are auto-default, so "&Cancel" would take over Enter while it has
    // the focus. Switching that off keeps Enter from cancelling.
    B_Cancel->setAutoDefault(false);
    connect(B_Ok, &QPushButton::clicked, this, &TFormModelProperties::B_OkClick);
    connect(B_Cancel, &QPushButton::clicked, this, &TFormModelProperties::B_CancelClick);
    connect(B_BrowseLog, &QPushButton::clicked, this, &TFormModelProperties::B_BrowseLogClick);
    connect(B_BrowseAutoLoad, &QPushButton::clicked, this, &TFormModelProperties::B_BrowseAutoLoadClick);
    // textEdited fires for typing but not for setText, so loading the fields in FormShow does not
    // run the checks field by field over half-loaded values. FormShow has to call ValidateFields
    // itself at the end.
    connect(E_Interval, &QLineEdit::textEdited, this, &TFormModelProperties::E_IntervalKeyUp);
    connect(E_PortNumber, &QLineEdit::textEdited, this, &TFormModelProperties::E_PortNumberKeyUp);
    connect(E_GridSize, &QLineEdit::textEdited, this, &TFormModelProperties::E_GridSizeKeyUp);
    connect(E_CleanUpPeriod, &QLineEdit::textEdited, this, &TFormModelProperties::E_CleanUpPeriodKeyUp);
    connect(E_ListenAddresses, &QLineEdit::textEdited, this, [this] { ValidateFields(); });
}

void TFormModelProperties::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Word-wrapped texts need their height at the dialog's width, which the dialog's own size
    // hint does not ask for: the Interval warning would be cut off and run under the check box.
    if (QLayout* l = layout(); l && l->hasHeightForWidth()) {
        // The dialog only grows here. At the starting size of 354 by 167, a layout that needs 210
        // at that width makes it 354 by 210, while one that needs 150 leaves it alone.
        const int needed = l->totalHeightForWidth(width());
        if (needed > height()) resize(width(), needed);
    }
    FormShow();
}

// Loads the controls from the live objects again at each show, which is what discards edits left
// behind by "&Cancel". A group whose object is null keeps what its controls held.
void TFormModelProperties::FormShow() {
    Guard(ClassName, "FormShow", [&] {
        const int interval = MasterInterval();
        // The timer counts in milliseconds and the field in whole seconds: 60000 is shown as 60,
        // and B_OkClick multiplies by 1000 on the way back.
        E_Interval->setText(QString::number(interval / 1000));
        if (LogFile) {
            E_Logfile->setText(LogFile->FileName);
            CB_CleanUpEnabled->setChecked(LogFile->CleanUpEnabled);
            E_CleanUpPeriod->setText(QString::number(LogFile->CleanUpPeriod));
        }
        if (TcpServer) {
            E_PortNumber->setText(QString::number(TcpServer->Port));
            CB_HttpEnabled->setChecked(TcpServer->Enabled);
            CB_MetricsEnabled->setChecked(TcpServer->MetricsEnabled);
            E_ListenAddresses->setText(TcpServer->ListenAddresses.join(QStringLiteral(", ")));
            E_WebConfigFile->setText(TcpServer->WebConfigFile);
            // A file named on the command line holds for this run.
            E_WebConfigFile->setEnabled(!TcpServer->WebConfigFixed);
        }
        // toggled fires only when the tick changes. A box that was unticked and stays so sends no
        // signal, and the metrics box would stay enabled beside a disabled service, so the state
        // is set here as well.
        CB_MetricsEnabled->setEnabled(CB_HttpEnabled->isChecked());
        if (ModelFile) {
            CB_AutoLoadEnabled->setChecked(ModelFile->AutoLoadEnabled);
            E_AutoLoadFile->setText(ModelFile->AutoLoadFile);
        }
        if (const TGrid* grid = ModelGrid()) {
            CB_SnapToGridEnabled->setChecked(grid->Snap);
            E_GridSize->setText(QString::number(grid->Size));
            CB_ShowGrid->setChecked(grid->Show);
        }
        CB_SuppressBehindFailed->setChecked(Reachability()->Suppress());
        // The history length counts columns of one interval each. The duration beside it uses the
        // interval now in force, not the text being typed, so it does not follow edits of the
        // Interval field.
        const int period = TServiceToMonitor::HistoryColumns;
        E_TimeScalePeriod->setText(QString::number(period));
        L_Duration->setText(QStringLiteral("intervals, i.e. ") + Duration(period, interval) + QStringLiteral("."));
        // The live values may be out of range (an edited model file): show that at once.
        ValidateFields();
    });
}

// The single gate for "&Ok": run after loading, after each edit of a checked field and once more
// on "&Ok" itself. The result stays false unless the checks run through to the end.
bool TFormModelProperties::ValidateFields() {
    bool result = false;
    Guard(ClassName, "E_RetriesKeyUp", [&] {
        int value = 0;
        // Every check runs so that every bad field gets its colour.
        const bool interval = ValidateFieldInt(E_Interval, 10, 600, value);
        // The parsed number lands in a shared variable that is not used further; B_OkClick reads
        // the texts again. The four results are kept apart and joined below, since joining the
        // calls with && would skip the fields after the first bad one.
        const bool port = ValidateFieldInt(E_PortNumber, 1, MaxPort, value);
        const bool grid = ValidateFieldInt(E_GridSize, 1, 400, value);
        const bool cleanUp = ValidateFieldInt(E_CleanUpPeriod, 1, 999, value);
        bool addresses = true;
        // An address is accepted when its family is known, that is not 0. After the first bad one
        // the && skips the remaining lookups, which is enough because the whole list shares one
        // field colour. A list without entries passes.
        for (const QString& a : TTcpServer::SplitAddresses(E_ListenAddresses->text()))
            addresses = addresses && TcpListen::AddressFamily(a) != 0;
        SetFieldColor(E_ListenAddresses, addresses ? clWhite : clYellow);
        result = interval && port && grid && cleanUp && addresses;
        B_Ok->setEnabled(result);
    });
    return result;
}

// This handler and the three after it check all the fields, not just their own, because "&Ok"
// depends on them together: correcting the interval must not enable it while the port is still
// bad.
void TFormModelProperties::E_IntervalKeyUp() {
    Guard(ClassName, "E_IntervalKeyUp", [&] { ValidateFields(); });
}
void TFormModelProperties::E_PortNumberKeyUp() {
    Guard(ClassName, "E_PortNumberKeyUp", [&] { ValidateFields(); });
}
void TFormModelProperties::E_GridSizeKeyUp() {
    Guard(ClassName, "E_GridSizeKeyUp", [&] { ValidateFields(); });
}
void TFormModelProperties::E_CleanUpPeriodKeyUp() {
    Guard(ClassName, "E_CleanUpPeriodKeyUp", [&] { ValidateFields(); });
}

// Applies the fields group by group and hides the dialog at the end; each early return leaves it
// open with the typed text. Init of the server and the grid and the restart of the session run
// only when the values compared for them differ, as they disturb what is running.
void TFormModelProperties::B_OkClick() {
    Guard(ClassName, "B_OkClick", [&] {
        // The button may be reached while disabled only programmatically; nothing invalid is
        // ever applied.
        if (!ValidateFields()) return;
        // A web configuration that cannot be read is refused here, with its reason, before
        // anything is applied: the service would stay off with it.
        if (const QString config = E_WebConfigFile->text().trimmed();
            TcpServer && !TcpServer->WebConfigFixed && !config.isEmpty() && config != TcpServer->WebConfigFile) {
            // Reached only for a new, non-empty name that is not fixed by the command line. A
            // blank name means no configuration, and the name already in use is not loaded again.
            QString why;
            if (!TWebConfig::Load(config, why)) {
                SetFieldColor(E_WebConfigFile, clYellow);
                MessageDlg(this, QMessageBox::Warning, QStringLiteral("Nyvora"), why, QMessageBox::Ok, QMessageBox::Ok);
                return;
            }
            // Removes the yellow left by an earlier refused attempt, as ValidateFields does not
            // touch this field.
            SetFieldColor(E_WebConfigFile, clWhite);
        }
        if (LogFile) {
            SetText(E_Logfile, LogFile->FileName);
            SetFlag(CB_CleanUpEnabled, LogFile->CleanUpEnabled);
            SetNumber(E_CleanUpPeriod, LogFile->CleanUpPeriod);
        }
        if (ModelFile) {
            const QString file = E_AutoLoadFile->text();
            const bool enabled = CB_AutoLoadEnabled->isChecked();
            // Name and tick are treated as a pair: a change to either one writes both, to the live
            // object and to the settings store. With auto load off the name is stored without
            // being checked.
            if (file != ModelFile->AutoLoadFile || enabled != ModelFile->AutoLoadEnabled) {
                // Valid tells the user why the file will not do; the dialog stays open.
                if (enabled && !ModelFile->Valid(file)) return;
                ModelFile->AutoLoadEnabled = enabled;
                ModelFile->AutoLoadFile = file;
                TRegis::RegistryPutBool(QStringLiteral("AutoLoadEnabled"), enabled);
                TRegis::RegistryPutSTring(QStringLiteral("AutoLoadFile"), file);
            }
        }
        if (TcpServer) {
            // Works on a copy so that the server gets the new port through Init, not by a write to
            // its member. Going from 80 to 8080, SetNumber reports a change and Init receives the
            // tick and 8080 together. With the port unchanged, the else branch looks at the tick
            // alone, again through a copy.
            int port = TcpServer->Port;
            if (SetNumber(E_PortNumber, port)) {
                TcpServer->Init(CB_HttpEnabled->isChecked(), port);
            } else {
                bool enabled = TcpServer->Enabled;
                if (SetFlag(CB_HttpEnabled, enabled)) TcpServer->Init(enabled, TcpServer->Port);
            }
            // Not a model value: the model is not marked changed, the settings store keeps it.
            if (CB_MetricsEnabled->isChecked() != TcpServer->MetricsEnabled) {
                TcpServer->MetricsEnabled = CB_MetricsEnabled->isChecked();
                // Stored under the name of the model file, so the choice can differ from one model
                // to another. Without a model file the name is empty.
                TRegis::PutModelBool(ModelFile ? ModelFile->FileName : QString(), QStringLiteral("MetricsEnabled"),
                                     TcpServer->MetricsEnabled);
            }
            const QStringList addresses = TTcpServer::SplitAddresses(E_ListenAddresses->text());
            const QString config = E_WebConfigFile->text().trimmed();
            // A file fixed by the command line is never replaced here, nor written to the settings
            // store, so it does not outlast the run.
            const bool configChanged = !TcpServer->WebConfigFixed && config != TcpServer->WebConfigFile;
            // The address lists are compared entry by entry in order, so the same addresses in
            // another order count as a change.
            if (addresses != TcpServer->ListenAddresses || configChanged) {
                TcpServer->ListenAddresses = addresses;
                TRegis::RegistryPutSTring(QStringLiteral("HttpListenAddresses"), addresses.join(QStringLiteral(", ")));
                if (configChanged) {
                    TcpServer->WebConfigFile = config;
                    TRegis::RegistryPutSTring(QStringLiteral("HttpWebConfig"), config);
                }
                // Both members are set before this call. It is needed even when the port or tick
                // has just caused an Init above, because that one ran with the old addresses and
                // configuration. A disabled server is left off.
                if (TcpServer->Enabled) TcpServer->Init(true, TcpServer->Port);
            }
        }
        // Seconds to milliseconds. ValidateFields has limited the field to 10 to 600, so the
        // result lies between 10000 and 600000 and cannot overflow.
        const int interval = E_Interval->text().trimmed().toInt() * 1000;
        if (Sequence && Sequence->MasterTimer && interval != Sequence->MasterTimer->interval()) {
            // Setting the interval of a running QTimer also restarts its countdown, so the next
            // tick comes one full new interval from now.
            Sequence->MasterTimer->setInterval(interval);
            // A new interval makes the history columns mean something else: start anew.
            if (Session) Session->Start();
            // The interval lives in the timer and does not pass through the Set helpers, so the
            // model has to be marked changed by hand.
            if (App && App->Model) App->Model->Changed = true;
        }
        Reachability()->SetSuppress(CB_SuppressBehindFailed->isChecked());
        if (TGrid* grid = ModelGrid()) {
            SetFlag(CB_SnapToGridEnabled, grid->Snap);
            // Both results are stored before they are joined: with the calls inside the ||, a
            // change of Show would skip the second one and lose the new size. A change of Snap
            // alone needs no Init.
            const bool show = SetFlag(CB_ShowGrid, grid->Show);
            const bool size = SetNumber(E_GridSize, grid->Size);
            if (show || size) grid->Init();
        }
        // Hidden, not closed or deleted: the same dialog serves the next show, which loads it
        // afresh. The owner is then asked to repaint, so that a changed grid becomes visible.
        hide();
        if (QWidget* owner = parentWidget()) owner->update();
    });
}

void TFormModelProperties::B_CancelClick() {
    Guard(ClassName, "B_CancelClick", [&] { hide(); });
}

void TFormModelProperties::B_BrowseLogClick() {
    Guard(ClassName, "B_BrowseLogClick", [&] {
        if (!LogFile) return;
        const QString name = LogFile->SelectLogFile();
        // The chosen name goes only into the field and reaches the log file on "&Ok". An empty
        // name leaves the text as it was.
        if (!name.isEmpty()) E_Logfile->setText(name);
    });
}

void TFormModelProperties::B_BrowseAutoLoadClick() {
    Guard(ClassName, "B_BrowseAutoLoadClick", [&] {
        if (!ModelFile) return;
        QString name;
        // The name is used only when the file dialog reports success. Whether the file will do is
        // asked later, in B_OkClick, and only if auto load is ticked.
        if (ModelFile->DlgOpen(name)) E_AutoLoadFile->setText(name);
    });
}
