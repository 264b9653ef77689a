#pragma once
// The BER codec of the SNMP manager: the encoder builds the one SNMP version 1 request the
// manager sends (a GetNextRequest for one object), the decoder turns any received message into
// readable lines, a dump of its bytes followed by one line per element. Both are stateless;
// every operation is class-level.
//
// The decoder reads bytes from the network: it never reads past the bytes it is given, keeps
// its nesting bounded, and reports malformed elements (a length beyond the end, a length too
// long for an integer, an integer without content) as errors instead of lines.
#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <cstdint>
#include <vector>

class TAsnBerCode {
public:
    // The complete message: SEQUENCE { version, community, GetNextRequest for object }.
    static QByteArray AsnMessage(int64_t version, const QByteArray& community, const QString& objectText);
    // The PDU (tag $A1) with request-id 1, error-status 0, error-index 0.
    static QByteArray AsnGetRequest(const QString& objectText);
    // The variable bindings: one binding of the object to NULL.
    static QByteArray AsnObjectList(const QString& objectText);
    // The object text holds one decimal digit per arc after the fixed 1.3: "612113" is
    // 1.3.6.1.2.1.1.3. Any other character is reported and gives an empty element.
    static QByteArray AsnObjectIdentifier(const QString& objectText);
    // An object identifier from its arcs (at least two; the first 0 to 2).
    static QByteArray ObjectIdentifier(const std::vector<uint32_t>& arcs);
    static QByteArray AsnString(const QByteArray& text);
    // The shortest two's-complement form of value.
    static QByteArray CodeInteger(int64_t value);
    static QByteArray AsnNull();
    static int AnsLen(const QByteArray& bytes) { return int(bytes.size()); }
    // tag, the length of content, content.
    static QByteArray Element(uint8_t tag, const QByteArray& content);
    // The length octets: one byte up to 127, otherwise $80 + count followed by the count bytes.
    static QByteArray Length(qsizetype length);
};

// Where the decoder's output goes: element and dump lines, and reports of what it could not
// decode (method name, message).
class TAsnSink {
public:
    virtual ~TAsnSink() = default;
    virtual void Line(const QString& text) = 0;
    virtual void Error(const char* method, const QString& message) = 0;
};

// The program's sink: lines to the Alarms panel, errors to the Bugs panel.
TAsnSink& PanelSink();

class TAsnBerDecode {
public:
    // Constructed elements nested deeper than this end the walk with an error.
    static constexpr int MaxDepth = 32;

    // Lists message m on the Alarms panel: the dump, then the element lines.
    static void AsnMessage(const QByteArray& m);
    // The same listing into sink: Dump, then Walk.
    static void AsnMessage(QByteArrayView m, TAsnSink& sink);
    // One line per byte: its position counted from 1, a blank, its value.
    static void Dump(QByteArrayView m, TAsnSink& sink);
    // One line per element, from the first byte on.
    static void Walk(QByteArrayView m, TAsnSink& sink);

    // The per-element operations take the bytes from the element's tag to the end of the
    // message and return its line; an element they cannot read raises EError.
    static QString DecodeInteger(QByteArrayView r);
    static QString DecodeString(QByteArrayView r);
    static QString AsnNull(QByteArrayView r);
    static QString AsnObjectIdentifier(QByteArrayView r);
    static QString AsnSequence(QByteArrayView r);
    static QString AsnGetRequest(QByteArrayView r);
    static QString AsnGetNextRequest(QByteArrayView r);
    static QString AsnGetResponse(QByteArrayView r);
    // How far the walk moves past the element's tag and length bytes: over the content of a
    // primitive or unknown element, into a constructed one. An unknown tag is reported.
    static qsizetype Skip(QByteArrayView r);
    static qsizetype Skip(QByteArrayView r, TAsnSink& sink);

    struct THeader {
        uint8_t Tag = 0;
        qsizetype Length = 0; // content bytes
        int Size = 0;         // tag and length bytes
    };
    // The tag and length of the element at the start of r; raises EError when the length
    // bytes are missing, indefinite or too long for an integer.
    static THeader Header(QByteArrayView r);
};
