#include "tools/U_AsnBer.h"

#include "core/U_Alarms.h"
#include "core/U_Guard.h"

#include <cstdio>
#include <limits>

namespace {

enum : uint8_t {
    TagInteger = 0x02,
    TagString = 0x04,
    TagNull = 0x05,
    TagObject = 0x06,
    TagSequence = 0x30,
    TagGetRequest = 0xA0,
    TagGetNextRequest = 0xA1,
    TagGetResponse = 0xA2,
};

// Goes by the listed tags and not by the constructed bit, so an unlisted one such as 0xA3 counts
// as unknown and Skip passes over its whole content.
bool Constructed(uint8_t tag) {
    return tag == TagSequence || tag == TagGetRequest || tag == TagGetNextRequest || tag == TagGetResponse;
}

QString Num(qint64 n) {
    return QString::number(n);
}

// The element at the start of r with all its content present.
TAsnBerDecode::THeader Whole(QByteArrayView r) {
    const TAsnBerDecode::THeader h = TAsnBerDecode::Header(r);
    // Header has made sure that the tag and length bytes are present, so the difference cannot be
    // negative, and no sum is formed that could overflow.
    if (h.Length > r.size() - h.Size)
        Raise(QStringLiteral("a length of ") + Num(h.Length) + QStringLiteral(" runs past the end (") +
              Num(r.size() - h.Size) + QStringLiteral(" bytes left)"));
    return h;
}

uint8_t Byte(QByteArrayView r, qsizetype i) {
    return uint8_t(r[i]);
}

// "<name>, number of bytes: L, value: c1", the line of a PDU.
QString PduLine(const char* name, QByteArrayView r) {
    const TAsnBerDecode::THeader h = TAsnBerDecode::Header(r);
    // The line shows the first content byte, so an empty PDU or one cut off after its header has
    // to be refused before Byte reads it.
    if (h.Length == 0 || r.size() <= h.Size)
        Raise(QLatin1String(name) + QStringLiteral(" without content bytes"));
    return QLatin1String(name) + QStringLiteral(", number of bytes: ") + Num(h.Length) +
           QStringLiteral(", value: ") + Num(Byte(r, h.Size));
}

class TPanelSink : public TAsnSink {
public:
    void Line(const QString& text) override {
        // Without an Alarms panel the lines are dropped; errors still go to ReportBug.
        if (Alarms) Alarms->Info(text);
    }
    void Error(const char* method, const QString& message) override {
        ReportBug("TAsnBerDecode", method, message);
    }
};

} // namespace

TAsnSink& PanelSink() {
    // One stateless object, created at the first call and shared by all callers, who must not
    // delete it.
    static TPanelSink sink;
    return sink;
}

// ---------------------------------------------------------------- encoder

QByteArray TAsnBerCode::Length(qsizetype length) {
    QByteArray out;
    if (length < 0x80) {
        out.append(char(length));
        return out;
    }
    QByteArray digits;
    // Collects the bytes from the lowest up, each put in front of the last: 300 gives 2C, then 01
    // 2C, and with the count byte 82 01 2C.
    for (quint64 v = quint64(length); v; v >>= 8)
        digits.prepend(char(v & 0xFF));
    out.append(char(0x80 | digits.size()));
    return out + digits;
}

QByteArray TAsnBerCode::Element(uint8_t tag, const QByteArray& content) {
    return QByteArray(1, char(tag)) + Length(content.size()) + content;
}

QByteArray TAsnBerCode::CodeInteger(int64_t value) {
    QByteArray content;
    // Writes all eight bytes, highest first; the loop below then trims them.
    for (int shift = 56; shift >= 0; shift -= 8)
        content.append(char(uint64_t(value) >> shift));
    // Leading bytes that only repeat the sign of the next one carry nothing.
    while (content.size() > 1) {
        // The sign bit of the next byte decides. 128 ends as 00 80, since a bare 80 would read as
        // -128, while -1 shrinks from eight FF bytes to one. The last byte always stays, so 0 is
        // coded as 00.
        const uint8_t first = uint8_t(content[0]), next = uint8_t(content[1]);
        if ((first == 0x00 && !(next & 0x80)) || (first == 0xFF && (next & 0x80)))
            content.remove(0, 1);
        else
            break;
    }
    return Element(TagInteger, content);
}

QByteArray TAsnBerCode::AsnString(const QByteArray& text) {
    return Element(TagString, text);
}

QByteArray TAsnBerCode::AsnNull() {
    return QByteArray("\x05\x00", 2);
}

QByteArray TAsnBerCode::ObjectIdentifier(const std::vector<uint32_t>& arcs) {
    // The first two arcs share one number, first * 40 + second. A second arc of 40 or more under 0
    // or 1 would read as belonging to the next first arc.
    if (arcs.size() < 2 || arcs[0] > 2 || (arcs[0] < 2 && arcs[1] >= 40))
        Raise(QStringLiteral(
            "an object identifier needs a first arc 0 to 2 and a second arc below 40 under 0 and 1"));
    QByteArray content;
    // Writes base-128 groups, highest first, with the top bit set on all but the last: 311 is 2 *
    // 128 + 55 and becomes 82 37. Zero still gives one byte.
    const auto put = [&content](uint64_t subId) {
        QByteArray groups(1, char(subId & 0x7F));
        for (subId >>= 7; subId; subId >>= 7)
            groups.prepend(char(0x80 | (subId & 0x7F)));
        content += groups;
    };
    // Computed in 64 bits because 80 plus a large second arc under 2 can exceed 32 bits. 1.3 gives
    // 43, the byte 2B.
    put(uint64_t(arcs[0]) * 40 + arcs[1]);
    for (size_t i = 2; i < arcs.size(); ++i)
        put(arcs[i]);
    return Element(TagObject, content);
}

QByteArray TAsnBerCode::AsnObjectIdentifier(const QString& objectText) {
    QByteArray out;
    Guard("TAsnBerCode", "AsnObjectIdentifier", [&] {
        // The fixed 1.3 is already in place, so an empty text gives the valid element 06 01 2B. A
        // character that is no digit throws before out is set, which leaves the result empty.
        std::vector<uint32_t> arcs{1, 3};
        for (const QChar c : objectText) {
            if (c < QLatin1Char('0') || c > QLatin1Char('9'))
                throw EConvertError(QStringLiteral("'") + c +
                                    QStringLiteral("' is not a valid integer value"));
            arcs.push_back(uint32_t(c.unicode() - '0'));
        }
        out = ObjectIdentifier(arcs);
    });
    return out;
}

QByteArray TAsnBerCode::AsnObjectList(const QString& objectText) {
    const QByteArray binding = Element(TagSequence, AsnObjectIdentifier(objectText) + AsnNull());
    return Element(TagSequence, binding);
}

// For "612113" the object identifier takes 9 bytes and the NULL 2, so the binding is 13 bytes long
// and the list 15. With three integers of 3 bytes each the content is 24 bytes, and the PDU starts
// with A1 18.
QByteArray TAsnBerCode::AsnGetRequest(const QString& objectText) {
    return Element(TagGetNextRequest,
                   CodeInteger(1) + CodeInteger(0) + CodeInteger(0) + AsnObjectList(objectText));
}

QByteArray TAsnBerCode::AsnMessage(int64_t version, const QByteArray& community, const QString& objectText) {
    return Element(TagSequence, CodeInteger(version) + AsnString(community) + AsnGetRequest(objectText));
}

// ---------------------------------------------------------------- decoder

TAsnBerDecode::THeader TAsnBerDecode::Header(QByteArrayView r) {
    if (r.size() < 2) Raise(QStringLiteral("no length byte"));
    THeader h;
    h.Tag = Byte(r, 0);
    const uint8_t first = Byte(r, 1);
    if (first < 0x80) {
        h.Length = first;
        h.Size = 2;
        return h;
    }
    // In the long form the low seven bits count the length bytes that follow: 82 01 2C gives
    // Length 300 and Size 4. Whether the content itself is present is left to the caller, Whole or
    // Walk.
    const int count = first & 0x7F;
    if (count == 0) Raise(QStringLiteral("an indefinite length"));
    if (count > 4)
        Raise(QStringLiteral("a length of ") + Num(count) + QStringLiteral(" bytes does not fit an integer"));
    if (r.size() < 2 + count) Raise(QStringLiteral("the length bytes run past the end"));
    uint64_t length = 0;
    for (int i = 0; i < count; ++i)
        length = (length << 8) | Byte(r, 2 + i);
    // Four bytes can still hold more than a signed 32-bit integer, so the value is checked as well
    // as the count.
    if (length > uint64_t(std::numeric_limits<int32_t>::max()))
        Raise(QStringLiteral("a length of ") + Num(qint64(length)) +
              QStringLiteral(" does not fit an integer"));
    h.Length = qsizetype(length);
    h.Size = 2 + count;
    return h;
}

QString TAsnBerDecode::DecodeInteger(QByteArrayView r) {
    const THeader h = Whole(r);
    if (h.Length == 0) Raise(QStringLiteral("an integer without content bytes"));
    if (h.Length > 8)
        Raise(QStringLiteral("an integer of ") + Num(h.Length) +
              QStringLiteral(" bytes does not fit 64 bits"));
    // Starting from all ones keeps a negative value negative as the bytes are shifted in: FF 38
    // gives -200, where a start from 0 would give 65336.
    uint64_t value = (Byte(r, h.Size) & 0x80) ? ~uint64_t(0) : 0; // sign-extended
    for (qsizetype i = 0; i < h.Length; ++i)
        value = (value << 8) | Byte(r, h.Size + i);
    return QStringLiteral("Integer, number of bytes: ") + Num(h.Length) + QStringLiteral(", value: ") +
           QString::number(int64_t(value));
}

QString TAsnBerDecode::DecodeString(QByteArrayView r) {
    const THeader h = Whole(r);
    return QStringLiteral("String, number of bytes: ") + Num(h.Length) + QStringLiteral(", value: ") +
           QString::fromLatin1(r.data() + h.Size, h.Length);
}

QString TAsnBerDecode::AsnNull(QByteArrayView r) {
    const THeader h = Whole(r);
    if (h.Length != 0)
        Raise(QStringLiteral("a NULL with ") + Num(h.Length) + QStringLiteral(" content bytes"));
    return QStringLiteral("Null");
}

QString TAsnBerDecode::AsnObjectIdentifier(QByteArrayView r) {
    const THeader h = Whole(r);
    if (h.Length == 0) Raise(QStringLiteral("an object identifier without content bytes"));
    QString line =
        QStringLiteral("ObjectIdentifier, number of bytes: ") + Num(h.Length) + QStringLiteral(", value: ");
    // Gathers seven bits per byte until one has its top bit clear. The first number is printed as
    // it stands, not split into two arcs, and followed by a blank: 2B 06 01 gives "43 6.1.".
    uint64_t subId = 0;
    bool first = true;
    for (qsizetype i = 0; i < h.Length; ++i) {
        const uint8_t b = Byte(r, h.Size + i);
        subId = (subId << 7) | (b & 0x7F);
        // Checked after every byte, so subId is below 2^32 before each shift and the 64-bit value
        // cannot overflow.
        if (subId > std::numeric_limits<uint32_t>::max())
            Raise(QStringLiteral("a sub-identifier larger than 32 bits"));
        if (b & 0x80) continue;
        line += Num(qint64(subId)) + (first ? QStringLiteral(" ") : QStringLiteral("."));
        first = false;
        subId = 0;
    }
    if (Byte(r, h.Size + h.Length - 1) & 0x80)
        Raise(QStringLiteral("the object identifier ends inside a sub-identifier"));
    return line;
}

QString TAsnBerDecode::AsnSequence(QByteArrayView r) {
    return QStringLiteral("Sequence, number of bytes: 1, value: ") + Num(Header(r).Length);
}

QString TAsnBerDecode::AsnGetRequest(QByteArrayView r) {
    return PduLine("GetRequest", r);
}
QString TAsnBerDecode::AsnGetNextRequest(QByteArrayView r) {
    return PduLine("GetNextRequest", r);
}
QString TAsnBerDecode::AsnGetResponse(QByteArrayView r) {
    return PduLine("GetResponse", r);
}

qsizetype TAsnBerDecode::Skip(QByteArrayView r) {
    return Skip(r, PanelSink());
}

qsizetype TAsnBerDecode::Skip(QByteArrayView r, TAsnSink& sink) {
    const THeader h = Header(r);
    // Returning 0 leaves the walk at the first content byte, so the inner elements are read next.
    if (Constructed(h.Tag)) return 0;
    switch (h.Tag) {
    case TagInteger:
    case TagString:
    case TagObject:
    case TagNull:
        return h.Length;
    default:
        sink.Error("Skip", QStringLiteral("Invalid Type ") + Num(h.Tag));
        // The content of an element of unknown type is not read as further elements.
        return h.Length;
    }
}

void TAsnBerDecode::AsnMessage(const QByteArray& m) {
    Guard("TAsnBerDecode", "AsnMessage", [&] { AsnMessage(QByteArrayView(m), PanelSink()); });
}

void TAsnBerDecode::AsnMessage(QByteArrayView m, TAsnSink& sink) {
    Dump(m, sink);
    Walk(m, sink);
}

void TAsnBerDecode::Dump(QByteArrayView m, TAsnSink& sink) {
    // One line per byte, built without intermediate strings: a datagram gives a thousand.
    for (qsizetype i = 0; i < m.size(); ++i) {
        char text[32];
        // Positions count from 1, as in the "element at byte" part of Walk's errors, so an error
        // can be looked up in the dump.
        const int n =
            std::snprintf(text, sizeof text, "%lld %u", static_cast<long long>(i + 1), unsigned(Byte(m, i)));
        sink.Line(QString::fromLatin1(text, n));
    }
}

void TAsnBerDecode::Walk(QByteArrayView m, TAsnSink& sink) {
    const auto at = [](qsizetype pos) -> QString {
        return QStringLiteral(" (element at byte ") + Num(pos + 1) + QLatin1Char(')');
    };
    // The ends of the constructed elements the walk is inside, innermost last.
    qsizetype ends[MaxDepth];
    int depth = 0;
    qsizetype pos = 0;
    // A datagram longer than the receive buffer arrives cut: the constructed elements that run
    // past its last byte are entered all the same, so the complete elements before the cut are
    // listed; the first such element's error follows them.
    QString cut;
    const auto endWalk = [&] {
        if (!cut.isEmpty()) sink.Error("AsnMessage", cut);
    };
    while (pos + 1 < m.size()) {
        while (depth > 0 && pos >= ends[depth - 1])
            --depth;
        const qsizetype limit = depth > 0 ? ends[depth - 1] : m.size();
        const QByteArrayView r = m.sliced(pos);
        THeader h;
        try {
            h = Header(r);
        } catch (const std::exception& e) {
            if (cut.isEmpty()) sink.Error("AsnMessage", ExceptionMessage(e) + at(pos));
            return endWalk();
        }
        if (h.Length > limit - pos - h.Size) {
            const QString message = QStringLiteral("a length of ") + Num(h.Length) +
                                    QStringLiteral(" runs past the end (") +
                                    Num(qMax<qsizetype>(0, limit - pos - h.Size)) + QStringLiteral(" bytes left)") +
                                    at(pos);
            if (limit == m.size() && Constructed(h.Tag)) {
                if (cut.isEmpty()) cut = message;
            } else if (limit == m.size() && !cut.isEmpty()) {
                return endWalk(); // cut by the same end as the element around it
            } else {
                endWalk();
                sink.Error("AsnMessage", message);
                return;
            }
        }
        struct TKind {
            uint8_t Tag;
            const char* Method;
            QString (*Decode)(QByteArrayView);
        };
        static const TKind Kinds[] = {
            {TagInteger, "DecodeInteger", &DecodeInteger},
            {TagString, "DecodeString", &DecodeString},
            {TagNull, "AsnNull", &AsnNull},
            {TagObject, "AsnObjectIdentifier", &AsnObjectIdentifier},
            {TagSequence, "AsnSequence", &AsnSequence},
            {TagGetRequest, "AsnGetRequest", &AsnGetRequest},
            {TagGetNextRequest, "AsnGetNextRequest", &AsnGetNextRequest},
            {TagGetResponse, "AsnGetResponse", &AsnGetResponse},
        };
        const TKind* kind = nullptr;
        for (const TKind& k : Kinds)
            if (k.Tag == h.Tag) kind = &k;
        if (!kind) {
            sink.Error("AsnMessage", QStringLiteral("Invalid type"));
        } else {
            try {
                sink.Line(kind->Decode(r));
            } catch (const std::exception& e) {
                sink.Error(kind->Method, ExceptionMessage(e) + at(pos));
            }
        }
        if (Constructed(h.Tag)) {
            if (depth == MaxDepth) {
                endWalk();
                sink.Error("AsnMessage",
                           QStringLiteral("elements nested deeper than ") + Num(MaxDepth) + at(pos));
                return;
            }
            ends[depth++] = qMin(pos + h.Size + h.Length, limit);
        }
        pos += h.Size + Skip(r, sink);
    }
    endWalk();
}
