#pragma once

#include <QObject>

// The two display wishes the controls honour: reduced motion (animations apply at once) and
// increased contrast (every control border becomes `DS::controlOutline`). The desktop gives Qt no
// reading of either, so both are the application's own settings, off until set.
class AccessibilityPreferences : public QObject {
    Q_OBJECT
public:
    static AccessibilityPreferences& shared();

    bool reduceMotion() const { return reduceMotion_; }
    bool increasedContrast() const { return increasedContrast_; }
    void setReduceMotion(bool on);
    void setIncreasedContrast(bool on);

signals:
    // Either wish changed; controls repaint.
    void changed();

private:
    AccessibilityPreferences() = default;
    bool reduceMotion_ = false;
    bool increasedContrast_ = false;
};
