/*
 * Reads the update settings from a JSON resource and accepts a feed address and a public key only
 * in a strict form. values() turns any failure into an empty map, whose lookups give values that
 * are not text, so httpsURL() and publicKey() refuse them and isConfigured() answers false without
 * a separate error path.
 */
#include "Shell/DistributionConfiguration.h"

#include "Platform/FileSystem.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace DistributionConfiguration {

namespace {

// Passed to the reader as its size limit, 65,536 bytes.
constexpr std::size_t largestFileBytes = 64 * 1024;

bool isBase64Character(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
}

} // namespace

QVariantMap values(const std::filesystem::path& resourceFolder)
{
    try {
        const std::string bytes = FileSystem::readRegularFile(resourceFolder / fileName, largestFileBytes);
        const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromStdString(bytes));
        if (!document.isObject())
            return {};
        return document.object().toVariantMap();
    } catch (...) {
        return {};
    }
}

std::filesystem::path resourceFolder()
{
    return VELMORA_RESOURCE_DIR;
}

std::optional<QUrl> httpsURL(const QVariant& value)
{
    // Numbers, lists and missing entries are refused here instead of being converted to text.
    if (value.typeId() != QMetaType::QString)
        return std::nullopt;
    const QString text = value.toString();
    // The URL parser lower-cases the scheme, so the spelling is checked on the text itself.
    if (!text.startsWith(QLatin1String("https:")))
        return std::nullopt;
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.scheme() != QLatin1String("https"))
        return std::nullopt;
    const QString host = url.host();
    // The dot is part of the test: "updates.example" is refused, while "myexample" is not caught
    // by it.
    if (host.isEmpty() || host.endsWith(QLatin1String(".example")) || host.endsWith(QLatin1String(".invalid")))
        return std::nullopt;
    if (!url.userName().isEmpty() || !url.password().isEmpty() || url.hasFragment())
        return std::nullopt;
    return url;
}

// A 32-byte key takes 44 characters: 43 that carry data and one "=". The length must be a multiple
// of four, so a key written without its padding is refused.
std::optional<QByteArray> publicKey(const QVariant& value)
{
    if (value.typeId() != QMetaType::QString)
        return std::nullopt;
    const QByteArray text = value.toString().toLatin1();
    if (text.isEmpty() || text.size() % 4 != 0 || value.toString().size() != text.size())
        return std::nullopt;
    // Counts the closing "=" signs. Any other character after the first one ends the check, so
    // "AB=C" is refused although its length is right.
    qsizetype padding = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '=') {
            ++padding;
            continue;
        }
        // Padding only at the very end.
        if (padding > 0 || !isBase64Character(c))
            return std::nullopt;
    }
    if (padding > 2)
        return std::nullopt;
    const auto decoded = QByteArray::fromBase64Encoding(text, QByteArray::AbortOnBase64DecodingErrors);
    // Well-formed Base64 of another length is refused too, since a raw Ed25519 public key has
    // exactly 32 bytes.
    if (!decoded || decoded.decoded.size() != 32)
        return std::nullopt;
    return decoded.decoded;
}

bool isConfigured(const QVariantMap& configuration)
{
    return httpsURL(configuration.value(feedURLKey)) && publicKey(configuration.value(publicKeyKey));
}

} // namespace DistributionConfiguration
