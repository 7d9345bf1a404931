#pragma once

#include <QColor>
#include <QEasingCurve>
#include <QFont>

class QVariantAnimation;

// The one look of the application: every colour, title font and hover or expand animation a view
// uses comes from here. One dark look, fixed sRGB values that do not follow the desktop theme.
// Sizes, paddings and corner radii are not tokens: each control states its own.
struct DS {
    DS() = delete;

    // An animation: its curve and how long it runs.
    struct Animation {
        QEasingCurve curve;
        int durationMs = 0;

        // Sets `animation` to this curve and duration, or to no duration when the user asked for
        // reduced motion, so the change applies at once.
        void configure(QVariantAnimation& animation) const;
    };

    // Colours.
    static inline const QColor accent = QColor::fromRgbF(0.42f, 0.12f, 0.66f);
    static inline const QColor accentIndicator = QColor::fromRgbF(0.75f, 0.58f, 0.9f);
    static inline const QColor destructive = QColor::fromRgbF(1.0f, 0.35f, 0.35f);
    static inline const QColor warning = QColor::fromRgbF(0.95f, 0.68f, 0.2f);

    static inline const QColor textPrimary = QColor::fromRgbF(1.0f, 1.0f, 1.0f);
    static inline const QColor textSecondary = QColor::fromRgbF(0.9f, 0.9f, 0.9f);
    static inline const QColor textTertiary = QColor::fromRgbF(0.7f, 0.7f, 0.7f);
    static inline const QColor textQuaternary = QColor::fromRgbF(0.62f, 0.62f, 0.62f);
    static inline const QColor textDisabled = QColor::fromRgbF(0.45f, 0.45f, 0.45f);

    static inline const QColor surfaceDeep = QColor::fromRgbF(0.06f, 0.06f, 0.07f);
    static inline const QColor surfaceBase = QColor::fromRgbF(0.13f, 0.13f, 0.145f);
    static inline const QColor surfaceRaised = QColor::fromRgbF(0.165f, 0.165f, 0.165f);
    static inline const QColor surfaceControl = QColor::fromRgbF(0.21f, 0.21f, 0.21f);
    static inline const QColor surfaceHover = QColor::fromRgbF(0.26f, 0.26f, 0.26f);
    static inline const QColor surfacePressed = QColor::fromRgbF(0.32f, 0.32f, 0.32f);

    static inline const QColor controlOn = QColor::fromRgbF(0.42f, 0.12f, 0.66f, 0.16f);
    static inline const QColor controlOnHover = QColor::fromRgbF(0.42f, 0.12f, 0.66f, 0.24f);
    static inline const QColor controlOnPressed = QColor::fromRgbF(0.42f, 0.12f, 0.66f, 0.36f);
    static inline const QColor controlOnBorder = accentIndicator;

    static inline const QColor border = QColor::fromRgbF(0.22f, 0.22f, 0.22f);
    static inline const QColor borderSubtle = QColor::fromRgbF(0.12f, 0.12f, 0.12f);
    static inline const QColor borderHover = QColor::fromRgbF(0.3f, 0.3f, 0.3f);
    static inline const QColor borderStrong = QColor::fromRgbF(0.5f, 0.5f, 0.5f);
    static inline const QColor controlOutline = QColor::fromRgbF(0.64f, 0.64f, 0.64f);
    static inline const QColor divider = QColor::fromRgbF(0.18f, 0.18f, 0.18f);
    static inline const QColor gridLine = QColor::fromRgbF(0.14f, 0.14f, 0.14f);
    static inline const QColor gridDownbeat = QColor::fromRgbF(0.2f, 0.2f, 0.2f);
    static inline const QColor transportBG = QColor::fromRgbF(0.15f, 0.15f, 0.16f);
    static inline const QColor rulerBG = QColor::fromRgbF(0.16f, 0.16f, 0.17f);
    static inline const QColor hoverOverlay = QColor::fromRgbF(1.0f, 1.0f, 1.0f, 0.06f);

    // Fonts: the system face, sizes in device-independent pixels.
    struct TransportReadout {
        TransportReadout() = delete;
        static QFont valueFont();   // 20, medium, digits of equal width
        static QFont captionFont(); // 12
    };
    struct Typography {
        Typography() = delete;
        static QFont windowTitle();  // 20, semibold
        static QFont sectionTitle(); // 15, semibold
        static QFont brandTitle();   // 28, semibold
    };

    // A system font of `pixelSize` at `weight`; controls that state their own label size use this.
    static QFont systemFont(int pixelSize, QFont::Weight weight = QFont::Normal);

    // Animations.
    static const Animation& hoverAnimation();  // ease-out, 0.12 s
    static const Animation& expandAnimation(); // spring: response 0.34 s, damping fraction 0.86
};
