/*
 * Writes the whole network model to a text file of sections with tab-separated fields, and builds
 * it up again from such a file, older versions included. Objects refer to each other by their
 * position in their class's registry, so the sections are read in the order they are written, with
 * the objects referred to before those that refer to them. Save runs the Write methods; ReadFile
 * takes Level from the file's version and runs the section readers through Section and Records,
 * which confine a failure to its section. ReadTheEnd then removes incomplete connections and draws
 * the rest.
 */
#include "persistence/U_ModelFile.h"

#include "core/U_Alarms.h"
#include "core/U_App.h"
#include "core/U_AppEvents.h"
#include "core/U_GenProc.h"
#include "core/U_Guard.h"
#include "model/U_Balloon.h"
#include "model/U_FormView.h"
#include "model/U_NodeIcons.h"
#include "model/U_Comments.h"
#include "model/U_Connection.h"
#include "model/U_ModelEvents.h"
#include "model/U_Model.h"
#include "model/U_Node.h"
#include "model/U_NodeInt.h"
#include "model/U_NodeSettings.h"
#include "model/U_Segment.h"
#include "model/U_SegmentInt.h"
#include "model/U_Services.h"

#include <malloc.h>

#include <QCoreApplication>
#include <QCursor>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QHash>
#include <QGuiApplication>
#include <QPixmap>
#include <QPointer>
#include <climits>
#include <cstring>
#include <variant>
#include <vector>


namespace {
// These texts are both written to files and recognised in them, so changing one makes existing
// files unreadable from that section on.
const QString H_Properties = QStringLiteral("[Properties]");
const QString H_MailToAddresses = QStringLiteral("[MailToAddresses]");
const QString H_MailContents = QStringLiteral("[MailContents]");
const QString H_Forms = QStringLiteral("[Forms]");
const QString H_Nodes = QStringLiteral("[Nodes]");
const QString H_Segments = QStringLiteral("[Segments]");
const QString H_Connections = QStringLiteral("[Connections]");
const QString H_NodeInterfaces = QStringLiteral("[NodeInterfaces]");
const QString H_SegmentInterfaces = QStringLiteral("[SegmentInterfaces]");
const QString H_Comments = QStringLiteral("[Comments]");
const QString H_CommentContents = QStringLiteral("[CommentContents]");
const QString H_NodeMemo = QStringLiteral("[NodeMemo]");
const QString H_NodeMailToAddresses = QStringLiteral("[NodeMailToAddresses]");
const QString H_NodeMailContents = QStringLiteral("[NodeMailContents]");
const QString H_SelectedServices = QStringLiteral("[SelectedServices]");
const QString H_DefaultSelectedServices = QStringLiteral("[DefaultSelectedServices]");
const QString H_TcpServices = QStringLiteral("[TcpServices]");
const QString H_TcpServiceCommandList = QStringLiteral("[TcpServiceCommandList]");
const QString H_UdpServices = QStringLiteral("[UdpServices]");
const QString H_UdpServiceCommandList = QStringLiteral("[UdpServiceCommandList]");

// The object at position n of a class's registry; a number outside it is an error of the file.
template <class T> T* At(int n, const char* what) {
    // Raise leaves the section being read, so a reader calls this before it creates the object of
    // the line; a bad reference then leaves nothing half built.
    T* o = T::ClassVar().List.At(n);
    if (!o) Raise(QStringLiteral("%1 number %2 does not exist").arg(QLatin1String(what)).arg(n));
    return o;
}

// Registry positions of every object of a class, looked up once per save instead of searching
// the list for every reference.
template <class T> class TNumbers {
public:
    // The numbers are a snapshot: they hold only while no object of the class is added or removed,
    // which is why they are built at the start of a save and not kept.
    TNumbers() {
        int n = 0;
        Index.reserve(T::ClassVar().List.Count());
        for (const T* o : T::ClassVar().List) Index.insert(o, n++);
    }
    // Null and an object missing from the registry both give -1, which is no position in the list.
    int operator()(const T* o) const { return o ? Index.value(o, -1) : -1; }

private:
    QHash<const T*, int> Index;
};

// Lets the event loop handle what is pending, so the window stays alive during a long load. A
// turn of the loop costs far more than reading a line, so it runs at most every 20 ms.
void Yield() {
    // The timer is invalid on the first call, so that one runs the loop at once. It restarts after
    // processEvents, so the 20 ms count from the end of a turn. Handlers that run here may change
    // the model, so record readers call this at the start of a record, before they look up any
    // object.
    static QElapsedTimer last;
    if (last.isValid() && last.elapsed() < 20) return;
    QCoreApplication::processEvents();
    last.start();
}

// The default interface's record, to read into (a copy of its own first, if it was shared).
TSettings& DefaultSettings() {
    if (!App->DefaultInterface || !App->DefaultInterface->Settings) Raise(QStringLiteral("no default interface"));
    return *App->DefaultInterface->Settings.Edit();
}

// The reading side of DefaultSettings: it goes without Edit(), so looking at the values does not
// detach a record that is shared.
const TSettings& DefaultValues() {
    if (!App->DefaultInterface || !App->DefaultInterface->Settings) Raise(QStringLiteral("no default interface"));
    return *App->DefaultInterface->Settings;
}

// Adds every TCP entry of the catalogue with that port, each at most once.
void SelectTcpPort(TSelectedServicesList& list, int port) {
    // A port is not a unique key: if two TCP entries have port 80, a stored 80 selects both. A
    // port without an entry selects nothing and is no error.
    for (TService* s : *ServicesList)
        if (auto* tcp = dynamic_cast<TServiceTcp*>(s); tcp && tcp->Port == port && !list.Contains(tcp)) list.Add(tcp);
}

// Keeps the catalogue's order, which WriteServices relies on for numbering. The static_cast holds
// because the dynamic_cast before it has proved the entry to be one of the two derived classes.
std::vector<TServiceTcpUdp*> Entries(bool tcp) {
    std::vector<TServiceTcpUdp*> out;
    for (TService* s : *ServicesList) {
        if (tcp ? dynamic_cast<TServiceTcp*>(s) != nullptr : dynamic_cast<TServiceUdp*>(s) != nullptr)
            out.push_back(static_cast<TServiceTcpUdp*>(s));
    }
    return out;
}

// An empty text must give no lines: split would return one empty string for it, and the memo would
// gain a record in the file.
QStringList MemoLines(const TComments* memo) {
    const QString text = memo->Text();
    return text.isEmpty() ? QStringList() : text.split(QLatin1Char('\n'));
}

// Base 10 is fixed, so "010" is 10 and "0x10" is refused rather than read as hexadecimal. The
// message quotes at most 100 characters, since a damaged file can hold a field of any length.
int ToInt(const QString& text) {
    bool ok = false;
    const int v = text.toInt(&ok, 10);
    if (!ok) throw EConvertError(QStringLiteral("'") + text.left(100) + QStringLiteral("' is not a valid integer value"));
    return v;
}

// A number the rest of the program divides by, allocates by or times by: a value outside what
// the program itself ever writes is an error of the file, like a number that does not convert.
int InRange(int value, int least, int most, const char* what) {
    // Both bounds are allowed values. With 10000 to 86400000 for Interval, 10000 passes and 9999
    // throws "Interval 9999 is outside 10000 to 86400000".
    if (value < least || value > most)
        throw EConvertError(QStringLiteral("%1 %2 is outside %3 to %4").arg(QLatin1String(what)).arg(value).arg(least).arg(most));
    return value;
}

// The keys of [Properties] in the order they are written and read: what each one holds, its
// kind and the range a read value must lie in. Absent keys keep their target as it is, unless
// the row gives a default for them.
enum class TPropertyKind { Application, IcmpSelected, Text, Int, Bool };
using TPropertyField = std::variant<std::monostate, int*, bool*, QString*>;
// One row serves both directions: WriteProperties reads through Field and ReadProperties stores
// through it. Field is a function and not a pointer because the settings record differs per call,
// a copy when writing and the default interface's own when reading. The pointer type it returns
// must fit Kind, or std::get throws.
struct TPropertyKey {
    const char* Key;
    TPropertyKind Kind;
    TPropertyField (*Field)(TModelGlobals& g, TSettings& d);
    int Least = INT_MIN;
    int Most = INT_MAX;
    bool Absent = false; // when the key is missing, Default is taken
    int Default = 0;
};

// For the two kinds that the switch statements handle without a target, Application and
// IcmpSelected; calling std::get on this result would throw.
TPropertyField NoField(TModelGlobals&, TSettings&) { return {}; }

// The alarm threshold the settings dialogs accept.
constexpr int RetriesLeast = 1;
constexpr int RetriesMost = 100;

// The order matters. Version comes early because Level follows from it, and HttpPortNumber stands
// before HttpEnabled because reaching the latter marks the web settings as read. A file without
// these two gets port 80 and a disabled service. Limits count for Int rows; HttpEnabled states 0
// and 1 merely to reach the fields behind them.
const TPropertyKey PropertyKeys[] = {
    {"Application", TPropertyKind::Application, NoField},
    {"Version", TPropertyKind::Application, NoField},
    {"FileType", TPropertyKind::Application, NoField},
    {"Interval", TPropertyKind::Int, [](TModelGlobals& g, TSettings&) -> TPropertyField { return &g.Interval; }, 10000, 86400000},
    {"Timeout", TPropertyKind::Int, [](TModelGlobals&, TSettings& d) -> TPropertyField { return &d.Ping.Timeout; }},
    {"IcmpDataSize", TPropertyKind::Int, [](TModelGlobals&, TSettings& d) -> TPropertyField { return &d.Ping.IcmpDataSize; }, 0, 65500},
    {"IcmpSelected", TPropertyKind::IcmpSelected, NoField},
    {"Retries", TPropertyKind::Int, [](TModelGlobals&, TSettings& d) -> TPropertyField { return &d.Alarm.Retries; }, RetriesLeast, RetriesMost},
    {"LogFile", TPropertyKind::Text, [](TModelGlobals& g, TSettings&) -> TPropertyField { return &g.LogFile; }},
    {"LogFileCleanUpEnabled", TPropertyKind::Bool, [](TModelGlobals& g, TSettings&) -> TPropertyField { return &g.LogFileCleanUpEnabled; }},
    {"LogFileCleanUpPeriod", TPropertyKind::Int, [](TModelGlobals& g, TSettings&) -> TPropertyField { return &g.LogFileCleanUpPeriod; }},
    {"BeepSpeaker", TPropertyKind::Bool, [](TModelGlobals&, TSettings& d) -> TPropertyField { return &d.Alarm.BeepSpeaker; }},
    {"RestoreWindow", TPropertyKind::Bool, [](TModelGlobals&, TSettings& d) -> TPropertyField { return &d.Alarm.RestoreWindow; }},
    {"AddToWindow", TPropertyKind::Bool, [](TModelGlobals&, TSettings& d) -> TPropertyField { return &d.Alarm.AddToWindow; }},
    {"IncludeInReport", TPropertyKind::Bool, [](TModelGlobals&, TSettings& d) -> TPropertyField { return &d.Report.IncludeInReport; }},
    {"HttpPortNumber", TPropertyKind::Int, [](TModelGlobals& g, TSettings&) -> TPropertyField { return &g.HttpPortNumber; }, 1, 65535, true, 80},
    {"HttpEnabled", TPropertyKind::Bool, [](TModelGlobals& g, TSettings&) -> TPropertyField { return &g.HttpEnabled; }, 0, 1, true, 0},
    {"SendMail", TPropertyKind::Bool, [](TModelGlobals&, TSettings& d) -> TPropertyField { return &d.Alarm.SendMail; }},
    {"SmtpServerAddress", TPropertyKind::Text, [](TModelGlobals&, TSettings& d) -> TPropertyField { return &d.Mail.SmtpServerAddress; }},
    {"MailFromAddress", TPropertyKind::Text, [](TModelGlobals&, TSettings& d) -> TPropertyField { return &d.Mail.FromAddress; }},
    {"SmtpClientAddress", TPropertyKind::Text, [](TModelGlobals&, TSettings& d) -> TPropertyField { return &d.Mail.SmtpClientAddress; }},
    {"GridEnabled", TPropertyKind::Bool, [](TModelGlobals& g, TSettings&) -> TPropertyField { return &g.GridEnabled; }},
    {"GridSize", TPropertyKind::Int, [](TModelGlobals& g, TSettings&) -> TPropertyField { return &g.GridSize; }, 1, 400},
    {"ShowGrid", TPropertyKind::Bool, [](TModelGlobals& g, TSettings&) -> TPropertyField { return &g.ShowGrid; }},
    {"TimescalePeriod", TPropertyKind::Int, [](TModelGlobals& g, TSettings&) -> TPropertyField { return &g.TimescalePeriod; }, 1, 20000},
};

// Writes a section of numbered lines: for each object, one record per line of it with the
// object's number (counted from first), a TAB and the line.
template <class Objects, class LinesOf>
void WriteNumberedLines(TFile& file, const QString& header, const Objects& objects, LinesOf&& linesOf, bool keepTabs,
                        qint64 first = 0) {
    // keepTabs has to agree with the reader of the section: texts written with their tabs are read
    // with read_line, the others with read_text, which stops at a field's end.
    file.WriteSectionHeader(header);
    qint64 n = first;
    for (const auto* o : objects) {
        for (const QString& line : linesOf(o)) {
            file.WriteIntField(n);
            file.WriteTab();
            file.WriteField(line, keepTabs);
            file.TextFile.WriteLn();
        }
        // Counts objects without lines too, so the number stays the registry position. If object 0
        // has no lines and object 1 has two, the section holds two records, both numbered 1.
        ++n;
    }
}

// Positions and sizes on a page: far beyond what any page holds, yet small enough that the
// controls' sums and differences of them cannot overflow.
constexpr int CoordinateLimit = 1000000;
// Two values at the limit add up to 2000000, far below the int maximum of 2147483647. Positions
// and label offsets may be negative, sizes may not.
int Position(int value, const char* what) { return InRange(value, -CoordinateLimit, CoordinateLimit, what); }
int Extent(int value, const char* what) { return InRange(value, 0, CoordinateLimit, what); }
// Runs before the object is created, so a line with an impossible place leaves no object behind.
void CheckPlace(int left, int top, int width, int height, int offsetX, int offsetY) {
    Position(left, "Left");
    Position(top, "Top");
    Extent(width, "Width");
    Extent(height, "Height");
    Position(offsetX, "Label offset");
    Position(offsetY, "Label offset");
}

// An interface, connection and item of one line must lie on one view, and a connection has two
// ends at most: a file that says otherwise is damaged, and the model could not tear it down.
void CheckEnd(TRootItem* item, TConnection* connection, TFormView* view) {
    // Both interface readers call this before creating the interface. The third interface that
    // names one connection is refused here; a connection with fewer than two is dealt with in
    // ReadTheEnd.
    if (item->View != view || connection->View != view)
        Raise(QStringLiteral("interface and its item or connection lie on different networks"));
    if (connection->Interfaces.size() >= 2) Raise(QStringLiteral("connection already has two interfaces"));
}
} // namespace

TModelFile::TModelFile() {
    Guard("TModelFile", "Create", [&] {
        FileType = QStringLiteral("Model");
        // Section accepts a line as the start of a section only if it is in this list. A new
        // section must be added here as well, or reading stops at it with a report of a damaged
        // file.
        SectionHeaders = {H_Properties,        H_MailToAddresses,       H_MailContents,  H_Forms,
                          H_Nodes,             H_Segments,              H_Connections,   H_NodeInterfaces,
                          H_SegmentInterfaces, H_Comments,              H_CommentContents, H_NodeMemo,
                          H_NodeMailToAddresses, H_NodeMailContents,   H_SelectedServices, H_DefaultSelectedServices,
                          H_TcpServices,       H_TcpServiceCommandList, H_UdpServices,   H_UdpServiceCommandList};
        // The models folder is the installation folder's own unless the user may not write there.
        if (App && !App->ModelsDir.isEmpty()) InitialDir = App->ModelsDir;
        const QString filter = QStringLiteral("Nyvora model files (*.mdl)|*.mdl|All files (*.*)|*.*");
        OpenDialog.Filter = SaveDialog.Filter = filter;
        SaveDialog.DefaultExt = QStringLiteral("mdl");
        OpenDialog.Title = QStringLiteral("Open model");
        SaveDialog.Title = QStringLiteral("Save model as");
        InstallModelGlobals(this);
        // Closing the model forgets the file it came from.
        FClosedWatch = QObject::connect(ModelEvents(), &TModelEvents::ModelClosed, [this] {
            FileName.clear();
            FileVersion.clear();
            UpdateCaption();
        });
    });
}

TModelFile::~TModelFile() {
    // The connected lambda captures this and was given no receiver object that Qt could watch, so
    // without the disconnect a later ModelClosed would write into a destroyed object.
    QObject::disconnect(FClosedWatch);
}

QString TModelFile::GetFileVersion() const {
    // A model that came from no file counts as one of the running program's version; without App
    // the empty text is returned.
    return FileVersion.isEmpty() && App ? App->AppVersion : FileVersion;
}

// Turns the version into a number the readers can compare, "1.3" into 130. Text not listed, the
// empty one included, gives 100, the oldest layout. Save writes App->AppVersion, so a new program
// version needs a line here before its files can be read back in their own layout.
int TModelFile::LevelOf(const QString& version) {
    if (version == QLatin1String("1.1")) return 110;
    if (version == QLatin1String("1.2")) return 120;
    if (version == QLatin1String("1.3")) return 130;
    if (version == QLatin1String("1.4")) return 140;
    if (version == QLatin1String("1.5")) return 150;
    return 100;
}

void TModelFile::UpdateCaption() {
    Guard("TModelFile", "UpdateCaption", [&] {
        Q_EMIT AppEvents()->ModelFileNameChanged(FileName);
    });
}

bool TModelFile::HasChanged() {
    bool result = false;
    Guard("TModelFile", "HasChanged", [&] { result = App && App->Model && App->Model->Changed; });
    return result;
}

// With a model, the ModelClosed handler set up in the constructor clears the name and version;
// without one there is only the name to clear.
void TModelFile::CloseModel() {
    Guard("TModelFile", "CloseModel", [&] {
        if (App && App->Model)
            App->Model->Close();
        else
            FileName.clear();
    });
}

// Reads in and writes it as out in the current layout. The hooks for the program's global settings
// are taken off meanwhile, so the converted file neither changes the running program's settings
// nor picks them up. True only if the file was read without a new report and saved completely.
bool TModelFile::ConvertFile(const QString& in, const QString& out) {
    bool result = false;
    Guard("TModelFile", "ConvertFile", [&] {
        const auto collect = CollectGlobals;
        const auto apply = ApplyGlobals;
        TModelGlobalsOwner* const http = HttpOwner;
        CollectGlobals = nullptr;
        ApplyGlobals = nullptr;
        HttpOwner = nullptr;
        // Reports are detected by comparing the line count before and after the read, so older
        // reports do not block the conversion.
        const int bugs = Bugs ? Bugs->LineCount() : 0;
        FileName = in;
        if (Valid(in)) {
            ReadFile();
            // A file that was read with reports is not written: half a model would pass for all.
            if (!Bugs || Bugs->LineCount() == bugs) {
                // Changed only after the read, because ReadFile and SideFileName take their paths
                // from FileName; the memos of old versions lie next to the input file.
                FileName = out;
                TextFile.Assign(out);
                result = SaveCompleted();
            }
        }
        CollectGlobals = collect;
        ApplyGlobals = apply;
        HttpOwner = http;
    });
    return result;
}

// Old versions kept memos in files of their own beside the model. For "/m/office.mdl", number 3
// and ".NodeMemo" this gives "/m/office_3.NodeMemo". Only the last dot counts, so "a.b.mdl"
// becomes "a.b_3.NodeMemo", and a name without a dot is used whole.
QString TModelFile::SideFileName(int n, const QString& extension) const {
    const QFileInfo fi(FileName);
    const QString name = fi.fileName();
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    const QString stem = dot < 0 ? name : name.left(dot);
    return QDir(fi.path()).filePath(stem + QLatin1Char('_') + QString::number(n) + extension);
}

// A file that cannot be opened gives an empty list without a report, so a missing side file reads
// as an empty memo.
QStringList TModelFile::ReadSideFile(const QString& name) {
    QStringList lines;
    QFile f(name);
    if (!f.open(QIODevice::ReadOnly)) return lines;
    QString text = DecodeFileText(f.readAll());
    // The pairs go first: replacing single carriage returns before them would turn each CR LF into
    // two line ends and double the lines.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    lines = text.split(QLatin1Char('\n'));
    // A last line end closes the last line; it does not start another.
    if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
    return lines;
}

// ------------------------------------------------------------------------------------ writing

void TModelFile::Save() {
    Guard("TModelFile", "Save", [&] {
        // The globals are fetched from their owners first, since WriteProperties writes what
        // Globals holds. The calls below follow the order in which ReadFile expects the sections.
        if (CollectGlobals) CollectGlobals(Globals);
        if (HttpOwner) HttpOwner->CollectGlobals(Globals);
        TextFile.Rewrite();
        WriteProperties();
        WriteServices();
        WriteDefaults();
        WriteNetworks();
        TextFile.Close();
        // Reached only when all was written and closed: an exception leaves the block earlier, so
        // the model still counts as changed.
        FileVersion = App->AppVersion;
        if (App->Model) App->Model->Changed = false;
    });
}

void TModelFile::WriteProperties() {
    // The key table hands out writable fields; writing reads them from a copy.
    TSettings d = DefaultValues();
    WriteSectionHeader(H_Properties);
    for (const TPropertyKey& p : PropertyKeys) {
        QString value;
        switch (p.Kind) {
        case TPropertyKind::Application:
            value = std::strcmp(p.Key, "Version") == 0 ? App->AppVersion
                    : std::strcmp(p.Key, "FileType") == 0 ? FileType
                                                          : App->AppName;
            break;
        case TPropertyKind::IcmpSelected:
            value = QString::number(ServicesList->Icmp() && d.SelectedServices.Contains(ServicesList->Icmp()));
            break;
        case TPropertyKind::Text:
            value = *std::get<QString*>(p.Field(Globals, d));
            break;
        case TPropertyKind::Int:
            value = QString::number(*std::get<int*>(p.Field(Globals, d)));
            break;
        case TPropertyKind::Bool:
            // Written as 1 or 0; on reading, any number other than 0 counts as true.
            value = QString::number(int(*std::get<bool*>(p.Field(Globals, d))));
            break;
        }
        TextFile.Write(QLatin1String(p.Key));
        TextFile.Write(QLatin1String("="));
        WriteField(value);
        TextFile.WriteLn();
    }
}

void TModelFile::WriteServices() {
    // Command lines name their entry by its place in the catalogue as the reader rebuilds it:
    // Ping first, then the TCP entries, then the UDP entries. So a saved file reads back with
    // every template on its own entry, whatever order the catalogue had when it was written.
    const std::vector<TServiceTcpUdp*> tcp = Entries(true);
    const std::vector<TServiceTcpUdp*> udp = Entries(false);
    const auto entries = [&](const QString& header, const std::vector<TServiceTcpUdp*>& list) {
        WriteSectionHeader(header);
        for (const TServiceTcpUdp* s : list) {
            WriteField(s->Name);
            WriteTab();
            WriteIntField(s->Port);
            WriteTab();
            WriteField(s->ClientProgram);
            TextFile.WriteLn();
        }
    };
    const auto commands = [&](const QString& header, const std::vector<TServiceTcpUdp*>& list, int first) {
        WriteNumberedLines(*this, header, list, [](const TServiceTcpUdp* s) { return s->Commands; }, false, first);
    };
    entries(H_TcpServices, tcp);
    commands(H_TcpServiceCommandList, tcp, 1);
    entries(H_UdpServices, udp);
    // Ping is number 0, so with two TCP entries these are 1 and 2 and the first UDP entry is 3. A
    // catalogue ordered TCP A, UDP B, TCP C is thus numbered A 1, C 2, B 3.
    commands(H_UdpServiceCommandList, udp, 1 + int(tcp.size()));
}

void TModelFile::WriteDefaults() {
    const TSettings& d = DefaultValues();
    WriteSectionHeader(H_DefaultSelectedServices);
    // Entries are stored by port, not by position, and found again by SelectTcpPort. Ping has no
    // port and is kept in the IcmpSelected key instead.
    for (const TService* s : d.SelectedServices)
        if (auto* tcp = dynamic_cast<const TServiceTcp*>(s)) {
            WriteIntField(tcp->Port);
            TextFile.WriteLn();
        }
    WriteSectionHeader(H_MailToAddresses);
    for (const QString& a : d.Mail.ToAddresses) {
        WriteField(a);
        TextFile.WriteLn();
    }
    WriteSectionHeader(H_MailContents);
    for (const QString& l : d.Mail.Contents) {
        WriteField(l, true);
        TextFile.WriteLn();
    }
}

// The columns have no names in the file: each line's order here must match the read calls of its
// reader. A new column therefore needs a new level in the reader, as IncludeInReport has.
void TModelFile::WriteNetworks() {
    const auto& views = TFormView::ClassVar().List;
    // No object may be created or destroyed until the last section is written, because the
    // position maps and the registry loops below must agree.
    const TNumbers<TFormView> viewNo;
    const TNumbers<TNode> nodeNo;
    const TNumbers<TSegment> segmentNo;
    const TNumbers<TConnection> connectionNo;
    const auto ints = [&](std::initializer_list<qint64> values) {
        bool first = true;
        for (qint64 v : values) {
            if (!first) WriteTab();
            WriteIntField(v);
            first = false;
        }
    };
    const auto tab = [&] { WriteTab(); };
    const auto end = [&] { TextFile.WriteLn(); };

    WriteSectionHeader(H_Forms);
    for (TFormView* v : views) {
        // Positions are written in page coordinates: with the view at its origin they are the
        // controls' own.
        v->SetScrollPositions(0, 0);
        WriteField(v->Caption());
        tab();
        // The two zeros are the scroll positions that ReadForms expects; they are true because the
        // view has just been moved to its origin.
        ints({v->PaperSize, v->Orientation, 0, 0});
        end();
    }

    WriteSectionHeader(H_Nodes);
    for (TNode* n : TNode::ClassVar().List) {
        const QRect c = n->PictureRect();
        // An object without a balloon writes offsets of 0, so the line keeps its number of
        // columns.
        ints({n->Balloon ? n->Balloon->OffsetX : 0, n->Balloon ? n->Balloon->OffsetY : 0});
        tab();
        WriteField(n->Name());
        tab();
        ints({c.x(), c.y(), c.width(), c.height(), viewNo(n->View)});
        tab();
        WriteField(n->IconFile);
        end();
    }

    WriteSectionHeader(H_Segments);
    for (TSegment* s : TSegment::ClassVar().List) {
        const QRect c = s->Place();
        ints({s->Balloon ? s->Balloon->OffsetX : 0, s->Balloon ? s->Balloon->OffsetY : 0});
        tab();
        WriteField(s->Name());
        tab();
        WriteField(s->NetworkAddress);
        tab();
        WriteField(s->Netmask);
        tab();
        ints({c.x(), c.y(), c.width(), c.height(), viewNo(s->View)});
        end();
    }

    WriteSectionHeader(H_Connections);
    for (TConnection* c : TConnection::ClassVar().List) {
        ints({viewNo(c->View), c->Balloon ? c->Balloon->OffsetX : 0, c->Balloon ? c->Balloon->OffsetY : 0});
        tab();
        WriteField(c->ConnectionId);
        end();
    }

    WriteSectionHeader(H_NodeInterfaces);
    TService* ping = ServicesList->Icmp();
    for (TNodeInt* i : TNodeInt::ClassVar().List) {
        const TSettings& s = *i->Settings;
        ints({nodeNo(static_cast<TNode*>(i->Item)), connectionNo(i->Connection), i->RelX, i->RelY, viewNo(i->View),
              i->Balloon ? i->Balloon->OffsetX : 0, i->Balloon ? i->Balloon->OffsetY : 0});
        for (const QString* f : std::initializer_list<const QString*>{&i->InterfaceType, &i->InterfaceName, &i->DnsName.Text(), &i->IpAddress, &i->EthAddress.Text()}) {
            tab();
            WriteField(*f);
        }
        tab();
        // The first value tells whether the interface follows the default one. Its own values are
        // written in either case, so the columns are the same for all interfaces.
        ints({i->SettingsSource == App->DefaultInterface, i->Monitor, ping && s.SelectedServices.Contains(ping),
              s.Ping.Timeout, s.Ping.IcmpDataSize, s.Alarm.Retries, s.Alarm.BeepSpeaker, s.Alarm.RestoreWindow,
              s.Alarm.SendMail, s.Alarm.AddToWindow});
        for (const QString* f : {&s.Mail.FromAddress, &s.Mail.SmtpClientAddress, &s.Mail.SmtpServerAddress}) {
            tab();
            WriteField(*f);
        }
        tab();
        // Stands last because files of level 140 end before it; ReadNodeInterfaces reads it from
        // level 150 on.
        ints({s.Report.IncludeInReport});
        end();
    }

    WriteSectionHeader(H_SegmentInterfaces);
    for (TSegmentInt* i : TSegmentInt::ClassVar().List) {
        ints({segmentNo(static_cast<TSegment*>(i->Item)), connectionNo(i->Connection), i->RelX, i->RelY, viewNo(i->View)});
        end();
    }

    WriteSectionHeader(H_SelectedServices);
    // With a Guard of its own, a failure in this section does not keep the sections after it from
    // being written.
    Guard("TModelFile", "Save - save SelectedServices", [&] {
        int n = 0;
        for (TNodeInt* i : TNodeInt::ClassVar().List) {
            for (const TService* s : i->Settings->SelectedServices)
                if (auto* tcp = dynamic_cast<const TServiceTcp*>(s)) {
                    ints({n, tcp->Port});
                    end();
                }
            // Advances for interfaces without TCP services too, since n is the registry position
            // that ReadSelectedServices looks up.
            ++n;
        }
    });

    WriteSectionHeader(H_Comments);
    for (TComments* m : TComments::ClassVar().List) {
        const QRect c = m->Place();
        ints({c.x(), c.y(), c.width(), c.height(), viewNo(m->View)});
        end();
    }

    // The text lies apart from the place of the comment because it can have any number of lines.
    // The comments and nodes come in earlier sections, so the numbers used here already exist when
    // they are read.
    WriteNumberedLines(*this, H_CommentContents, TComments::ClassVar().List, [](const TComments* m) { return MemoLines(m); }, true);
    WriteNumberedLines(*this, H_NodeMemo, TNode::ClassVar().List, [](const TNode* node) { return node->Memo; }, true);
    WriteNumberedLines(*this, H_NodeMailToAddresses, TNodeInt::ClassVar().List,
                       [](const TNodeInt* i) { return i->Settings->Mail.ToAddresses; }, false);
    WriteNumberedLines(*this, H_NodeMailContents, TNodeInt::ClassVar().List,
                       [](const TNodeInt* i) { return i->Settings->Mail.Contents; }, true);
}

// ------------------------------------------------------------------------------------ reading

template <class F> void TModelFile::Section(const QString& header, const char* method, F&& body) {
    // Reads the next section of the file and contains its failure. The header passed in is used
    // for the report, while any known header is accepted as the start, so the sections are matched
    // by their order: the calls in ReadFile must follow the order of the file.
    if (FEnded || FAbandon) return;
    // Every section the version has is written, empty or not: a file that ends before one of
    // them lost its tail.
    if (!IsSectionHeader(SectionHeaders, Ahead)) {
        // Makes the remaining Section calls return at once, so a truncated file gives one report
        // and not one for each section it lacks.
        FEnded = true;
        ReportBug("TModelFile", "ReadFile",
                  QStringLiteral("the file ends before its section ") + header + QStringLiteral("; it is damaged"));
        return;
    }
    ReadSectionHeader();
    // After a failure the rest of the section is passed over, so that the next call finds a header
    // ahead. What the section created before the bad line stays in the model. An abandoned load
    // reads nothing more, so it needs no skipping.
    if (!Guard("TModelFile", method, std::forward<F>(body)) && !FAbandon) SkipSection();
}

// Calls record once per line until the next header or the end of the file. The callback must read
// all fields of its line, since whatever it leaves would be taken as the start of the next record.
template <class F> void TModelFile::Records(F&& record) {
    while (!EndOfSection()) {
        // An abandoned load stops at the end of a record, so what was read stays whole.
        if (FAbandon) return;
        const qint64 before = FieldsRead;
        // Remembered so that CheckRecord can tell a failure in this line from those of earlier
        // lines.
        FConvertAtRecord = ConvertFailures;
        record();
        // A record that consumed nothing would be tried again for ever, as the end of the section
        // would never come nearer.
        if (FieldsRead == before) Raise(QStringLiteral("the line could not be read"));
    }
}

// A failed conversion is counted and reading goes on, so a reader can take all fields of a line
// first and ask once. It must ask before using the numbers: the value of a failed field means
// nothing.
void TModelFile::CheckRecord() {
    if (ConvertFailures != FConvertAtRecord) Raise(QStringLiteral("a number of the line is not an integer"));
}

// Reads fields and throws them away until a header or the end of the file is ahead, whatever the
// section holds.
void TModelFile::SkipSection() {
    QString dummy;
    while (!EndOfSection()) read_text(dummy);
}

void TModelFile::ReadFile() {
    Guard("TModelFile", "ReadFile", [&] {
        Q_EMIT ModelEvents()->StatusDisplay(QStringLiteral("Loading model, please wait"), 3);
        // A cursor exists only under a QGuiApplication; in a program with a plain QCoreApplication
        // the calls are left out, and the same flag decides on the restore.
        const bool cursor = qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr;
        if (cursor) QGuiApplication::setOverrideCursor(Qt::WaitCursor);
        // Each network read is shown in the view area, and switching pages with painting on
        // walks every control of every page.
        TPaintPause paintPause;
        paintPause.AddModelWindows();
        RemovedConnections = 0;
        Conv.clear();
        // Level stays at the oldest layout until ReadProperties has found the version.
        Level = 100;
        FEnded = false;
        FLoading = true;
        // An inner Guard, so that a failure while reading still leads on to ReadTheEnd and the
        // restoring of the cursor.
        Guard("TModelFile", "ReadFile", [&] {
            OpenForReading(FileName);
            ReadSectionHeader();
            ReadProperties();
            // These conditions say which version brought which section. A 1.3 file (130) has mail
            // contents and node memos, but no service catalogue and no selected services. A
            // section asked for at too low a level would take the place of the one that really
            // follows.
            if (Level >= 150) {
                Section(H_TcpServices, "ReadFile - Read TcpServices", [&] { ReadTcpServices(); });
                Section(H_TcpServiceCommandList, "ReadFile - Read TcpServiceCommandList", [&] { ReadCommandList(); });
                Section(H_UdpServices, "ReadFile - Read UdpServices", [&] { ReadUdpServices(); });
                Section(H_UdpServiceCommandList, "ReadFile - Read UdpServiceCommandList", [&] { ReadCommandList(); });
            }
            // Comes after the catalogue, because a stored port selects among the entries that
            // exist at this moment.
            if (Level >= 140) Section(H_DefaultSelectedServices, "ReadFile - Read ServicesToMonitor", [&] { ReadDefaultSelectedServices(); });
            Section(H_MailToAddresses, "ReadFile - Read MailToAddresses", [&] { ReadMailToAddresses(); });
            if (Level >= 130) Section(H_MailContents, "ReadFile - Read MailContents", [&] { ReadMailContents(); });
            Section(H_Forms, "ReadFile - Read forms", [&] { ReadForms(); });
            // The views just read, wherever they are shown.
            paintPause.AddModelWindows();
            // From here on records refer to others by number: nodes, segments and connections need
            // the views, and the interfaces need all of these, so none of the calls can move ahead
            // of what it refers to.
            Section(H_Nodes, "ReadFile - Read Nodes", [&] { ReadNodes(); });
            Section(H_Segments, "ReadFile - Read Segments", [&] { ReadSegments(); });
            Section(H_Connections, "ReadFile - Read Connections", [&] { ReadConnections(); });
            Section(H_NodeInterfaces, "ReadFile - Read Node Interfaces", [&] { ReadNodeInterfaces(); });
            // The 1.3 records have been handed to the interfaces and are not needed further.
            Conv.clear();
            Section(H_SegmentInterfaces, "ReadFile - Read Segment Interfaces", [&] { ReadSegmentInterfaces(); });
            if (Level >= 140) Section(H_SelectedServices, "ReadFile - Read ServicesToMonitor", [&] { ReadSelectedServices(); });
            Guard("TModelFile", "ReadFile - Read ServicesToMonitor", [&] {
                if (App->DefaultInterface) App->DefaultInterface->UpDateServices();
            });
            Section(H_Comments, "ReadFile - Read Comments", [&] { ReadComments(); });
            if (Level >= 130) {
                Section(H_CommentContents, "ReadFile - Read Comment Properties", [&] { ReadCommentContents(); });
                Section(H_NodeMemo, "ReadFile - Read Node Memo", [&] { ReadNodeMemo(); });
                Section(H_NodeMailToAddresses, "ReadFile - Read Mail.ToAddresses", [&] { ReadNodeMail(false); });
                Section(H_NodeMailContents, "ReadFile - Read Mail.ToAddresses", [&] { ReadNodeMail(true); });
            }
        });
        Conv.clear();
        TextFile.Abort();
        Guard("TModelFile", "ReadFile - The End", [&] { ReadTheEnd(); });
        if (cursor) QGuiApplication::restoreOverrideCursor();
        if (FAbandon && Alarms) Alarms->Info(QStringLiteral("loading of the model abandoned"));
    });
    // Repeated outside the Guard together with the clean-up below, so that an exception that
    // skipped the calls above still leaves no open file, no view in bulk mode and no state for the
    // next load.
    TextFile.Abort();
    EndBulkViews();
    // The later sections (TCP services, mail lists) gave some interfaces records of their own.
    if (!FSettings.Empty())
        for (TNodeInt* i : TNodeInt::ClassVar().List) FSettings.Share(i->Settings);
    FSettings.Clear();
    FTexts.clear();
    FLoading = false;
    FAbandon = false;
    // Reading a large model frees many buffers between the objects it keeps; their pages go
    // back to the system, so the resident size is what the model holds.
    malloc_trim(0);
}

// QString copies share their buffer, so returning the stored equal string lets thousands of
// interfaces with the same type hold one text. The buffers live on in the objects after FTexts is
// cleared.
QString TModelFile::Shared(const QString& text) {
    if (text.isEmpty()) return text;
    return *FTexts.insert(text);
}

// Events handled during the load may have destroyed a view, so it must still be in the registry
// before it is touched. The list is emptied, which makes a second call harmless: ReadTheEnd calls
// this in the normal course, ReadFile once more for a load that failed.
void TModelFile::EndBulkViews() {
    for (TFormView* v : FBulkViews)
        if (TFormView::ClassVar().List.Contains(v)) v->EndBulk();
    FBulkViews.clear();
}

void TModelFile::ReadProperties() {
    QStringList entries;
    QString field;
    // All lines are collected first, so the order of the keys in the file does not matter; the
    // table's order decides.
    while (!EndOfSection()) {
        read_text(field);
        entries << field;
    }
    // A key missing or empty leaves its target as it is; the first entry of a key counts.
    const auto value = [&](const char* key) -> QString {
        // The character after the key must be '=', or "LogFile" would match
        // "LogFileCleanUpEnabled=1". Case is ignored, and further '=' signs belong to the value.
        // The length is tested first, so the character read always exists.
        const QLatin1String k(key);
        for (const QString& e : entries)
            if (e.size() > k.size() && e.at(k.size()) == QLatin1Char('=') && e.startsWith(k, Qt::CaseInsensitive))
                return e.mid(k.size() + 1);
        return QString();
    };
    // Starts from the program's present settings, because the complete set is applied at the end:
    // a key the file lacks then keeps its present value.
    if (CollectGlobals) CollectGlobals(Globals);
    if (HttpOwner) HttpOwner->CollectGlobals(Globals);
    bool httpRead = false;
    Guard("TModelFile", "ReadFile - Read Properties", [&] {
        TSettings& d = DefaultSettings();
        // The keys are taken in the table's order; the first that fails stops the rest.
        for (const TPropertyKey& p : PropertyKeys) {
            const QString v = value(p.Key);
            switch (p.Kind) {
            case TPropertyKind::Application:
                if (std::strcmp(p.Key, "Version") != 0) break;
                if (!v.isEmpty()) FileVersion = v;
                // Decides the layout of all sections that follow.
                Level = LevelOf(FileVersion);
                break;
            case TPropertyKind::IcmpSelected:
                // Empties the whole selection, TCP entries too, even if the key is missing.
                // ReadDefaultSelectedServices later adds to what is left here.
                d.SelectedServices.Clear();
                if (!v.isEmpty() && ToInt(v) == 1 && ServicesList->Icmp()) d.SelectedServices.Add(ServicesList->Icmp());
                break;
            case TPropertyKind::Text:
                if (!v.isEmpty()) *std::get<QString*>(p.Field(Globals, d)) = v;
                break;
            case TPropertyKind::Int:
                // Conversion and range check come before the assignment, so a refused value leaves
                // its target unchanged.
                if (!v.isEmpty())
                    *std::get<int*>(p.Field(Globals, d)) = InRange(ToInt(v), p.Least, p.Most, p.Key);
                else if (p.Absent)
                    *std::get<int*>(p.Field(Globals, d)) = p.Default;
                break;
            case TPropertyKind::Bool:
                if (!v.isEmpty())
                    *std::get<bool*>(p.Field(Globals, d)) = ToInt(v) != 0;
                else if (p.Absent)
                    *std::get<bool*>(p.Field(Globals, d)) = p.Default != 0;
                break;
            }
            // The web service is set up from its two keys as soon as both were taken.
            if (std::strcmp(p.Key, "HttpEnabled") == 0) httpRead = true;
        }
    });
    // A separate Guard, so the keys taken before a failure are still applied. httpRead is then
    // false if HttpEnabled was not reached, which tells the owners that the web settings are
    // incomplete.
    Guard("TModelFile", "ReadFile - Read Properties", [&] {
        if (ApplyGlobals) ApplyGlobals(Globals, httpRead);
        if (HttpOwner) HttpOwner->ApplyGlobals(Globals, httpRead);
    });
}

void TModelFile::ReadTcpServices() {
    // The model is empty, but the default interface keeps its selection from file to file:
    // it must not keep entries that go away here.
    if (App->DefaultInterface && App->DefaultInterface->Settings)
        for (TServiceTcpUdp* s : Entries(true)) App->DefaultInterface->Settings.Edit()->SelectedServices.RemoveAll(s);
    // Done here and not in ReadUdpServices, so the TCP section must be read first: the UDP entries
    // are appended behind the TCP ones, as the numbers in the command lists assume.
    ClearTcpUdpServices();
    Records([&] {
        Yield();
        QString name, client;
        read_text(name);
        const int port = read_int();
        read_text(client);
        CheckRecord();
        // Added without commands; these follow in the next section and are attached by position.
        AddService(TServiceClass::Tcp, name, QStringList(), client, port);
    });
}

void TModelFile::ReadUdpServices() {
    Records([&] {
        Yield();
        QString name, client;
        read_text(name);
        const int port = read_int();
        read_text(client);
        CheckRecord();
        AddService(TServiceClass::Udp, name, QStringList(), client, port);
    });
}

// Serves both command sections, as the numbers run through the whole catalogue. With Ping and two
// TCP entries, a line numbered 3 belongs to the first UDP entry. Lines keep their order, since
// each is appended.
void TModelFile::ReadCommandList() {
    Records([&] {
        Yield();
        const int position = read_int();
        QString command;
        read_text(command);
        CheckRecord();
        // A number outside the catalogue is passed over without an error, and so is 0, since Ping
        // holds no commands and fails the cast. The fields have been read by then, so the next
        // record starts correctly.
        if (position < 0 || position >= ServicesList->Count()) return;
        if (auto* s = dynamic_cast<TServiceTcpUdp*>((*ServicesList)[position])) s->Commands << command;
    });
}

void TModelFile::ReadDefaultSelectedServices() {
    TSettings& d = DefaultSettings();
    Records([&] {
        const int port = read_int();
        CheckRecord();
        SelectTcpPort(d.SelectedServices, port);
    });
}

void TModelFile::ReadMailToAddresses() {
    TSettings& d = DefaultSettings();
    // The file's list replaces the one left from the model before, even when the section is empty.
    d.Mail.ToAddresses.clear();
    Records([&] {
        QString a;
        read_text(a);
        d.Mail.ToAddresses << a;
    });
}

void TModelFile::ReadMailContents() {
    TSettings& d = DefaultSettings();
    d.Mail.Contents.clear();
    Records([&] {
        QString l;
        // Takes the line with its tabs, as WriteDefaults kept them; read_text would break it into
        // fields.
        read_line(l);
        d.Mail.Contents << l;
    });
}

void TModelFile::ReadForms() {
    Records([&] {
        Yield();
        QString caption;
        read_text(caption);
        int paper = 0, orientation = 0;
        // Paper size and orientation came with 1.2; for older files both stay 0.
        if (Level >= 120) {
            paper = read_int();
            orientation = read_int();
        }
        const int horz = read_int();
        const int vert = read_int();
        CheckRecord();
        Position(horz, "Horizontal scroll position");
        Position(vert, "Vertical scroll position");
        if (paper < 0 || paper > 4) Raise(QStringLiteral("paper size %1 does not exist").arg(paper));
        if (orientation < 0 || orientation > 1) Raise(QStringLiteral("orientation %1 does not exist").arg(orientation));
        // The new view takes the next place in the registry, and that place is the number by which
        // later sections refer to it. The checks therefore come first: a view made from a bad line
        // would shift the numbers of those after it.
        auto* view = new TFormView(caption, paper, orientation, true);  // in the view area
        // A page in sight would show, lay out and announce every control as it is made.
        view->BeginBulk();
        // Noted for EndBulkViews, which must end the bulk mode of each view still alive when the
        // load is over.
        FBulkViews.emplace_back(view);
        // Objects are then placed at their stored coordinates in the visible area, which is
        // where an older version that saved a scrolled view had them.
        view->SetScrollPositions(horz, vert);
    });
}

void TModelFile::ReadNodes() {
    // The number of the node being read, which names its side file in 1.2 and its settings record
    // in 1.3.
    int n = 0;
    // One picture per icon file, shared by every node that shows it: reading and converting the
    // same file for each node was most of the cost of a node.
    QHash<QString, QPixmap> pictures;
    Records([&] {
        Yield();
        const int offsetX = read_int();
        const int offsetY = read_int();
        QString name, iconFile;
        read_text(name);
        const int left = read_int(), top = read_int(), width = read_int(), height = read_int();
        const int viewNumber = read_int();
        read_text(iconFile);
        TConv13To14 conv;
        // Level 130 alone has settings in the node's line. They are kept in Conv until the
        // interfaces exist to receive them.
        if (Level == 130) {
            conv.NodeNumber = n;
            conv.UsesDefaults = Read_Bool();
            conv.Monitor = Read_Bool();
            conv.Timeout = read_int();
            conv.IcmpDataSize = read_int();
            // Checked only while all numbers so far converted; otherwise the range message would
            // hide the real cause, which CheckRecord reports after the line.
            if (ConvertFailures == FConvertAtRecord) InRange(conv.IcmpDataSize, 0, 65500, "IcmpDataSize");
            conv.Retries = read_int();
            if (ConvertFailures == FConvertAtRecord) InRange(conv.Retries, RetriesLeast, RetriesMost, "Retries");
            conv.BeepSpeaker = Read_Bool();
            conv.RestoreWindow = Read_Bool();
            conv.SendMail = Read_Bool();
            conv.AddToWindow = Read_Bool();
            read_text(conv.FromAddress);
            read_text(conv.SmtpClientAddress);
            read_text(conv.SmtpServerAddress);
        }
        CheckRecord();
        CheckPlace(left, top, width, height, offsetX, offsetY);
        TFormView* view = At<TFormView>(viewNumber, "network");
        auto known = pictures.constFind(iconFile);
        if (known == pictures.constEnd()) {
            // A name that is empty, missing on disk or not a picture gets the general item image,
            // and this is cached under the name as well, so the disk is asked once per name.
            const QString bitmap = App->BitmapsDir + iconFile;
            QPixmap picture;
            if (!iconFile.isEmpty() && QFileInfo(bitmap).isFile()) picture.load(bitmap);
            if (picture.isNull()) picture = QPixmap::fromImage(NewItemImage());
            known = pictures.insert(iconFile, picture);
        }
        const QPixmap picture = *known;
        // known.key() and not iconFile: nodes with the same icon then share the buffer of one name
        // as they share the picture.
        auto* node = new TNode(picture, known.key(), left, top, width, height, name, view, true);
        if (node->Balloon) {
            node->Balloon->OffsetX = offsetX;
            node->Balloon->OffsetY = offsetY;
            node->Balloon->Draww();
        }
        // In 1.2 the memo lies in a file of its own; from 1.3 on it is read from the [NodeMemo]
        // section.
        if (Level == 120) node->Memo = ReadSideFile(SideFileName(n, QStringLiteral(".NodeMemo")));
        // One record per node created, so the index in Conv equals the node's number, which is how
        // ReadNodeInterfaces finds it.
        if (Level == 130) Conv.push_back(conv);
        ++n;
    });
}

void TModelFile::ReadSegments() {
    Records([&] {
        Yield();
        const int offsetX = read_int();
        const int offsetY = read_int();
        QString name, address, netmask;
        read_text(name);
        // Network address and mask came with 1.2; in older files they stay empty.
        if (Level >= 120) {
            read_text(address);
            read_text(netmask);
        }
        const int left = read_int(), top = read_int(), width = read_int(), height = read_int();
        const int viewNumber = read_int();
        CheckRecord();
        CheckPlace(left, top, width, height, offsetX, offsetY);
        TFormView* view = At<TFormView>(viewNumber, "network");
        auto* segment = new TSegment(left, top, width, height, view, name, true);
        segment->NetworkAddress = address;
        segment->Netmask = netmask;
        if (segment->Balloon) {
            segment->Balloon->OffsetX = offsetX;
            segment->Balloon->OffsetY = offsetY;
            segment->Balloon->Draww();
        }
    });
}

void TModelFile::ReadConnections() {
    Records([&] {
        Yield();
        const int viewNumber = read_int();
        const int offsetX = read_int();
        const int offsetY = read_int();
        QString id;
        read_text(id);
        CheckRecord();
        Position(offsetX, "Label offset");
        Position(offsetY, "Label offset");
        TFormView* view = At<TFormView>(viewNumber, "network");
        // Created without ends. The two interface sections attach them, and ReadTheEnd removes
        // what did not get both.
        auto* connection = new TConnection(view);
        connection->ConnectionId = id;
        if (connection->Balloon) {
            connection->Balloon->OffsetX = offsetX;
            connection->Balloon->OffsetY = offsetY;
            connection->Balloon->Draww();
        }
    });
}

void TModelFile::ReadNodeInterfaces() {
    Records([&] {
        Yield();
        const int nodeNumber = read_int();
        const int connectionNumber = read_int();
        const int x = read_int(), y = read_int();
        const int viewNumber = read_int();
        const int offsetX = read_int(), offsetY = read_int();
        QString type, name, dns, ip, eth;
        read_text(type);
        read_text(name);
        // The DNS name came with 1.1, so in a 1.0 line the IP address follows the name directly.
        if (Level >= 110) read_text(dns);
        read_text(ip);
        read_text(eth);
        if (Level <= 120) read_int(); // a field of old versions that no longer means anything
        bool usesDefaults = true, monitor = true, ping = false, beep = false, restore = false, sendMail = false,
             addToWindow = false, report = false;
        int timeout = 0, dataSize = 0, retries = 0;
        QString from, client, server;
        if (Level >= 140) {
            usesDefaults = Read_Bool();
            monitor = Read_Bool();
            ping = Read_Bool();
            timeout = read_int();
            dataSize = read_int();
            retries = read_int();
            beep = Read_Bool();
            restore = Read_Bool();
            sendMail = Read_Bool();
            addToWindow = Read_Bool();
            read_text(from);
            read_text(client);
            read_text(server);
            if (Level >= 150) report = Read_Bool();
        }
        CheckRecord();
        InRange(dataSize, 0, 65500, "IcmpDataSize");
        // Below level 140 the line holds no retries and the variable is still 0, which the lower
        // bound of 1 would refuse. The data size needs no such condition, as 0 is allowed.
        if (Level >= 140) InRange(retries, RetriesLeast, RetriesMost, "Retries");
        Position(x, "Interface position");
        Position(y, "Interface position");
        Position(offsetX, "Label offset");
        Position(offsetY, "Label offset");
        auto* node = At<TNode>(nodeNumber, "node");
        auto* connection = At<TConnection>(connectionNumber, "connection");
        TFormView* view = At<TFormView>(viewNumber, "network");
        CheckEnd(node, connection, view);
        const TConv13To14* conv = nullptr;
        if (Level == 130) {
            // The node exists, but its record may not; without this check the index would reach
            // beyond Conv.
            if (nodeNumber >= int(Conv.size())) Raise(QStringLiteral("no settings of node %1").arg(nodeNumber));
            conv = &Conv[size_t(nodeNumber)];
        }
        auto* i = new TNodeInt(node, connection, x, y, view, true, false);
        if (i->Balloon) {
            i->Balloon->OffsetX = offsetX;
            i->Balloon->OffsetY = offsetY;
        }
        // Types and names recur across many interfaces, so they are pooled; the addresses below
        // are stored as read.
        i->InterfaceType = Shared(type);
        i->InterfaceName = Shared(name);
        i->DnsName = dns;
        i->SetIpAddress(ip);
        i->EthAddress = eth;
        // The values are put together apart and then take the pooled record of equal values, so
        // the interfaces of a large model share a few records.
        TSettings s = *i->Settings;
        if (Level >= 140) {
            // An interface that follows the defaults points to the default interface, any other to
            // itself. Its own record is filled in both cases, so the stored values are not lost.
            i->SettingsSource = usesDefaults ? static_cast<TRootNodeInt*>(App->DefaultInterface) : i;
            i->Monitor = monitor;
            s.SelectedServices.Clear();
            if (ping && ServicesList->Icmp()) s.SelectedServices.Add(ServicesList->Icmp());
            s.Ping.Timeout = timeout;
            s.Ping.IcmpDataSize = dataSize;
            s.Alarm.Retries = retries;
            s.Alarm.BeepSpeaker = beep;
            s.Alarm.RestoreWindow = restore;
            s.Alarm.SendMail = sendMail;
            s.Alarm.AddToWindow = addToWindow;
            s.Mail.FromAddress = from;
            s.Mail.SmtpClientAddress = client;
            s.Mail.SmtpServerAddress = server;
            s.Report.IncludeInReport = report;
        } else if (conv) {
            // A 1.3 node's settings go to each of its interfaces. Selected services and the report
            // flag are not part of that record and keep what the new interface had; below 130
            // nothing is changed at all.
            i->SettingsSource = conv->UsesDefaults ? static_cast<TRootNodeInt*>(App->DefaultInterface) : i;
            i->Monitor = conv->Monitor;
            s.Ping.Timeout = conv->Timeout;
            s.Ping.IcmpDataSize = conv->IcmpDataSize;
            s.Alarm.Retries = conv->Retries;
            s.Alarm.BeepSpeaker = conv->BeepSpeaker;
            s.Alarm.RestoreWindow = conv->RestoreWindow;
            s.Alarm.SendMail = conv->SendMail;
            s.Alarm.AddToWindow = conv->AddToWindow;
            s.Mail.FromAddress = conv->FromAddress;
            s.Mail.SmtpClientAddress = conv->SmtpClientAddress;
            s.Mail.SmtpServerAddress = conv->SmtpServerAddress;
        }
        // If nothing differs, the interface keeps the record it was created with. Otherwise Edit()
        // gives it one of its own to write to, and Share exchanges that for a pooled record of
        // equal values.
        if (!(s == *i->Settings)) {
            *i->Settings.Edit() = s;
            FSettings.Share(i->Settings);
        }
        // Drawn last, when the names, addresses and settings are in place.
        if (i->Balloon) i->Balloon->Draww();
    });
}

void TModelFile::ReadSegmentInterfaces() {
    Records([&] {
        Yield();
        const int segmentNumber = read_int();
        const int connectionNumber = read_int();
        const int x = read_int(), y = read_int();
        const int viewNumber = read_int();
        CheckRecord();
        Position(x, "Interface position");
        Position(y, "Interface position");
        auto* segment = At<TSegment>(segmentNumber, "segment");
        auto* connection = At<TConnection>(connectionNumber, "connection");
        TFormView* view = At<TFormView>(viewNumber, "network");
        CheckEnd(segment, connection, view);
        // No pointer is kept, as the new interface joins its segment and connection itself;
        // CheckEnd and ReadTheEnd count it there.
        new TSegmentInt(segment, connection, x, y, view);
    });
}

void TModelFile::ReadSelectedServices() {
    Records([&] {
        Yield();
        const int number = read_int();
        const int port = read_int();
        CheckRecord();
        // A line "4, 80" gives node interface 4 all TCP entries with port 80. Edit() detaches the
        // record first, or the services would appear in all interfaces that share it; ReadFile
        // pools the records again at the end.
        SelectTcpPort(At<TNodeInt>(number, "node interface")->Settings.Edit()->SelectedServices, port);
    });
}

void TModelFile::ReadComments() {
    int n = 0;
    Records([&] {
        Yield();
        const int left = read_int(), top = read_int(), width = read_int(), height = read_int();
        const int viewNumber = read_int();
        CheckRecord();
        CheckPlace(left, top, width, height, 0, 0);
        TFormView* view = At<TFormView>(viewNumber, "network");
        auto* memo = new TComments(left, top, width, height, view, true);
        // Up to 1.2 the text lies in a side file, "office_0.memo" for the first comment of
        // office.mdl; later versions have the [CommentContents] section.
        if (Level <= 120) {
            const QStringList lines = ReadSideFile(SideFileName(n, QStringLiteral(".memo")));
            if (!lines.isEmpty()) memo->SetText(lines.join(QLatin1Char('\n')));
        }
        ++n;
    });
}

void TModelFile::ReadCommentContents() {
    Yield();
    // The lines are gathered per memo and put into the boxes once, also when the section
    // stops half-way.
    std::vector<QStringList> texts;
    const auto apply = [&] {
        for (size_t m = 0; m < texts.size(); ++m)
            if (!texts[m].isEmpty()) {
                TComments* memo = TComments::ClassVar().List.At(int(m));
                if (!memo) continue;
                // The lines are added to those the box already has, so its present text is kept.
                QStringList lines = MemoLines(memo);
                lines += texts[m];
                memo->SetText(lines.join(QLatin1Char('\n')));
            }
    };
    // Its own Guard, so that the lines gathered before a failure still reach the boxes below.
    const bool ok = Guard("TModelFile", "ReadFile - Read Comment Properties", [&] {
        Records([&] {
            const int number = read_int();
            QString line;
            read_line(line);
            CheckRecord();
            // Must come before the resize: a number that no comment has is refused here and cannot
            // make the list grow to its size.
            At<TComments>(number, "memo");
            if (texts.size() <= size_t(number)) texts.resize(size_t(number) + 1);
            texts[size_t(number)] << line;
        });
    });
    apply();
    TComments::FirstLineAtTopAll();
    // The failure was caught above, so the Guard in Section sees success and would not skip the
    // rest; it has to be done here.
    if (!ok) SkipSection();
}

void TModelFile::ReadNodeMemo() {
    int previous = -1;
    Records([&] {
        Yield();
        const int number = read_int();
        QString line;
        read_line(line);
        CheckRecord();
        TNode* node = At<TNode>(number, "node");
        // A change of number starts a new memo, and -1 makes the first line do so too. Lines "2
        // a", "2 b", "3 c" give node 2 the memo a, b and node 3 the memo c. The lines of a node
        // must stand together: a second block for node 2 would replace the first.
        if (number != previous) node->Memo.clear();
        node->Memo << line;
        previous = number;
    });
}

void TModelFile::ReadNodeMail(bool contents) {
    int previous = -1;
    Records([&] {
        Yield();
        const int number = read_int();
        QString text;
        if (contents)
            read_line(text);
        else
            read_text(text);
        CheckRecord();
        // Goes through Edit() on each call, so the interface has its own record before it is
        // changed; otherwise the address or line would show up in the others sharing it.
        const auto list = [contents](TNodeInt* i) -> QStringList& {
            TMail& mail = i->Settings.Edit()->Mail;
            return contents ? mail.Contents : mail.ToAddresses;
        };
        if (Level >= 140) {
            TNodeInt* i = At<TNodeInt>(number, "node interface");
            if (number != previous) list(i).clear();
            list(i) << text;
        } else {
            // Version 1.3 kept one recipient list and one mail text per node.
            TNode* node = At<TNode>(number, "node");
            // The number means a node here, so each line goes to all its node interfaces: three
            // lines for a node with two interfaces give each of them the three.
            for (TRootInt* r : node->Interfaces)
                if (auto* i = dynamic_cast<TNodeInt*>(r)) {
                    if (number != previous) list(i).clear();
                    list(i) << text;
                }
        }
        previous = number;
    });
}

void TModelFile::ReadTheEnd() {
    // A connection left with one end (its other line was damaged or missing) cannot be drawn
    // or used; it goes, and the report says how many.
    for (TConnection* c : TConnection::ClassVar().List.Snapshot())
        if (c->Interfaces.size() != 2) {
            // Destroying takes the connection out of the registry, so the loop runs over a
            // snapshot of the list.
            c->Destroy(true);
            ++RemovedConnections;
        }
    // Pending events may remove connections, so the list is read afresh on every turn.
    for (int k = 0; !FAbandon && k < TConnection::ClassVar().List.Count(); ++k) {
        TConnection::ClassVar().List[k]->Draww(false);
        Yield();
    }
    // The first network is the one shown after a load; the others get their controls when
    // they are first shown.
    if (TFormView* first = TFormView::ClassVar().List.At(0)) first->Select(true);
    // Ended before the status line is cleared and the first view is selected for good.
    EndBulkViews();
    Q_EMIT ModelEvents()->StatusDisplay(QString(), 3);
    // Creating and drawing objects is no change by the user, so a freshly loaded model starts as
    // unchanged.
    if (App->Model) App->Model->Changed = false;
    if (TFormView* first = TFormView::ClassVar().List.At(0)) first->Select(false);
    // Comes last because Raise leaves the method; by now the model is complete and drawn.
    if (RemovedConnections)
        Raise(QStringLiteral("%1 connection(s) without both ends were left out").arg(RemovedConnections));
}
