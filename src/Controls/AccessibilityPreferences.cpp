/*
 * Holds the process-wide settings object, made on first use and never deleted, whose setters emit
 * changed() only when the value really differs.
 */
#include "Controls/AccessibilityPreferences.h"

AccessibilityPreferences& AccessibilityPreferences::shared()
{
    static AccessibilityPreferences* preferences = new AccessibilityPreferences;
    return *preferences;
}

void AccessibilityPreferences::setReduceMotion(bool on)
{
    if (reduceMotion_ == on)
        return;
    reduceMotion_ = on;
    emit changed();
}

void AccessibilityPreferences::setIncreasedContrast(bool on)
{
    if (increasedContrast_ == on)
        return;
    increasedContrast_ = on;
    emit changed();
}
