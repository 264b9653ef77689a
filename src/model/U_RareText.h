#pragma once
// A text member that is empty for nearly every object (a reason waiting to be said, the name of
// the failed node a node is behind): one pointer, where a QString takes three, and a copy of its
// own only while it holds something.
#include <QString>
#include <QStringBuilder>
#include <memory>

class TRareText {
public:
    TRareText() = default;
    TRareText(const QString& text) { *this = text; }
    TRareText(const TRareText& other) { *this = other.Text(); }
    TRareText& operator=(const TRareText& other) { return *this = other.Text(); }
    TRareText(TRareText&&) noexcept = default;
    TRareText& operator=(TRareText&&) noexcept = default;
    TRareText& operator=(const QString& text) {
        if (text.isEmpty())
            FText.reset();
        else if (FText)
            *FText = text;
        else
            FText = std::make_unique<QString>(text);
        return *this;
    }

    const QString& Text() const { return FText ? *FText : Empty(); }
    operator const QString&() const { return Text(); }
    bool isEmpty() const { return !FText; }
    void clear() { FText.reset(); }
    friend bool operator==(const TRareText& a, const QString& b) { return a.Text() == b; }
    friend bool operator==(const QString& a, const TRareText& b) { return a == b.Text(); }
    friend bool operator!=(const TRareText& a, const QString& b) { return a.Text() != b; }
    friend bool operator!=(const QString& a, const TRareText& b) { return a != b.Text(); }

private:
    static const QString& Empty() {
        static const QString empty;
        return empty;
    }
    std::unique_ptr<QString> FText;
};

// Joins texts with "+" like the QString it stands for.
template <> struct QConcatenable<TRareText> : private QAbstractConcatenable {
    using type = TRareText;
    using ConvertTo = QString;
    enum { ExactSize = true };
    static qsizetype size(const TRareText& a) { return a.Text().size(); }
    static void appendTo(const TRareText& a, QChar*& out) { QConcatenable<QString>::appendTo(a.Text(), out); }
};
