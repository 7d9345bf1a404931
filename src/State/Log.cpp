/*
 * Each category is a function-local static, built on first use and shared by every later caller.
 */
#include "State/Log.h"

namespace Log {

const QLoggingCategory& audio()
{
    static const QLoggingCategory category("com.qorvane.Velmora.audio");
    return category;
}

const QLoggingCategory& project()
{
    static const QLoggingCategory category("com.qorvane.Velmora.project");
    return category;
}

} // namespace Log
