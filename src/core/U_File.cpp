/*
 * Reads and writes sectioned, tab-separated text through one buffered file object, and runs the
 * open, save and close steps of the File menu on top of it. When reading, ReadAhead takes bytes
 * from TextFile's buffer, splits them at TABs and line ends and decodes one field into Ahead; the
 * read methods hand that field out and fetch the next. OpenForReading has to come first, as it
 * loads the first field. When writing, UTF-8 collects in FOut, and Close counts each completed new
 * file, which is how SaveCompleted learns whether Save succeeded.
 */
#include "core/U_File.h"

#include "core/U_App.h"
#include "core/U_Dialogs.h"
#include "core/U_Error.h"
#include "core/U_Guard.h"

#include <QFileInfo>
#include <cstring>

namespace {
// Windows-1252 for the bytes 0x80 to 0x9F; the five bytes it leaves undefined keep their value.
const char16_t Cp1252High[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                 0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// From 0xA0 on, Windows-1252 equals Latin-1 and the byte is its own code point: 0xE9 gives U+00E9,
// while 0x80 goes through the table and gives U+20AC.
inline char16_t Cp1252(uint8_t c) { return c >= 0x80 && c < 0xA0 ? Cp1252High[c - 0x80] : char16_t(c); }

const QString Tab = QStringLiteral("\t");
} // namespace

// Tries a UTF-8 sequence at each byte from 0x80 up. If that fails, only this one byte is taken as
// Windows-1252 and decoding goes on with the next, so a text may mix both. For 0xE9 followed by
// 'a', the lead byte asks for two continuation bytes, 'a' is not one, and the result is U+00E9 and
// then 'a'.
QString DecodeFileText(const char* d, qsizetype n) {
    qsizetype i = 0;
    while (i < n && uint8_t(d[i]) < 0x80) ++i;
    if (i == n) return QString::fromLatin1(d, n);
    QString out;
    out.reserve(n);
    out.append(QLatin1StringView(d, i));
    while (i < n) {
        const uint8_t c = uint8_t(d[i]);
        if (c < 0x80) {
            out.append(QChar(char16_t(c)));
            ++i;
            continue;
        }
        int len = 0;
        char32_t cp = 0, least = 0;
        // 0xC0 and 0xC1 are left out because they could only encode values below 0x80, and leads
        // above 0xF4 because they pass 0x10FFFF. The mask keeps the lead's payload bits: 0xC3 0xA9
        // starts with 3 and ends as (3 << 6) | 0x29 = 0xE9.
        if (c >= 0xC2 && c <= 0xDF) {
            len = 2, cp = c & 0x1F, least = 0x80;
        } else if (c >= 0xE0 && c <= 0xEF) {
            len = 3, cp = c & 0x0F, least = 0x800;
        } else if (c >= 0xF0 && c <= 0xF4) {
            len = 4, cp = c & 0x07, least = 0x10000;
        }
        bool ok = len > 0 && i + len <= n;
        for (int k = 1; ok && k < len; ++k) {
            const uint8_t cc = uint8_t(d[i + k]);
            if ((cc & 0xC0) != 0x80)
                ok = false;
            else
                cp = (cp << 6) | (cc & 0x3F);
        }
        // Well-formed bytes can still carry a forbidden value: 0xE0 0x80 0x80 gives 0, below the
        // least value for three bytes; 0xED 0xA0 0x80 gives the surrogate 0xD800; 0xF4 0x90 0x80
        // 0x80 gives 0x110000.
        if (ok && (cp < least || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))) ok = false;
        if (ok) {
            // QString holds UTF-16, so larger code points need a surrogate pair: U+1F600 less
            // 0x10000 is 0xF600, which splits into 0xD83D and 0xDE00.
            if (cp >= 0x10000) {
                out.append(QChar(char16_t(0xD800 + ((cp - 0x10000) >> 10))));
                out.append(QChar(char16_t(0xDC00 + ((cp - 0x10000) & 0x3FF))));
            } else {
                out.append(QChar(char16_t(cp)));
            }
            i += len;
        } else {
            out.append(QChar(Cp1252(c)));
            ++i;
        }
    }
    return out;
}

// ---------------------------------------------------------------------------------------------

TTextFile::TTextFile() = default;

// Uses Abort and not Close, because Close would put an unfinished new file in place of the old one
// and may raise, which a destructor must not do. A file being read closes with its QFile.
TTextFile::~TTextFile() {
    if (FMode == WriteMode || FMode == AppendMode) Abort();
}

// A file still in progress is given up first, so an unfinished Rewrite under the previous name
// never replaces that file.
void TTextFile::Assign(const QString& name) {
    if (IsOpen()) Abort();
    FName = name;
}

void TTextFile::Reset() {
    if (IsOpen()) Abort();
    FFile = std::make_unique<QFile>(FName);
    if (!FFile->open(QIODevice::ReadOnly)) {
        // The reason has to be copied before reset destroys the object that holds it. FMode is
        // still None here, so after the error the file counts as not open.
        const QString why = FFile->errorString();
        FFile.reset();
        Raise(QStringLiteral("Cannot open file \"") + FName + QStringLiteral("\": ") + why);
    }
    if (FBuf.size() != (1 << 16)) FBuf.resize(1 << 16);
    // An empty buffer makes the first Eof or GetByte call Fill.
    FPos = FLen = 0;
    FMode = Read;
}

void TTextFile::Rewrite() {
    if (IsOpen()) Abort();
    FSave = std::make_unique<FileSync::TNewFile>();
    if (!FSave->Open(FName)) {
        const QString why = FSave->ErrorString();
        FSave.reset();
        Raise(QStringLiteral("Cannot create file \"") + FName + QStringLiteral("\": ") + why);
    }
    FOut.clear();
    FMode = WriteMode;
}

// Works on the file itself and not on a temporary one, so text already flushed cannot be taken
// back by Abort.
void TTextFile::Append() {
    if (IsOpen()) Abort();
    FFile = std::make_unique<QFile>(FName);
    if (!FFile->open(QIODevice::WriteOnly | QIODevice::Append)) {
        const QString why = FFile->errorString();
        FFile.reset();
        Raise(QStringLiteral("Cannot open file \"") + FName + QStringLiteral("\" for appending: ") + why);
    }
    FOut.clear();
    FMode = AppendMode;
}

// Overwrites the whole buffer, so it may be called only when FPos has reached FLen, as Eof and
// GetByte do. Outside reading it returns false, which makes Eof true.
bool TTextFile::Fill() {
    if (FMode != Read || !FFile) return false;
    const qint64 n = FFile->read(FBuf.data(), FBuf.size());
    if (n <= 0) return false;
    FPos = 0;
    FLen = n;
    return true;
}

void TTextFile::Write(const QString& text) {
    const char16_t* p = reinterpret_cast<const char16_t*>(text.constData());
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        char32_t c = p[i];
        if (c < 0x80) {
            FOut.append(char(c));
            continue;
        }
        // Joins a surrogate pair into one code point and skips its second half: 0xD83D 0xDE00
        // becomes 0x10000 + 0xF400 + 0x200 = 0x1F600.
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < n && p[i + 1] >= 0xDC00 && p[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (p[i + 1] - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = 0xFFFD; // a lone surrogate has no UTF-8 form
        }
        // The lead byte tells the length and each following byte carries six bits: U+00E9 becomes
        // 0xC3 0xA9.
        if (c < 0x800) {
            FOut.append(char(0xC0 | (c >> 6)));
            FOut.append(char(0x80 | (c & 0x3F)));
        } else if (c < 0x10000) {
            FOut.append(char(0xE0 | (c >> 12)));
            FOut.append(char(0x80 | ((c >> 6) & 0x3F)));
            FOut.append(char(0x80 | (c & 0x3F)));
        } else {
            FOut.append(char(0xF0 | (c >> 18)));
            FOut.append(char(0x80 | ((c >> 12) & 0x3F)));
            FOut.append(char(0x80 | ((c >> 6) & 0x3F)));
            FOut.append(char(0x80 | (c & 0x3F)));
        }
    }
    // Checked once per text, so FOut can exceed 64 KiB by the length of the last text before it is
    // pushed out.
    FlushIfFull();
}

void TTextFile::WriteInt(qint64 value) {
    char buf[24];
    char* e = buf + sizeof buf;
    char* b = e;
    const bool negative = value < 0;
    // Negating as unsigned also works for the smallest qint64, which has no positive counterpart.
    // The digits are then filled in from the end of the buffer; 19 digits and a sign fit in 24
    // characters, and the do loop writes "0" for zero.
    quint64 v = negative ? quint64(0) - quint64(value) : quint64(value);
    do {
        *--b = char('0' + v % 10);
        v /= 10;
    } while (v);
    if (negative) *--b = '-';
    WriteBytes(b, e - b);
}

void TTextFile::Flush() {
    if (FOut.isEmpty()) return;
    if (FMode == WriteMode) {
        // A failed write of a new file shows at Close, where the old file is kept.
        FSave->Write(FOut.constData(), FOut.size());
        FOut.clear();
        return;
    }
    if (FMode != AppendMode) {
        FOut.clear();
        return;
    }
    const qint64 written = FFile->write(FOut);
    const qsizetype size = FOut.size();
    // Emptied before the error is raised, so a later Flush or Close does not write the same text
    // again.
    FOut.clear();
    if (written != size)
        Raise(QStringLiteral("Cannot write file \"") + FName + QStringLiteral("\": ") + FFile->errorString());
}

void TTextFile::Close() {
    const TMode mode = FMode;
    // Cleared first, so that the object already counts as closed if one of the errors below leaves
    // the method.
    FMode = None;
    if (mode == WriteMode) {
        if (!FOut.isEmpty()) FSave->Write(FOut.constData(), FOut.size());
        FOut.clear();
        const bool ok = FSave->Commit();
        const QString why = FSave->ErrorString();
        FSave.reset();
        if (!ok) Raise(QStringLiteral("Cannot write file \"") + FName + QStringLiteral("\": ") + why + QStringLiteral("; the old file is kept"));
        // Reached only after a successful Commit; SaveCompleted compares this count before and
        // after Save.
        ++FCompleted;
    } else if (mode == AppendMode) {
        const bool ok = FOut.isEmpty() || FFile->write(FOut) == FOut.size();
        FOut.clear();
        // QFile buffers too, so a write it accepted can still fail here; both results are needed
        // before the append counts as written.
        const bool flushed = FFile->flush();
        const QString why = FFile->errorString();
        FFile.reset();
        if (!ok || !flushed) Raise(QStringLiteral("Cannot write file \"") + FName + QStringLiteral("\": ") + why);
    } else if (FFile) {
        FFile.reset();
    }
    FPos = FLen = 0;
}

// Raises nothing itself, so destructors can use it. Text waiting to be appended is still handed to
// the file, whereas a new file is dropped with FSave.
void TTextFile::Abort() {
    FSave.reset();
    if (FMode == AppendMode && FFile && !FOut.isEmpty()) FFile->write(FOut);
    FFile.reset();
    FOut.clear();
    FPos = FLen = 0;
    FMode = None;
}

// ---------------------------------------------------------------------------------------------

bool IsSectionHeader(const QStringList& headers, const QString& text) {
    // The empty test must come first, since front() needs at least one character. The bracket test
    // spares ordinary fields the search through the list.
    if (text.isEmpty() || text.front() != QLatin1Char('[')) return false;
    for (const QString& h : headers)
        if (h.compare(text, Qt::CaseInsensitive) == 0) return true;
    return false;
}

TFile::TFile() {
    Guard("TFile", "Create", [&] {
        if (App) InitialDir = App->ExeDir;
        SaveDialog.OverwritePrompt = true;
    });
}

TFile::~TFile() {
    Guard("TFile", "Destroy", [&] { TextFile.Abort(); });
}

QString TFile::GetFileVersion() const { return App ? App->AppVersion : QString(); }

// Creates the file empty, or empties an existing one, directly and without a temporary file; f
// closes it at the end of the block.
void TFile::New() {
    Guard("TFile", "New", [&] {
        TextFile.Assign(FileName);
        QFile f(FileName);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            Raise(QStringLiteral("Cannot create file \"") + FileName + QStringLiteral("\": ") + f.errorString());
    });
}

bool TFile::Exists(const QString& name) {
    bool result = false;
    Guard("TFile", "Exists", [&] { result = !name.isEmpty() && QFileInfo(name).isFile(); });
    return result;
}

// Save returns nothing, so success is read from the count of completed files. If the file is still
// open afterwards, Save stopped before Close, and Abort discards what it wrote. A Save that only
// appends would count as not completed.
bool TFile::SaveCompleted() {
    const int before = TextFile.Completed();
    Save();
    if (TextFile.IsOpen()) TextFile.Abort();
    return TextFile.Completed() > before;
}

bool TFile::DlgSaveAs() {
    bool result = false;
    Guard("TFile", "DlgSaveAs", [&] {
        SaveDialog.InitialDir = InitialDir;
        SaveDialog.FileName = FileName;
        if (!SaveDialog.Execute()) return;
        // Kept because FileName changes before the save is known to succeed. The caption follows
        // only after success, and a cancelled dialog changes neither.
        const QString previous = FileName;
        TextFile.Assign(SaveDialog.FileName);
        FileName = SaveDialog.FileName;
        if (!SaveCompleted()) {
            // Nothing was written under the new name, so the model still belongs to the old one.
            FileName = previous;
            return;
        }
        UpdateCaption();
        result = true;
    });
    return result;
}

bool TFile::DlgSave() {
    bool result = false;
    Guard("TFile", "DlgSave", [&] {
        // The answer is false also when nothing needs saving. DlgClose tests the same condition
        // before it calls, so there false means that saving was cancelled or failed.
        if (!HasChanged() && GetFileVersion() == App->AppVersion) return;
        if (!FileName.isEmpty()) {
            TextFile.Assign(FileName);
            result = SaveCompleted();
        } else {
            result = DlgSaveAs();
        }
    });
    return result;
}

// True means the model may be given up. A Yes counts only if the save completed, so cancelling the
// Save As dialog keeps the model open, as does closing the box without a button. App must exist.
bool TFile::DlgClose() {
    bool result = true;
    Guard("TFile", "DlgClose", [&] {
        if (!HasChanged() && GetFileVersion() == App->AppVersion) return;
        // Without anyone to answer, closing must neither hang nor overwrite a file unasked.
        const auto answer = MessageDlg(nullptr, MsgDlg::Warning, App->AppName,
                                       QStringLiteral("Do you want to save this ") + App->AppName + QStringLiteral(" model ?"),
                                       MsgDlg::Yes | MsgDlg::No | MsgDlg::Cancel,
                                       NoInteraction() ? MsgDlg::No : MsgDlg::Yes);
        if (answer == MsgDlg::No)
            result = true;
        else if (answer == MsgDlg::Yes)
            result = DlgSave();
        else
            result = false;
    });
    return result;
}

bool TFile::SaveCopy(const QString& name) {
    bool result = false;
    Guard("TFile", "SaveCopy", [&] {
        // Comparing QFileInfo objects compares locations, not spellings, so a relative path to the
        // model's own file is caught as well.
        if (name.isEmpty() || (!FileName.isEmpty() && QFileInfo(name) == QFileInfo(FileName)))
            Raise(QStringLiteral("a copy cannot replace the model's own file"));
        TextFile.Assign(name);
        result = SaveCompleted();
        // Points TextFile back at the model's own file after the copy has used it.
        TextFile.Assign(FileName);
    });
    return result;
}

// The caller's name changes only when a file was chosen and passed Valid; otherwise it keeps its
// value.
bool TFile::DlgOpen(QString& name) {
    bool result = false;
    Guard("TFile", "DlgOpen", [&] {
        OpenDialog.FileName.clear();
        OpenDialog.InitialDir = InitialDir;
        if (OpenDialog.Execute() && Valid(OpenDialog.FileName)) {
            name = OpenDialog.FileName;
            result = true;
        }
    });
    return result;
}

void TFile::DlgOpen() {
    Guard("TFile", "DlgOpen", [&] {
        // The order matters: if DlgClose refuses, no file is asked for and the current model and
        // its name stay.
        if (DlgClose() && DlgOpen(FileName)) {
            // CloseModel empties FileName, into which DlgOpen has just put the choice, so the name
            // is carried across the call.
            const QString name = FileName;
            CloseModel();
            FileName = name;
            UpdateCaption();
            ReadFile();
        }
    });
}

// Neither asks about unsaved changes nor empties the current model; DlgOpen does both before it
// reads.
void TFile::Load() {
    Guard("TFile", "Load", [&] {
        if (Valid(FileName)) {
            UpdateCaption();
            ReadFile();
        }
    });
}

// The result tells whether automatic loading is enabled, not whether the file could be read,
// because Load reports nothing back.
bool TFile::AutoLoad() {
    bool result = true;
    Guard("TFile", "AutoLoad", [&] {
        if (!AutoLoadEnabled) {
            result = false;
            return;
        }
        FileName = AutoLoadFile;
        Load();
    });
    return result;
}

// The state is cleared before Reset, which may raise, so no field of an earlier file remains in
// Ahead. The counters must be zero before ReadAhead, which already counts the first field:
// FieldsRead is 1 on return for a file that is not empty.
void TFile::OpenForReading(const QString& name) {
    TextFile.Assign(name);
    Ahead.clear();
    EndOfLine = true;
    ConvertFailures = 0;
    FieldsRead = 0;
    TextFile.Reset();
    ReadAhead();
}

// Opens the file, reads its header section and closes it again, so ReadFile has to open it anew.
// Error and App must exist.
bool TFile::Valid(const QString& name) {
    bool result = false;
    Guard("TFile", "Valid", [&] {
        if (!Exists(name)) {
            Error->Show(8, FileType, QString());
            return;
        }
        QString application, version, fileType;
        // The inner Guard keeps a reading failure apart from the verdict: the file is still closed
        // below, and readOk decides whether the header is compared at all.
        const bool readOk = Guard("TFile", "Valid", [&] {
            OpenForReading(name);
            ReadSectionHeader();
            bool haveApplication = false, haveVersion = false, haveFileType = false;
            QString field;
            // A header section has a handful of keys; a file that is not one may be anything,
            // so the check reads no more than a bounded number of its fields.
            for (int count = 0; count < 10000 && !EndOfSection(); ++count) {
                read_text(field);
                const qsizetype eq = field.indexOf(QLatin1Char('='));
                if (eq < 0) continue;
                const QString key = field.left(eq);
                // The first occurrence of a key wins and letter case is ignored. The value is
                // everything after the first equals sign, so "Version=1=2" gives "1=2".
                const auto take = [&](const char* wanted, bool& have, QString& value) {
                    if (!have && key.compare(QLatin1String(wanted), Qt::CaseInsensitive) == 0) {
                        value = field.mid(eq + 1);
                        have = true;
                    }
                };
                take("Application", haveApplication, application);
                take("Version", haveVersion, version);
                take("FileType", haveFileType, fileType);
            }
        });
        TextFile.Abort();
        // Values are compared exactly, unlike the keys. A version other than the program's own
        // passes if it is in App->Versions, and only then does the conversion notice appear.
        if (readOk && application == App->AppName && App->Versions.contains(version) && fileType == FileType) {
            if (version != App->AppVersion)
                MessageDlg(nullptr, MsgDlg::Information, App->AppName,
                           name + QStringLiteral(" is a Nyvora version ") + version + QStringLiteral(" model file.") +
                               QStringLiteral("\r\n") + QStringLiteral("If you save this file, it will automatically be converted") +
                               QStringLiteral(" to a version ") + App->AppVersion + QStringLiteral(" file.") + QStringLiteral("\r\n") +
                               QStringLiteral("The original file will be overwritten, unless you use the File Save As option.") +
                               QStringLiteral("\r\n") + QStringLiteral("Before saving this file, you may make a copy of the original one."),
                           MsgDlg::Ok, MsgDlg::Ok);
            result = true;
        } else {
            Error->Show(6, FileType, name);
        }
    });
    TextFile.Abort();
    return result;
}

// EndOfLine describes the field now in Ahead, not the one last handed out. For "a", TAB, "b", CR
// LF the first call leaves "a" with EndOfLine false, the second "b" with true. At the end of the
// file Ahead becomes empty and FieldsRead stays, which is how a reader loop notices that it no
// longer advances.
void TFile::ReadAhead() {
    Guard("TFile", "ReadAhead", [&] {
        Ahead.clear();
        if (TextFile.Eof()) return;
        FAheadBytes.clear();
        for (;;) {
            const int c = TextFile.GetByte();
            if (c < 0) {
                EndOfLine = true;
                break;
            }
            if (c == '\t') {
                EndOfLine = false;
                break;
            }
            // Lines end in CR LF as the program writes them, or in LF alone as a text editor may
            // save them.
            if (c == '\r' || c == '\n') {
                if (c == '\r') TextFile.GetByte(); // the LF
                EndOfLine = true;
                break;
            }
            FAheadBytes.append(char(c));
        }
        ++FieldsRead;
        // Decoded only once the field is complete, because a UTF-8 character may span several
        // bytes. Splitting on raw bytes is sound since TAB, CR and LF never occur inside a
        // multi-byte sequence.
        Ahead = DecodeFileText(FAheadBytes);
    });
}

// Steps over one field without checking that it is a header; that is up to the caller.
void TFile::ReadSectionHeader() {
    Guard("TFile", "ReadSectionHeader", [&] {
        QString dummy;
        read_text(dummy);
    });
}

void TFile::read_text(QString& text) {
    Guard("TFile", "read_text", [&] {
        text = Ahead;
        ReadAhead();
    });
}

// Starts at the field in Ahead, not at the start of the line, and puts the TABs back between the
// remaining fields. After "a" has been read from "a", TAB, "b", TAB, "c", it returns "b", TAB,
// "c".
void TFile::read_line(QString& text) {
    Guard("TFile", "read_line", [&] {
        text = Ahead;
        while (!EndOfLine) {
            text += Tab;
            // A file that ends right after a TAB has an empty last field and no line end.
            if (TextFile.Eof()) {
                EndOfLine = true;
                break;
            }
            ReadAhead();
            text += Ahead;
        }
        ReadAhead();
    });
}

// Only looks at the field in Ahead, so the header that ends one section is still there for the
// next ReadSectionHeader.
bool TFile::EndOfSection() {
    bool result = false;
    Guard("TFile", "EndOfSection", [&] { result = IsSectionHeader(SectionHeaders, Ahead) || TextFile.Eof(); });
    return result;
}

// A field that is not an integer, an empty one included, is counted and thrown on before
// ReadAhead, so it stays in Ahead and the reader does not advance. FieldsRead is therefore
// unchanged too.
int TFile::read_int() {
    int result = 0;
    Guard("TFile", "read_int", [&] {
        bool ok = false;
        const int value = Ahead.toInt(&ok, 10);
        if (!ok) {
            ++ConvertFailures;
            throw EConvertError(QStringLiteral("'") + Ahead.left(100) + QStringLiteral("' is not a valid integer value"));
        }
        ReadAhead();
        result = value;
    });
    return result;
}

// Expects a number, not a word: "0" is false, "1" and "-1" are true, and "true" fails and stays in
// Ahead as in read_int.
bool TFile::Read_Bool() {
    bool result = false;
    Guard("TFile", "Read_Bool", [&] {
        bool ok = false;
        const int value = Ahead.toInt(&ok, 10);
        if (!ok) {
            ++ConvertFailures;
            throw EConvertError(QStringLiteral("'") + Ahead.left(100) + QStringLiteral("' is not a valid integer value"));
        }
        ReadAhead();
        result = value != 0;
    });
    return result;
}

void TFile::WriteSectionHeader(const QString& text) {
    Guard("TFile", "WriteSectionHeader", [&] { TextFile.WriteLn(text); });
}

// Copies the field only when it holds a character to replace. A CR or LF would end the record
// early, so both are replaced even with keepTabs; each becomes its own blank, so a CR LF leaves
// two.
void TFile::WriteField(const QString& field, bool keepTabs) {
    bool clean = true;
    for (QChar c : field)
        if (c == QLatin1Char('\r') || c == QLatin1Char('\n') || (!keepTabs && c == QLatin1Char('\t'))) {
            clean = false;
            break;
        }
    if (clean) {
        TextFile.Write(field);
        return;
    }
    QString s = field;
    for (QChar& c : s)
        if (c == QLatin1Char('\r') || c == QLatin1Char('\n') || (!keepTabs && c == QLatin1Char('\t'))) c = QLatin1Char(' ');
    TextFile.Write(s);
}

// Only the last field may keep TABs, since a TAB in an earlier one would shift the fields after
// it. An empty list writes just a line end.
void TFile::WriteRecord(std::initializer_list<QString> fields, bool lastKeepsTabs) {
    qsizetype i = 0;
    const qsizetype n = qsizetype(fields.size());
    for (const QString& f : fields) {
        if (i) WriteTab();
        WriteField(f, lastKeepsTabs && i == n - 1);
        ++i;
    }
    TextFile.WriteLn();
}
