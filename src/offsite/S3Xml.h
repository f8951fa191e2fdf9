// The XML of the store's answers, read by Qt's QXmlStreamReader, and the XML of the two requests that carry
// one (completing a multipart upload, deleting several objects), written by QXmlStreamWriter.
#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>
#include <optional>
#include <utility>

namespace ma {

// An answer's document: the text of the root's simple children ("IsTruncated", "UploadId", "Code"), and the
// records the caller asked for by name ("Version", "DeleteMarker", "Deleted", "Error", "Upload"), each with
// the text of its simple children. Element names without their namespace.
struct XmlAnswer {
    QString root;
    QMap<QString, QString> fields;
    struct Record {
        QString name;
        QMap<QString, QString> fields;
    };
    QList<Record> records;
};
// Nothing for a document that is not well-formed XML.
std::optional<XmlAnswer> readXmlAnswer(const QByteArray& xml, const QStringList& recordNames);

// The store's error document (<Error><Code>…</Code><Message>…</Message>); nothing for any other body.
struct StoreError {
    QString code;
    QString message;
};
std::optional<StoreError> readStoreError(const QByteArray& xml);

// <CompleteMultipartUpload> with each part's number and ETag, in order.
QByteArray completeMultipartXml(const QList<std::pair<int, QByteArray>>& parts);
// <Retention> of an object version: its mode and the time it is kept until (ISO 8601).
QByteArray retentionXml(const QString& mode, const QString& until);
// <Delete> of the given object versions (key, version id), answers for each key asked (not Quiet).
QByteArray deleteObjectsXml(const QList<std::pair<QString, QString>>& versions);

}  // namespace ma
