#pragma once
// A memo: a flat multi-line text box on a view for the user's notes.
#include "model/U_Root.h"

#include <QColor>
#include <QFont>
#include <QString>

class TComments : public TRootFrame {
public:
    TComments(int left, int top, int width, int height, TFormView* view, bool quiet);

    static TRootCv<TComments>& ClassVar();
    const TRootListBase& ClassList() const override { return ClassVar().List; }
    const char* ClassName() const override { return "TComments"; }

    // The memo's text, kept by the memo; its box shows it and hands back what is typed.
    QString Text() const { return FText; }
    void SetText(const QString& text);
    // What was typed in the box.
    void TextTyped(const QString& text);
    // What the picture writes the text in.
    static QFont Font();
    static QColor TextColor() { return Qt::black; }

    void ShowPopUp(int x, int y) override;
    // The text box is the whole memo; the selection frame resizes it directly.
    void Draww() override {}
    // Scrolls the memo's box back to its first line; the text is unchanged.
    void FirstLineAtTop();
    // FirstLineAtTop for every memo, in registry order.
    static void FirstLineAtTopAll();

protected:
    void DoDestroy(bool quiet) override;
    void Unregister() override;

private:
    QString FText;
};
