#pragma once
// The one error guard of the program. Every method of the program's own classes runs its body
// under Guard(class, method, body): an exception that escapes the body becomes one Bugs-panel
// line "Nyvora application error in class: ...", and the method returns normally with whatever
// its results hold at that moment.
#include <QByteArray>
#include <QString>
#include <exception>
#include <utility>

// The program's own exception: a message text, raised with Raise().
class EError : public std::exception {
public:
    explicit EError(QString message) : Message(std::move(message)), Utf8(Message.toUtf8()) {}
    const char* what() const noexcept override { return Utf8.constData(); }
    QString Message;

private:
    QByteArray Utf8;
};

// A text that could not be converted (a number or a date-time).
class EConvertError : public EError {
public:
    using EError::EError;
};

[[noreturn]] void Raise(const QString& message);

// Reports one error line to the Bugs panel, or to standard error while no panel exists yet.
void ReportBug(const char* className, const char* methodName, const QString& message);

QString ExceptionMessage(const std::exception& e);

// Runs body; reports what escapes it. Returns false when something was reported.
template <class F> bool Guard(const char* className, const char* methodName, F&& body) noexcept {
    try {
        std::forward<F>(body)();
        return true;
    } catch (const std::exception& e) {
        ReportBug(className, methodName, ExceptionMessage(e));
    } catch (...) {
        ReportBug(className, methodName, QStringLiteral("unknown exception"));
    }
    return false;
}
