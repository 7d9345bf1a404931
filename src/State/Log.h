#pragma once

#include <QLoggingCategory>

// The app's two log categories. Only two messages are ever written, both at error level.
namespace Log {

const QLoggingCategory& audio();   // "com.qorvane.Velmora.audio"
const QLoggingCategory& project(); // "com.qorvane.Velmora.project"

} // namespace Log
