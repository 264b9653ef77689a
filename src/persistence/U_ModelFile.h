#pragma once
#include <QObject>
#include <QPointer>
#include <QSet>
// The model file (".mdl"): everything the user builds and sets up for monitoring. Written in
// version 1.5; read in every version from 1.0 beta to 1.5, older files converted on the fly.
#include "persistence/U_Conv13To14.h"
#include "core/U_File.h"
#include "model/U_NodeSettings.h"

#include <functional>
#include <vector>

class TFormView;
class TLogFile;

// The model-wide properties of [Properties] whose owners are the sequence, the log, the web
// status service, the snap grid and the status history image. The model file keeps the values
// it read or wrote last; each owner installs Collect/Apply hooks so the file reads the live
// values before writing and passes what it read on.
struct TModelGlobals {
    int Interval = 60000;
    QString LogFile;
    bool LogFileCleanUpEnabled = false;
    int LogFileCleanUpPeriod = 10;
    int HttpPortNumber = 80;
    bool HttpEnabled = false;
    bool GridEnabled = false;
    int GridSize = 20;
    bool ShowGrid = false;
    int TimescalePeriod = 1440;
};

// An owner of model-wide properties above the model file (the program root for the web status
// service's port and switch): it gives its live values before the model is written or read, and
// takes the values read after [Properties] (httpRead: the HttpEnabled key was reached).
class TModelGlobalsOwner {
public:
    virtual void CollectGlobals(TModelGlobals& globals) = 0;
    virtual void ApplyGlobals(const TModelGlobals& globals, bool httpRead) = 0;

protected:
    ~TModelGlobalsOwner() = default;
};

class TModelFile : public TFile {
public:
    TModelFile();
    ~TModelFile() override;

    // The "Version" value of the file last read; empty before any file was read.
    QString FileVersion;
    // The format level of the file being read: 100 for "1.0 beta" up to 150 for "1.5".
    int Level = 150;
    TModelGlobals Globals;

    // Hooks of the owners of the global properties (see TModelGlobals). Collect fills in the
    // live values; Apply takes the values read, after [Properties]. Apply runs the web service's
    // Init(enabled, port) when httpRead says HttpEnabled was reached.
    std::function<void(TModelGlobals& globals)> CollectGlobals;
    std::function<void(const TModelGlobals& globals, bool httpRead)> ApplyGlobals;
    // The log whose name and clean-up the file stores (none: the file keeps the values itself).
    TLogFile* LogFile = nullptr;
    // The log's name as the file gave it, written back while it names the same file.
    QString LogFileAsRead;
    // The owner of the web status service's settings; none: the model file keeps them itself.
    TModelGlobalsOwner* HttpOwner = nullptr;

    void Save() override;
    void ReadFile() override;
    void UpdateCaption() override;
    bool HasChanged() override;
    // A model that was never read from a file (none loaded yet, or File|New) has nothing to
    // convert: it counts as current.
    QString GetFileVersion() const override;
    void CloseModel() override;

    // Reads the model file in (any version) into the empty model and writes it to out in the
    // current version, without monitoring and without passing the global properties on to
    // their owners. True when the file was read without a report and written completely.
    bool ConvertFile(const QString& in, const QString& out);

    static int LevelOf(const QString& version);
    // The side file of object n of an old version: the extension of FileName (from its last
    // dot) replaced by "_" + n + extension.
    QString SideFileName(int n, const QString& extension) const;
    // The lines of a side file; empty when it does not exist.
    static QStringList ReadSideFile(const QString& name);

    // What the reader had to leave out of a damaged file (connections that lost an end).
    int RemovedConnections = 0;

    // Whether ReadFile is under way; a load that is asked to stop ends after the record it is
    // reading, keeps what it read, and ReadFile returns.
    bool Loading() const { return FLoading; }
    void AbandonLoad() {
        if (FLoading) FAbandon = true;
    }

private:
    void WriteProperties();
    void WriteServices();
    void WriteDefaults();
    void WriteNetworks();

    void ReadProperties();
    void ReadTcpServices();
    void ReadCommandList();
    void ReadUdpServices();
    void ReadDefaultSelectedServices();
    void ReadMailToAddresses();
    void ReadMailContents();
    void ReadForms();
    void ReadNodes();
    void ReadSegments();
    void ReadConnections();
    void ReadNodeInterfaces();
    void ReadSegmentInterfaces();
    void ReadSelectedServices();
    void ReadComments();
    void ReadCommentContents();
    void ReadNodeMemo();
    void ReadNodeMail(bool contents);
    void ReadTheEnd();

    // Reads one section: its header, then body under the section's own guard; after a failure
    // the rest of the section is skipped so the next header is read in its place.
    template <class F> void Section(const QString& header, const char* method, F&& body);
    // Runs record for every line of the current section. A record whose numbers did not
    // convert stops the section.
    template <class F> void Records(F&& record);
    void CheckRecord();
    void SkipSection();

    std::vector<TConv13To14> Conv;
    int FConvertAtRecord = 0;
    bool FEnded = false;   // the file ended before a section the version has
    bool FLoading = false;
    bool FAbandon = false;
    // The views read so far, their pages hidden until the load ends (EndBulkViews).
    std::vector<TFormView*> FBulkViews;
    void EndBulkViews();
    // One copy of each text that many objects of a file repeat (icon files, interface types and
    // names): every object then shares it instead of holding its own.
    QString Shared(const QString& text);
    QSet<QString> FTexts;
    // Equal interface settings read into one shared record.
    TSettingsPool FSettings;

private:
    QMetaObject::Connection FClosedWatch; // closing the model forgets the file it came from
};


// Installs the Collect/Apply hooks that bind file's global properties to their live owners.
void InstallModelGlobals(TModelFile* file);
