#pragma once
// A memo: a flat multi-line text box on a view for the user's notes.
#include "model/U_Root.h"

#include <QPlainTextEdit>

class ClMemo;

class TComments : public TRootFrame {
public:
    TComments(int left, int top, int width, int height, TFormView* view, bool quiet);

    static TRootCv<TComments>& ClassVar();
    const TRootListBase& ClassList() const override { return ClassVar().List; }
    const char* ClassName() const override { return "TComments"; }

    // The text box; none while the memo's view has not been shown.
    ClMemo* Box() const;
    // Makes the box if there is none yet.
    void MakeBox();
    // The memo's text, kept by the memo; its box shows it and hands back what is typed.
    QString Text() const { return FText; }
    void SetText(const QString& text);
    // What the picture writes the text in.
    static QFont Font();
    static QColor TextColor() { return Qt::black; }

    void ShowPopUp(int x, int y) override;
    // The text box is the whole memo; the selection frame resizes it directly.
    void Draww() override {}
    // Scrolls the memo back to its first line; the text is unchanged.
    void FirstLineAtTop();
    // FirstLineAtTop for every memo, in registry order.
    static void FirstLineAtTopAll();

protected:
    void DoDestroy(bool quiet) override;
    void Unregister() override;

private:
    friend class ClMemo;
    QString FText;
};

class ClMemo : public QPlainTextEdit {
public:
    ClMemo(TFormView* view, TComments* memo, int left, int top, int width, int height);
    TComments* mother = nullptr;
    void MouseDown(Qt::MouseButton button, Qt::KeyboardModifiers shift, int x, int y);
    void KeyUp();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
};
