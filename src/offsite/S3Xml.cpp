/*
 * Turns the store's XML answers into a flat XmlAnswer and writes the XML bodies of three requests.
 * readXmlAnswer takes the root's name, then reads each child of the root either as a named record,
 * whose simple children become its fields, or as a simple element whose text goes into the
 * answer's fields; simpleText reads one element to its end for both. readStoreError builds on
 * readXmlAnswer, and the writers emit fixed-shape documents with QXmlStreamWriter.
 */
#include "offsite/S3Xml.h"

#include <QXmlStreamReader>
#include <QXmlStreamWriter>

namespace ma {

namespace {

// The text of an element whose children are text only; the reader stands after its end. Nothing when it has
// child elements (which are skipped).
std::optional<QString> simpleText(QXmlStreamReader& reader) {
    QString text;
    bool simple = true;
    // depth counts the element just started as 1; for <Key>a<b/>c</Key> the collected text is "ac"
    // but the child b makes the result nothing, and the reader still ends past </Key>.
    int depth = 1;
    while (depth > 0 && !reader.atEnd()) {
        reader.readNext();
        if (reader.isStartElement()) {
            simple = false;
            ++depth;
        } else if (reader.isEndElement()) {
            --depth;
        } else if (reader.isCharacters() && depth == 1) {
            text += reader.text();
        }
    }
    return simple ? std::optional<QString>(text) : std::nullopt;
}

}  // namespace

std::optional<XmlAnswer> readXmlAnswer(const QByteArray& xml, const QStringList& recordNames) {
    QXmlStreamReader reader(xml);
    XmlAnswer answer;
    // A body with no element at all yields nothing.
    while (!reader.atEnd() && !reader.isStartElement()) {
        reader.readNext();
    }
    if (!reader.isStartElement()) {
        return std::nullopt;
    }
    answer.root = reader.name().toString();
    while (!reader.atEnd()) {
        reader.readNext();
        if (!reader.isStartElement()) {
            continue;
        }
        const QString name = reader.name().toString();
        // Only children of the root are looked at: an element that is neither a record nor simple
        // is consumed whole by simpleText, any records inside it included.
        if (recordNames.contains(name)) {
            XmlAnswer::Record record{name, {}};
            while (!reader.atEnd()) {
                reader.readNext();
                if (reader.isEndElement()) {
                    break;  // the record's own end
                }
                if (reader.isStartElement()) {
                    const QString field = reader.name().toString();
                    // simpleText reads each child to its end, so the next end element seen is the
                    // record's own; a repeated field name keeps the last text, as QMap::insert
                    // replaces.
                    if (const std::optional<QString> text = simpleText(reader)) {
                        record.fields.insert(field, *text);
                    }
                }
            }
            answer.records.append(record);
        } else if (const std::optional<QString> text = simpleText(reader)) {
            answer.fields.insert(name, *text);
        }
    }
    // A truncated or malformed document leaves the reader in error once it reaches its end, so a
    // partial answer is never returned.
    if (reader.hasError()) {
        return std::nullopt;
    }
    return answer;
}

std::optional<StoreError> readStoreError(const QByteArray& xml) {
    const std::optional<XmlAnswer> answer = readXmlAnswer(xml, {});
    // With no record names every simple child of <Error> lands in fields; a missing Code or
    // Message reads as empty.
    if (!answer || answer->root != QStringLiteral("Error")) {
        return std::nullopt;
    }
    return StoreError{answer->fields.value(QStringLiteral("Code")),
                      answer->fields.value(QStringLiteral("Message"))};
}

QByteArray completeMultipartXml(const QList<std::pair<int, QByteArray>>& parts) {
    QByteArray xml;
    QXmlStreamWriter w(&xml);
    w.writeStartDocument();
    w.writeStartElement(QStringLiteral("CompleteMultipartUpload"));
    for (const auto& [number, etag] : parts) {
        w.writeStartElement(QStringLiteral("Part"));
        w.writeTextElement(QStringLiteral("PartNumber"), QString::number(number));
        w.writeTextElement(QStringLiteral("ETag"), QString::fromLatin1(etag));
        w.writeEndElement();
    }
    w.writeEndElement();
    w.writeEndDocument();
    return xml;
}

QByteArray retentionXml(const QString& mode, const QString& until) {
    QByteArray xml;
    QXmlStreamWriter w(&xml);
    w.writeStartDocument();
    w.writeStartElement(QStringLiteral("Retention"));
    w.writeTextElement(QStringLiteral("Mode"), mode);
    w.writeTextElement(QStringLiteral("RetainUntilDate"), until);
    w.writeEndElement();
    w.writeEndDocument();
    return xml;
}

QByteArray deleteObjectsXml(const QList<std::pair<QString, QString>>& versions) {
    QByteArray xml;
    QXmlStreamWriter w(&xml);
    w.writeStartDocument();
    w.writeStartElement(QStringLiteral("Delete"));
    w.writeTextElement(QStringLiteral("Quiet"), QStringLiteral("false"));
    for (const auto& [key, versionId] : versions) {
        w.writeStartElement(QStringLiteral("Object"));
        w.writeTextElement(QStringLiteral("Key"), key);
        // An empty version id leaves the VersionId element out, so the entry names the key alone.
        if (!versionId.isEmpty()) {
            w.writeTextElement(QStringLiteral("VersionId"), versionId);
        }
        w.writeEndElement();
    }
    w.writeEndElement();
    w.writeEndDocument();
    return xml;
}

}  // namespace ma
