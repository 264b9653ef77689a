/*
 * Builds the HTML pages and HTTP responses of the web status service as strings, from a filled
 * TWebPageData and without touching the live model. CreatePage picks the markup by page name and
 * mode, Contents wraps it in the html element as UTF-8, and Response joins a header block with the
 * length and the body. The Home page is only a frameset: each frame names a further page that the
 * browser requests by itself, so mode, network index and past moment travel in every link. At the
 * end stand the fallbacks of TWebSource for sources that keep no history or metrics of their own.
 */
#include "web/U_WebPages.h"

#include "web/U_WebMetrics.h"

namespace WebPages {

// Works in one pass over the source characters, so the ampersand of an entity just written is not
// escaped again: a<b becomes a&lt;b. Both kinds of quote are replaced too, which lets the result
// stand inside an attribute value.
QString HtmlEscape(const QString& text) {
    QString out;
    out.reserve(text.size() + 8);
    for (QChar c : text) {
        switch (c.unicode()) {
        case '&': out += QLatin1String("&amp;"); break;
        case '<': out += QLatin1String("&lt;"); break;
        case '>': out += QLatin1String("&gt;"); break;
        case '"': out += QLatin1String("&quot;"); break;
        case '\'': out += QLatin1String("&#39;"); break;
        default: out += c;
        }
    }
    return out;
}

// The returned text holds the quoted colour and also the bracket that closes the tag, so callers
// write COLOR= before it and the visible text directly after it. A status outside 0 to 3 gets the
// black of 3: both -1 and 7 give "#000000">.
QString Colour(int status) {
    static const QString colours[4] = {QStringLiteral("\"#CC0000\">"), QStringLiteral("\"#0000FF\">"),
                                       QStringLiteral("\"#008080\">"), QStringLiteral("\"#000000\">")};
    return colours[(status >= 0 && status <= 3) ? status : 3];
}

// The block ends after its last header line, without the blank line that closes an HTTP header,
// because Response still has to add Content-length. The Expires date lies in the past, so a
// browser treats the page as stale at once.
QByteArray TextHeader() {
    return QByteArrayLiteral(
        "HTTP/1.0 200\r\nContent-type: text/html; charset=utf-8\r\nExpires: Wed, 15 Nov 1995 06:25:24 GMT\r\n");
}

QByteArray StatusResponse(int status) {
    QByteArray head;
    QByteArray text;
    switch (status) {
    case 401:
        head = "HTTP/1.0 401 Unauthorized\r\nWWW-Authenticate: Basic realm=\"Nyvora\", charset=\"UTF-8\"\r\n";
        text = "401 Unauthorized: this service asks for a login.";
        break;
    case 405:
        head = "HTTP/1.0 405 Method Not Allowed\r\nAllow: GET, HEAD\r\n";
        text = "405 Method Not Allowed: only GET and HEAD are served.";
        break;
    // Every status other than 401 and 405 is answered as 404, whatever number was passed.
    default:
        head = "HTTP/1.0 404 Not Found\r\n";
        text = "404 Not Found: no such page.";
        break;
    }
    head += "Content-type: text/html; charset=utf-8\r\n";
    return Response(head, "<html><title> Nyvora </title>" + text + " <A HREF=\"/\">Home</A></html>");
}

QByteArray JpegHeader() {
    return QByteArrayLiteral("HTTP/1.0 200\r\nContent-type: image/jpeg\r\nExpires: Wed, 15 Nov 1995 06:25:24 GMT\r\n");
}

namespace {
// With 60 seconds this gives CONTENT="60; ". No address follows the semicolon, so the browser
// reloads the frame's own URL, and a page at a past moment keeps its at parameter.
QString Refresh(const TWebPageData& d) {
    return QStringLiteral("<META HTTP-EQUIV=\"refresh\" CONTENT=\"") + QString::number(d.RefreshSeconds) +
           QStringLiteral("; \">");
}

// What every link of a page at a past moment carries.
QString AtQuery(const TWebPageData& d) { return d.At.isEmpty() ? QString() : QStringLiteral("?at=") + d.At; }

void TextTable(QString& p, const TWebPageData& d) {
    const QString n = QString::number(d.Index);
    // Null when the index fits no network of the snapshot: with three networks, 0 to 2 are found,
    // 3 and -1 are not. The sign is tested before the cast, which would turn -1 into a huge
    // number.
    const TWebNetwork* net = (d.Index >= 0 && size_t(d.Index) < d.Networks.size()) ? &d.Networks[size_t(d.Index)] : nullptr;
    p += QStringLiteral("<A HREF=\"HomePictMode") + n + QStringLiteral(".html") + AtQuery(d) + QStringLiteral("\" TARGET=\"_top\">") +
         QStringLiteral("Switch to Image") + QStringLiteral("</A>") + QStringLiteral("<BR>") + QStringLiteral("<BR>");
    // The link to the image mode is already written, so a page without its network still offers
    // it.
    if (!net) return;
    p += QStringLiteral("<B><FONT Size=2 COLOR=") + Colour(net->Status) + HtmlEscape(net->Caption) +
         QStringLiteral("</FONT></B>");
    p += QStringLiteral("<TABLE>");
    bool marked = false;
    for (const TWebNode& node : net->Nodes) {
        p += QStringLiteral("<TR><TD><FONT  Size=1 COLOR=") + Colour(node.Status) + HtmlEscape(node.Name) +
             QStringLiteral("</FONT>");
        if (!node.Behind.isEmpty()) {
            p += QStringLiteral(" <FONT Size=1 COLOR=\"#808080\">[unreachable behind ") + HtmlEscape(node.Behind) +
                 QStringLiteral("]</FONT>");
            marked = true;
        }
        p += QStringLiteral("</TD>");
        for (size_t j = 0; j < node.Interfaces.size(); ++j) {
            const TWebInterface& i = node.Interfaces[j];
            QString address = i.IpAddress.trimmed();
            if (address.isEmpty()) address = QStringLiteral("no ip address");
            // A further interface of the same node leaves the name column empty, which keeps its
            // address under the first one.
            if (j > 0) p += QStringLiteral("<TD></TD>");
            p += QStringLiteral("<TD><FONT Size=1 COLOR=") + Colour(i.Status) + HtmlEscape(address) +
                 QStringLiteral("</FONT></TD>");
            for (size_t k = 0; k < i.Services.size(); ++k) {
                const TWebService& s = i.Services[k];
                // The first service shares the row of its address. A later one fills the name and
                // address columns with empty cells, so its description lands in the third column
                // and its time in the fourth.
                if (k > 0) p += QStringLiteral("<TD></TD><TD></TD>");
                p += QStringLiteral("<TD><FONT Size=1 COLOR=") + Colour(s.LastResult) + HtmlEscape(s.Description) +
                     QStringLiteral("</FONT></TD>");
                p += QStringLiteral("<TD><FONT Size=1 COLOR=") + Colour(s.LastResult) + HtmlEscape(s.StatusSince) +
                     QStringLiteral("</FONT></TD></TR>");
            }
        }
    }
    p += QStringLiteral("</TABLE>");
    // The legend appears only if at least one node above carried the grey note.
    if (marked)
        p += QStringLiteral("<BR><FONT Size=1 COLOR=\"#808080\">[unreachable behind X]: every path from the monitor to "
                            "the node passes through the failed node X; its alarms are held back.</FONT>");
}
} // namespace

// File names are page, mode and index run together: Home with PictMode and network 2 asks for
// WindowTopPictMode2.html. An unknown page name yields the opening font tag alone.
QString CreatePage(const TWebPageData& d) {
    const QString& m = d.Mode;
    const QString n = QString::number(d.Index);
    const QString q = AtQuery(d);
    QString p;
    p.reserve(1024);
    p += QStringLiteral("<font FACE=\"verdana, arial, helvetica\">");
    if (d.Page == QLatin1String("Home")) {
        p += QStringLiteral("<FRAMESET ROWS=\"60,*\">");
        p += QStringLiteral("<FRAME SRC=\"WindowTop") + m + n + QStringLiteral(".html") + q + QStringLiteral("\" NAME=\"WindowTop\">");
        p += QStringLiteral("<FRAMESET COLS=\"200,*\">");
        p += QStringLiteral("<FRAME SRC=\"WindowLeft") + m + n + QStringLiteral(".html") + q + QStringLiteral("\" NAME=\"WindowLeft\">");
        p += QStringLiteral("<FRAME SRC=\"WindowRight") + m + n + QStringLiteral(".html") + q + QStringLiteral("\" NAME=\"WindowRight\">");
        p += QStringLiteral("</FRAMESET></FRAMESET>");
    } else if (d.Page == QLatin1String("WindowTop")) {
        p += QStringLiteral("<B><font SIZE=4 color=\"#008080\">") + HtmlEscape(d.Product) + QStringLiteral("</font></B>");
    } else if (d.Page == QLatin1String("WindowLeft")) {
        p += Refresh(d);
        for (size_t i = 0; i < d.Networks.size(); ++i) {
            p += QStringLiteral("<FONT Size=1>");
            // The link takes the loop's index, not d.Index, and targets the right frame, so
            // choosing a network leaves the list in place.
            p += QStringLiteral("<A HREF=\"WindowRight") + m + QString::number(i) +
                 QStringLiteral(".html") + q + QStringLiteral("\" TARGET=\"WindowRight\">") + QStringLiteral(">") + QStringLiteral("</A>");
            p += QStringLiteral("</FONT>");
            p += QStringLiteral("<FONT Size=1 COLOR=") + Colour(d.Networks[i].Status);
            p += QStringLiteral(" ") + HtmlEscape(d.Networks[i].Caption) + QStringLiteral("<BR>");
            p += QStringLiteral("</FONT>");
        }
    } else if (d.Page == QLatin1String("WindowRight")) {
        p += Refresh(d);
        p += QStringLiteral("<B><font SIZE=4 color=\"#008080\">Status at </font><font SIZE=2 color=\"#008080\">") +
             HtmlEscape(d.Now) + QStringLiteral("&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;") + QStringLiteral("</B></font>");
        // The mark is empty on the live page. The Now link leaves out the at parameter on purpose
        // and targets the whole window, so all frames return to the present together.
        if (!d.Mark.isEmpty())
            p += QStringLiteral("<B><font SIZE=4 color=\"#C00000\" style=\"background:#FFFFC8\">") + HtmlEscape(d.Mark) +
                 QStringLiteral("</font></B> <font SIZE=1>") + HtmlEscape(d.MarkHint) +
                 QStringLiteral("</font> <A HREF=\"Home") + m + n + QStringLiteral(".html\" TARGET=\"_top\">Now</A><BR>");
        if (m == QLatin1String("PictMode")) {
            p += QStringLiteral("<A HREF=\"HomeTextMode") + n + QStringLiteral(".html") + q + QStringLiteral("\" TARGET=\"_top\">") +
                 QStringLiteral("Switch to Text") + QStringLiteral("</A>");
            // The picture is fetched by a request of its own, so it needs the at parameter to show
            // the same moment as the page around it.
            p += QStringLiteral("<IMG SRC=\"GetPictPictMode") + n + QStringLiteral(".jpeg") + q + QStringLiteral("\" >");
        } else if (m == QLatin1String("TextMode")) {
            TextTable(p, d);
        }
    }
    return p;
}

// The conversion to UTF-8 matches the charset in TextHeader, and it happens before Response counts
// the body.
QByteArray Contents(const TWebPageData& data) {
    return QByteArrayLiteral("<html><title> Nyvora </title>") + CreatePage(data).toUtf8() + QByteArrayLiteral("</html>");
}

// The header must end with a line break and no blank line. The length counts bytes, not
// characters: é is one character but adds 2.
QByteArray Response(const QByteArray& header, const QByteArray& body) {
    QByteArray r;
    r.reserve(header.size() + body.size() + 40);
    r += header;
    r += "Content-length: ";
    r += QByteArray::number(body.size());
    r += "\r\n\r\n";
    r += body;
    return r;
}

} // namespace WebPages

// Takes the networks as they are now for their names and structure, then sets each status to 3 and
// clears the times, so no present status passes for a past one.
void TWebSource::FillNetworksAt(std::vector<TWebNetwork>& networks, int detail, double) {
    FillNetworks(networks, detail);
    for (TWebNetwork& n : networks) {
        n.Status = 3;
        for (TWebNode& node : n.Nodes) {
            node.Status = 3;
            for (TWebInterface& i : node.Interfaces) {
                i.Status = 3;
                for (TWebService& s : i.Services) {
                    s.LastResult = 3;
                    s.StatusSince.clear();
                }
            }
        }
    }
}

void TWebSource::RenderAt(int index, QPainter& painter, double) { Render(index, painter); }

// Asks for detail -1, so no nodes are requested. The budget is ignored and the first call returns
// true, so the caller needs no second one; clearing the list first keeps a repeated call from
// doubling the networks.
bool TWebSource::FillMetrics(TMetricsData& data, int64_t) {
    std::vector<TWebNetwork> networks;
    FillNetworks(networks, -1);
    data.Networks.clear();
    for (const TWebNetwork& n : networks) data.Networks.push_back({n.Caption, n.Status});
    data.IntervalSeconds = RefreshSeconds();
    return true;
}
