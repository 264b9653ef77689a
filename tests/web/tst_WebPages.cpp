// The request parser and the page texts, byte for byte.
#include "FakeSource.h"
#include "web/U_HttpRequest.h"
#include "web/U_WebPages.h"

#include <QtTest>
#include <memory>

// Checks the web side of the program against exact expected text, from the request line that comes
// in to the headers and page that go out. Qt Test runs each private slot as a test and calls a
// test once per row of the slot with the same name plus _data, so rows and test share only the
// column names. The parser and the page builder are tested apart: the page rows set page, mode and
// index directly instead of parsing a request. Nothing is kept in the class between rows.
class tst_WebPages : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void Parse_data();
    void Parse();
    void Pages_data();
    void Pages();
    void ResponseFraming();
    void Escaping();
};

void tst_WebPages::Parse_data() {
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("page");
    QTest::addColumn<QString>("mode");
    // The marker is for the test alone. Parse turns it into a check for a non-empty Error and does
    // not compare Index in that case.
    QTest::addColumn<int>("index"); // -1: the index cannot be read
    // A bare slash is replaced by the default page, so this path has no trailing space. The other
    // non-empty paths keep the space that stood before HTTP.
    QTest::newRow("root") << QByteArray("GET / HTTP/1.0") << "HomePictMode0.html" << "Home" << "PictMode" << 0;
    QTest::newRow("left text") << QByteArray("GET /WindowLeftTextMode0.html HTTP/1.0") << "WindowLeftTextMode0.html "
                               << "WindowLeft" << "TextMode" << 0;
    // The second HTTP, in the User-Agent line, must not stretch the path: it ends at the HTTP of
    // the request line.
    QTest::newRow("with headers") << QByteArray("GET /WindowRightPictMode12.html HTTP/1.1\r\nHost: x\r\nUser-Agent: HTTP-Thing\r\n")
                                  << "WindowRightPictMode12.html " << "WindowRight" << "PictMode" << 12;
    QTest::newRow("picture, html extension") << QByteArray("GET /GetPictPictMode1.html HTTP/1.0") << "GetPictPictMode1.html "
                                             << "GetPict" << "PictMode" << 1;
    // The only HTTP stands before the first slash, so there is no text between the two to take as
    // a path and all parts stay empty.
    QTest::newRow("HTTP before slash") << QByteArray("HTTP/1.0 GET /HomePictMode0.html") << "" << "" << "" << -1;
    QTest::newRow("no HTTP at all") << QByteArray("GET /HomePictMode0.html") << "" << "" << "" << -1;
    QTest::newRow("favicon") << QByteArray("GET /favicon.ico HTTP/1.1") << "favicon.ico " << "" << "" << -1;
    QTest::newRow("no digits") << QByteArray("GET /HomePictMode.html HTTP/1.0") << "HomePictMode.html " << "Home"
                               << "PictMode" << -1;
    // The digits count only when a dot ends them. Here the 0 is present, yet the index is an error
    // while page and mode are still filled in.
    QTest::newRow("no dot") << QByteArray("GET /HomePictMode0 HTTP/1.0") << "HomePictMode0 " << "Home" << "PictMode" << -1;
    // With two mode words the page name stops at the first and the mode is the second, giving Home
    // and TextMode. No digits lie between TextMode and the dot, hence the error.
    QTest::newRow("later mode wins") << QByteArray("GET /HomePictModeTextMode.x HTTP/1.0") << "HomePictModeTextMode.x "
                                     << "Home" << "TextMode" << -1;
    // The parser does not check page names against a list: Foo passes with index 3 and no error.
    QTest::newRow("unknown page") << QByteArray("GET /FooTextMode3.html HTTP/1.0") << "FooTextMode3.html " << "Foo"
                                  << "TextMode" << 3;
    QTest::newRow("lower case") << QByteArray("GET /homepictmode0.html HTTP/1.0") << "homepictmode0.html " << "" << "" << -1;
    QTest::newRow("sign") << QByteArray("GET /HomePictMode-1.html HTTP/1.0") << "HomePictMode-1.html " << "Home"
                          << "PictMode" << -1;
    // 99999999999 does not fit a 32-bit int, so it must be reported as an error and not wrapped to
    // some other index.
    QTest::newRow("huge index") << QByteArray("GET /HomePictMode99999999999.html HTTP/1.0")
                                << "HomePictMode99999999999.html " << "Home" << "PictMode" << -1;
    QTest::newRow("empty") << QByteArray() << "" << "" << "" << -1;
}

void tst_WebPages::Parse() {
    QFETCH(QByteArray, request);
    const THttpRequest r = ParseHttpRequest(request);
    QTEST(r.Path, "path");
    QTEST(r.Page, "page");
    QTEST(r.Mode, "mode");
    QFETCH(int, index);
    if (index < 0) {
        QVERIFY(!r.Error.isEmpty());
    } else {
        QVERIFY2(r.Error.isEmpty(), qPrintable(r.Error));
        QCOMPARE(r.Index, index);
    }
}

void tst_WebPages::Pages_data() {
    QTest::addColumn<QString>("page");
    QTest::addColumn<QString>("mode");
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("expected");
    // These three pieces recur in the expected pages. The 45 and the time must match
    // RefreshSeconds and Now as set in Pages, or every row using them fails.
    const QString f = QStringLiteral("<font FACE=\"verdana, arial, helvetica\">");
    const QString refresh = QStringLiteral("<META HTTP-EQUIV=\"refresh\" CONTENT=\"45; \">");
    const QString status = QStringLiteral("<B><font SIZE=4 color=\"#008080\">Status at </font><font SIZE=2 "
                                          "color=\"#008080\">22 Dec 2026 14:05:09&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;</B></font>");
    QTest::newRow("home pict") << "Home" << "PictMode" << 0
                               << f + "<FRAMESET ROWS=\"60,*\"><FRAME SRC=\"WindowTopPictMode0.html\" NAME=\"WindowTop\">"
                                      "<FRAMESET COLS=\"200,*\"><FRAME SRC=\"WindowLeftPictMode0.html\" NAME=\"WindowLeft\">"
                                      "<FRAME SRC=\"WindowRightPictMode0.html\" NAME=\"WindowRight\"></FRAMESET></FRAMESET>";
    QTest::newRow("home text 1") << "Home" << "TextMode" << 1
                                 << f + "<FRAMESET ROWS=\"60,*\"><FRAME SRC=\"WindowTopTextMode1.html\" NAME=\"WindowTop\">"
                                        "<FRAMESET COLS=\"200,*\"><FRAME SRC=\"WindowLeftTextMode1.html\" NAME=\"WindowLeft\">"
                                        "<FRAME SRC=\"WindowRightTextMode1.html\" NAME=\"WindowRight\"></FRAMESET></FRAMESET>";
    QTest::newRow("top") << "WindowTop" << "PictMode" << 0 << f + "<B><font SIZE=4 color=\"#008080\">Nyvora 1.5</font></B>";
    QTest::newRow("left text")
        << "WindowLeft" << "TextMode" << 0
        << f + refresh +
               "<FONT Size=1><A HREF=\"WindowRightTextMode0.html\" TARGET=\"WindowRight\">></A></FONT>"
               "<FONT Size=1 COLOR=\"#008080\"> Office<BR></FONT>"
               "<FONT Size=1><A HREF=\"WindowRightTextMode1.html\" TARGET=\"WindowRight\">></A></FONT>"
               "<FONT Size=1 COLOR=\"#CC0000\"> Lab &lt;B&gt; &amp; &quot;Test&quot;<BR></FONT>";
    // Index 1 is asked for here and 0 in the row above, but the links still run 0, 1 by network
    // position. Only the mode in the links follows the request.
    QTest::newRow("left pict")
        << "WindowLeft" << "PictMode" << 1
        << f + refresh +
               "<FONT Size=1><A HREF=\"WindowRightPictMode0.html\" TARGET=\"WindowRight\">></A></FONT>"
               "<FONT Size=1 COLOR=\"#008080\"> Office<BR></FONT>"
               "<FONT Size=1><A HREF=\"WindowRightPictMode1.html\" TARGET=\"WindowRight\">></A></FONT>"
               "<FONT Size=1 COLOR=\"#CC0000\"> Lab &lt;B&gt; &amp; &quot;Test&quot;<BR></FONT>";
    // The index goes into both the switch link and the picture name. The link targets _top because
    // it loads a whole new frameset, not just this frame.
    QTest::newRow("right pict") << "WindowRight" << "PictMode" << 1
                                << f + refresh + status +
                                       "<A HREF=\"HomeTextMode1.html\" TARGET=\"_top\">Switch to Text</A>"
                                       "<IMG SRC=\"GetPictPictMode1.jpeg\" >";
    // A device's name and address appear only on its first line, so later lines start with empty
    // cells. A missing address is spelled out, a date without a time is printed alone, and
    // Printer, which has no entries, gets just its name cell.
    QTest::newRow("right text")
        << "WindowRight" << "TextMode" << 0
        << f + refresh + status +
               "<A HREF=\"HomePictMode0.html\" TARGET=\"_top\">Switch to Image</A><BR><BR>"
               "<B><FONT Size=2 COLOR=\"#008080\">Office</FONT></B><TABLE>"
               "<TR><TD><FONT  Size=1 COLOR=\"#CC0000\">Server</FONT></TD>"
               "<TD><FONT Size=1 COLOR=\"#CC0000\">127.0.0.1</FONT></TD>"
               "<TD><FONT Size=1 COLOR=\"#008080\">Ping</FONT></TD>"
               "<TD><FONT Size=1 COLOR=\"#008080\">22 Dec 2026 10:00:00</FONT></TD></TR>"
               "<TD></TD><TD></TD>"
               "<TD><FONT Size=1 COLOR=\"#CC0000\">HTTP</FONT></TD>"
               "<TD><FONT Size=1 COLOR=\"#CC0000\">22 Dec 2026 10:05:00</FONT></TD></TR>"
               "<TD></TD><TD><FONT Size=1 COLOR=\"#000000\">no ip address</FONT></TD>"
               "<TD><FONT Size=1 COLOR=\"#000000\">Ping</FONT></TD>"
               "<TD><FONT Size=1 COLOR=\"#000000\">22 Dec 2026</FONT></TD></TR>"
               "<TR><TD><FONT  Size=1 COLOR=\"#0000FF\">Printer</FONT></TD>"
               "</TABLE>";
    // Without a mode the page ends after the status line, with neither table nor picture.
    QTest::newRow("right, no mode") << "WindowRight" << "" << 0 << f + refresh + status;
}

void tst_WebPages::Pages() {
    QFETCH(QString, page);
    QFETCH(QString, mode);
    QFETCH(int, index);
    std::unique_ptr<TFakeSource> model(TFakeSource::TwoNetworks());
    TWebPageData d;
    d.Page = page;
    d.Mode = mode;
    d.Index = index;
    d.Product = QStringLiteral("Nyvora 1.5");
    d.RefreshSeconds = 45;
    d.Now = QStringLiteral("22 Dec 2026 14:05:09");
    // Only the text page on the right passes a real network index; the other rows pass -1.
    model->FillNetworks(d.Networks, page == QLatin1String("WindowRight") && mode == QLatin1String("TextMode") ? index : -1);
    QTEST(WebPages::CreatePage(d), "expected");
    // The title is fixed and does not follow Product, which carries the version number as well.
    QCOMPARE(WebPages::Contents(d), QByteArray("<html><title> Nyvora </title>") + WebPages::CreatePage(d).toUtf8() +
                                        QByteArray("</html>"));
}

void tst_WebPages::ResponseFraming() {
    // The é takes two bytes in UTF-8, so a length counted in characters would give 5 and fail
    // against the expected 6. The escape \xa9 ends at the exclamation mark because that is no hex
    // digit; a letter from a to f there would be read into it.
    const QByteArray body("caf\xc3\xa9!"); // six bytes, five characters
    QCOMPARE(WebPages::Response(WebPages::TextHeader(), body),
             QByteArray("HTTP/1.0 200\r\nContent-type: text/html; charset=utf-8\r\nExpires: Wed, 15 Nov 1995 06:25:24 GMT\r\n"
                        "Content-length: 6\r\n\r\ncaf\xc3\xa9!"));
    // The header stops after one line break, without the blank line. Response adds the
    // Content-length line and the blank line that closes the headers.
    QCOMPARE(WebPages::JpegHeader(),
             QByteArray("HTTP/1.0 200\r\nContent-type: image/jpeg\r\nExpires: Wed, 15 Nov 1995 06:25:24 GMT\r\n"));
}

void tst_WebPages::Escaping() {
    QCOMPARE(WebPages::HtmlEscape(QStringLiteral("<script>alert('x')</script> & \"q\"")),
             QStringLiteral("&lt;script&gt;alert(&#39;x&#39;)&lt;/script&gt; &amp; &quot;q&quot;"));
    // Each control character becomes one space, so the CR LF pair gives two and the length stays
    // the same.
    QCOMPARE(PanelSafe(QStringLiteral("a\r\nb\tc")), QStringLiteral("a  b c"));
    // The result includes both quotes and the closing bracket, so it finishes the tag it is put
    // into.
    QCOMPARE(WebPages::Colour(7), QStringLiteral("\"#000000\">"));
}

// Runs the tests with a QCoreApplication, so no display is needed. The moc include has to follow
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(tst_WebPages)
#include "tst_WebPages.moc"
