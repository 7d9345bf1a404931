/*
 * Makes signed update feeds with Ed25519. The constructor derives the key pair from a constant
 * seed, so the public key and the signatures are the same on each run; feed() signs the serialized
 * releases and wraps payload and signature in an outer JSON object.
 */
#pragma once

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>

#include <openssl/evp.h>

namespace velmora::test {

// Signs update feeds as the release service would, with a fixed test key.
struct FeedSigner {
    FeedSigner()
    {
        const QByteArray seed(32, '\x2a');
        key = EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, reinterpret_cast<const unsigned char*>(seed.constData()), 32);
        unsigned char raw[32];
        size_t length = sizeof raw;
        EVP_PKEY_get_raw_public_key(key, raw, &length);
        publicKey = QByteArray(reinterpret_cast<const char*>(raw), static_cast<int>(length));
    }
    // The struct owns the key, which is why copying is deleted: a second copy would free it again.
    ~FeedSigner() { EVP_PKEY_free(key); }
    FeedSigner(const FeedSigner&) = delete;
    FeedSigner& operator=(const FeedSigner&) = delete;

    QByteArray sign(const QByteArray& message) const
    {
        EVP_MD_CTX* context = EVP_MD_CTX_new();
        unsigned char signature[64];
        size_t length = sizeof signature;
        // Ed25519 does its own hashing, so no digest is named, and the message must go through in
        // one call.
        EVP_DigestSignInit(context, nullptr, nullptr, nullptr, key);
        EVP_DigestSign(context, signature, &length, reinterpret_cast<const unsigned char*>(message.constData()), message.size());
        EVP_MD_CTX_free(context);
        return QByteArray(reinterpret_cast<const char*>(signature), static_cast<int>(length));
    }
    // With `tamper`, the payload is changed after signing, so its signature no longer holds.
    QByteArray feed(const QJsonArray& releases, bool tamper = false) const
    {
        // These exact bytes are signed and travel as Base64, so a reader can verify them without
        // writing the JSON again.
        const QByteArray payload = QJsonDocument(QJsonObject{{"releases", releases}}).toJson(QJsonDocument::Compact);
        const QByteArray signature = sign(payload);
        // Tampering needs "2.1" somewhere in the releases; without it the text stays the same and
        // the signature still holds.
        QByteArray sent = payload;
        if (tamper)
            sent.replace("2.1", "2.9");
        return QJsonDocument(QJsonObject{{"payload", QString(sent.toBase64())}, {"signature", QString(signature.toBase64())}})
            .toJson();
    }

    EVP_PKEY* key = nullptr;
    QByteArray publicKey;
};

// One release of a feed.
inline QJsonObject feedRelease(const char* version, const char* url, const char* channel = nullptr)
{
    QJsonObject object{{"version", version}, {"url", url}};
    if (channel)
        object.insert("channel", channel);
    return object;
}

} // namespace velmora::test
