#pragma once
// The common base of the program's own text files (model, services, log, report): the file's
// name and open text file, the open and save dialogs, the File menu's commands, the header
// check, and a reader of sectioned, tab-separated text that always holds one field in advance.
#include "core/U_FileDialogs.h"
#include "platform/P_FileSync.h"

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QStringList>
#include <memory>

// Text of the program's files: UTF-8, with every byte that is not part of a valid UTF-8
// sequence taken as Windows-1252 (files written by older versions on their ANSI code page).
QString DecodeFileText(const char* data, qsizetype size);
inline QString DecodeFileText(const QByteArray& bytes) { return DecodeFileText(bytes.constData(), bytes.size()); }

// The open text file of a TFile: assigned to a name, then opened for reading (Reset), for
// writing a complete new file (Rewrite: a temporary file, synced to the disk and renamed over
// the old one on Close only when every byte of it was written)
// or for appending (Append). Reading and writing are buffered.
class TTextFile {
public:
    TTextFile();
    ~TTextFile();
    TTextFile(const TTextFile&) = delete;
    TTextFile& operator=(const TTextFile&) = delete;

    void Assign(const QString& name);
    const QString& Name() const { return FName; }

    // Each raises EError naming the file when it cannot be opened.
    void Reset();
    void Rewrite();
    void Append();

    bool IsOpen() const { return FMode != None; }
    bool Reading() const { return FMode == Read; }

    // Reading: true when no byte is left.
    bool Eof() {
        return FPos >= FLen && !Fill();
    }
    // Reading: the next byte, or -1 at the end of the file.
    int GetByte() {
        if (FPos >= FLen && !Fill()) return -1;
        return uint8_t(FBuf[FPos++]);
    }

    // Writing: text as UTF-8.
    void Write(const QString& text);
    void Write(QLatin1StringView text) { FOut.append(text.data(), text.size()); FlushIfFull(); }
    void WriteBytes(const char* data, qsizetype size) { FOut.append(data, size); FlushIfFull(); }
    void WriteLn() { FOut.append("\r\n", 2); FlushIfFull(); }
    void WriteLn(const QString& text) { Write(text); WriteLn(); }
    void WriteInt(qint64 value);

    // Pushes buffered text to the file.
    void Flush();
    // Ends reading or writing. A new file written with Rewrite replaces the old one only here;
    // when that fails the old file stays as it was and EError is raised with the reason.
    void Close();
    // Gives up writing: a file begun with Rewrite is discarded, the old one stays.
    void Abort();
    // How many files begun with Rewrite have been completed by Close.
    int Completed() const { return FCompleted; }

private:
    enum TMode { None, Read, WriteMode, AppendMode };
    bool Fill();
    void FlushIfFull() {
        if (FOut.size() >= (1 << 16)) Flush();
    }

    QString FName;
    TMode FMode = None;
    std::unique_ptr<QFile> FFile;
    std::unique_ptr<FileSync::TNewFile> FSave;
    QByteArray FBuf;
    qsizetype FPos = 0;
    qsizetype FLen = 0;
    QByteArray FOut;
    int FCompleted = 0;
};

class TFile {
public:
    TFile();
    virtual ~TFile();
    TFile(const TFile&) = delete;
    TFile& operator=(const TFile&) = delete;

    QString FileName;
    TTextFile TextFile;
    QString Ahead;
    bool EndOfLine = true;
    QString InitialDir;
    QString FileType;
    QStringList SectionHeaders;
    TFileDialog SaveDialog{TFileDialog::SaveAs};
    TFileDialog OpenDialog{TFileDialog::Open};
    bool AutoLoadEnabled = false;
    QString AutoLoadFile;

    // Filled by the derived classes.
    virtual void Save() {}
    virtual void ReadFile() {}
    virtual void UpdateCaption() {}
    virtual bool HasChanged() { return false; }
    // The version of the file last read; only the model file has one, so the base answers the
    // program's own version and DlgSave and DlgClose go by HasChanged alone.
    virtual QString GetFileVersion() const;
    // Empties the program of the current model before another is read (File|Open); it
    // empties FileName.
    virtual void CloseModel() {}

    void New();
    bool Exists(const QString& name);
    bool DlgSaveAs();
    bool DlgSave();
    bool DlgClose();
    // Writes the model to another file than its own, which stays untouched; true when the copy
    // was completed.
    bool SaveCopy(const QString& name);
    bool DlgOpen(QString& name);
    void DlgOpen();
    void Load();
    bool AutoLoad();
    bool Valid(const QString& name);

    void ReadAhead();
    void ReadSectionHeader();
    void read_text(QString& text);
    void read_line(QString& text);
    bool EndOfSection();
    int read_int();
    bool Read_Bool();

    void WriteSectionHeader(const QString& text);
    // One record: the fields with a TAB between them and CR LF after the last. A field cannot
    // hold TAB, CR or LF, so those characters of a field are written as blanks; a free-text
    // last field (lastKeepsTabs) keeps its TABs, which read_line returns.
    void WriteRecord(std::initializer_list<QString> fields, bool lastKeepsTabs = false);
    void WriteField(const QString& field, bool keepTabs = false);
    void WriteTab() { TextFile.WriteBytes("\t", 1); }
    void WriteIntField(qint64 value) { TextFile.WriteInt(value); }

    // How many integer fields failed to convert since the file was opened (read_int and
    // Read_Bool report each one); readers use it to stop a record that lost its step.
    int ConvertFailures = 0;
    // How many fields the reader has returned since the file was opened; a reader loop that
    // sees no change over one record stops instead of spinning on the same field.
    qint64 FieldsRead = 0;

    // Opens name for reading and loads the first field (raises EError when it cannot).
    void OpenForReading(const QString& name);

protected:
    // Runs Save; true when it completed a new file. A Save that stopped half-way leaves the old
    // file as it was.
    bool SaveCompleted();

private:
    QByteArray FAheadBytes;
};

// Whether text is one of headers, letter case ignored.
bool IsSectionHeader(const QStringList& headers, const QString& text);
