#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>
#include <QVariant>
#include <QVariantMap>

#include <filesystem>
#include <optional>

// Where updates come from: the file "Distribution.json" among the app's resources, a JSON object
// holding the feed address ("UpdateFeedURL") and the feed's Ed25519 public key ("UpdatePublicKey",
// Base64). The shipped build carries no such file, so it is not connected to any update feed.
namespace DistributionConfiguration {

inline constexpr const char* fileName = "Distribution.json";
inline constexpr const char* feedURLKey = "UpdateFeedURL";
inline constexpr const char* publicKeyKey = "UpdatePublicKey";

// The top-level object of the file in `resourceFolder`; empty when the file is missing, unreadable,
// not JSON or not an object. Never reports anything.
QVariantMap values(const std::filesystem::path& resourceFolder);

// The app's own resources.
std::filesystem::path resourceFolder();

// The address only when `value` is text that reads as an "https" URL (written in lower case)
// whose host does not end in ".example" or ".invalid" and which carries no user name, password
// or fragment. Paths, queries and ports are allowed.
std::optional<QUrl> httpsURL(const QVariant& value);

// The 32 key bytes when `value` is text whose strict Base64 (no spaces, line breaks or other
// characters; correct padding) gives exactly 32 bytes.
std::optional<QByteArray> publicKey(const QVariant& value);

// A usable feed address and a usable key.
bool isConfigured(const QVariantMap& configuration);

} // namespace DistributionConfiguration
