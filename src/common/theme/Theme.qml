// The two colour schemes (Material Design 3 roles) and the colours in use.
// `dark` follows the configured theme mode; with "system" it follows the
// platform's palette. Every role moves linearly from one scheme to the other
// over 200 ms when the scheme changes.
pragma Singleton
import QtQuick
import Halvane.Core

QtObject {
    id: theme

    // "system", "light" or "dark"; the configuration drives it in the program.
    property string mode: AppConfigCubit.themeMode

    // Qt 6.4 has no colour-scheme hint: a dark window colour in the platform's
    // palette is the best sign of a dark appearance (light on plain X11 and Xvfb).
    readonly property SystemPalette platformPalette: SystemPalette { colorGroup: SystemPalette.Active }
    readonly property bool platformDark: platformPalette.window.hslLightness < 0.5

    readonly property bool dark: mode === "dark" || (mode === "system" && platformDark)
    readonly property int animationDuration: 200
    // The normal text size; smaller and larger texts are given as its multiples.
    readonly property real textSize: 16

    // 0 is the light scheme, 1 the dark one; the roles below blend between them.
    property real blend: dark ? 1 : 0
    Behavior on blend {
        NumberAnimation { duration: theme.animationDuration; easing.type: Easing.Linear }
    }

    // The "on …" roles are named contentOn…: QML takes a property named on… for a signal handler.

    function mix(a, b, t) {
        return Qt.rgba(a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t, 1)
    }

    readonly property QtObject lightScheme: QtObject {
        readonly property bool dark: false
        readonly property color primary: "#1565C0"
        readonly property color contentOnPrimary: "#FFFFFF"
        readonly property color primaryContainer: "#90CAF9"
        readonly property color contentOnPrimaryContainer: "#000000"
        readonly property color primaryFixed: "#C5DDF8"
        readonly property color primaryFixedDim: "#97BEE9"
        readonly property color contentOnPrimaryFixed: "#08274A"
        readonly property color contentOnPrimaryFixedVariant: "#0A2F5A"
        readonly property color secondary: "#039BE5"
        readonly property color contentOnSecondary: "#FFFFFF"
        readonly property color secondaryContainer: "#CBE6FF"
        readonly property color contentOnSecondaryContainer: "#000000"
        readonly property color secondaryFixed: "#C3EBFE"
        readonly property color secondaryFixedDim: "#8ED5F9"
        readonly property color contentOnSecondaryFixed: "#013F5D"
        readonly property color contentOnSecondaryFixedVariant: "#014B6F"
        readonly property color tertiary: "#0277BD"
        readonly property color contentOnTertiary: "#FFFFFF"
        readonly property color tertiaryContainer: "#BEDCFF"
        readonly property color contentOnTertiaryContainer: "#000000"
        readonly property color tertiaryFixed: "#C0E4F9"
        readonly property color tertiaryFixedDim: "#8DC9EC"
        readonly property color contentOnTertiaryFixed: "#012941"
        readonly property color contentOnTertiaryFixedVariant: "#013553"
        readonly property color error: "#B00020"
        readonly property color contentOnError: "#FFFFFF"
        readonly property color errorContainer: "#FCD9DF"
        readonly property color contentOnErrorContainer: "#000000"
        readonly property color surface: "#FCFCFC"
        readonly property color contentOnSurface: "#111111"
        readonly property color surfaceDim: "#E0E0E0"
        readonly property color surfaceBright: "#FDFDFD"
        readonly property color surfaceContainerLowest: "#FFFFFF"
        readonly property color surfaceContainerLow: "#F8F8F8"
        readonly property color surfaceContainer: "#F3F3F3"
        readonly property color surfaceContainerHigh: "#EDEDED"
        readonly property color surfaceContainerHighest: "#E7E7E7"
        readonly property color contentOnSurfaceVariant: "#393939"
        readonly property color outline: "#919191"
        readonly property color outlineVariant: "#D1D1D1"
        readonly property color shadow: "#000000"
        readonly property color scrim: "#000000"
        readonly property color inverseSurface: "#2A2A2A"
        readonly property color contentOnInverseSurface: "#F1F1F1"
        readonly property color inversePrimary: "#AEDFFF"
        readonly property color surfaceTint: "#1565C0"
        // The keyboard's focus ring: its outer line, and the thin line inside
        // it that keeps it seen on a background of the ring's own colour.
        readonly property color focusRing: "#0D47A1"
        readonly property color focusRingInner: "#FFFFFF"
    }
    readonly property QtObject darkScheme: QtObject {
        readonly property bool dark: true
        readonly property color primary: "#90CAF9"
        readonly property color contentOnPrimary: "#000000"
        readonly property color primaryContainer: "#0D47A1"
        readonly property color contentOnPrimaryContainer: "#FFFFFF"
        readonly property color primaryFixed: "#C5DDF8"
        readonly property color primaryFixedDim: "#97BEE9"
        readonly property color contentOnPrimaryFixed: "#08274A"
        readonly property color contentOnPrimaryFixedVariant: "#0A2F5A"
        readonly property color secondary: "#81D4FA"
        readonly property color contentOnSecondary: "#000000"
        readonly property color secondaryContainer: "#004B73"
        readonly property color contentOnSecondaryContainer: "#FFFFFF"
        readonly property color secondaryFixed: "#C3EBFE"
        readonly property color secondaryFixedDim: "#8ED5F9"
        readonly property color contentOnSecondaryFixed: "#013F5D"
        readonly property color contentOnSecondaryFixedVariant: "#014B6F"
        readonly property color tertiary: "#E1F5FE"
        readonly property color contentOnTertiary: "#000000"
        readonly property color tertiaryContainer: "#1A567D"
        readonly property color contentOnTertiaryContainer: "#FFFFFF"
        readonly property color tertiaryFixed: "#C0E4F9"
        readonly property color tertiaryFixedDim: "#8DC9EC"
        readonly property color contentOnTertiaryFixed: "#012941"
        readonly property color contentOnTertiaryFixedVariant: "#013553"
        readonly property color error: "#CF6679"
        readonly property color contentOnError: "#000000"
        readonly property color errorContainer: "#B1384E"
        readonly property color contentOnErrorContainer: "#FFFFFF"
        readonly property color surface: "#080808"
        readonly property color contentOnSurface: "#F1F1F1"
        readonly property color surfaceDim: "#060606"
        readonly property color surfaceBright: "#2C2C2C"
        readonly property color surfaceContainerLowest: "#010101"
        readonly property color surfaceContainerLow: "#0E0E0E"
        readonly property color surfaceContainer: "#151515"
        readonly property color surfaceContainerHigh: "#1D1D1D"
        readonly property color surfaceContainerHighest: "#282828"
        readonly property color contentOnSurfaceVariant: "#CACACA"
        readonly property color outline: "#777777"
        readonly property color outlineVariant: "#414141"
        readonly property color shadow: "#000000"
        readonly property color scrim: "#000000"
        readonly property color inverseSurface: "#E8E8E8"
        readonly property color contentOnInverseSurface: "#2A2A2A"
        readonly property color inversePrimary: "#445B6B"
        readonly property color surfaceTint: "#90CAF9"
        readonly property color focusRing: "#FFD54F"
        readonly property color focusRingInner: "#000000"
    }

    // The roles in use.
    readonly property color primary: mix(lightScheme.primary, darkScheme.primary, blend)
    readonly property color contentOnPrimary: mix(lightScheme.contentOnPrimary, darkScheme.contentOnPrimary, blend)
    readonly property color primaryContainer: mix(lightScheme.primaryContainer, darkScheme.primaryContainer, blend)
    readonly property color contentOnPrimaryContainer: mix(lightScheme.contentOnPrimaryContainer, darkScheme.contentOnPrimaryContainer, blend)
    readonly property color primaryFixed: mix(lightScheme.primaryFixed, darkScheme.primaryFixed, blend)
    readonly property color primaryFixedDim: mix(lightScheme.primaryFixedDim, darkScheme.primaryFixedDim, blend)
    readonly property color contentOnPrimaryFixed: mix(lightScheme.contentOnPrimaryFixed, darkScheme.contentOnPrimaryFixed, blend)
    readonly property color contentOnPrimaryFixedVariant: mix(lightScheme.contentOnPrimaryFixedVariant, darkScheme.contentOnPrimaryFixedVariant, blend)
    readonly property color secondary: mix(lightScheme.secondary, darkScheme.secondary, blend)
    readonly property color contentOnSecondary: mix(lightScheme.contentOnSecondary, darkScheme.contentOnSecondary, blend)
    readonly property color secondaryContainer: mix(lightScheme.secondaryContainer, darkScheme.secondaryContainer, blend)
    readonly property color contentOnSecondaryContainer: mix(lightScheme.contentOnSecondaryContainer, darkScheme.contentOnSecondaryContainer, blend)
    readonly property color secondaryFixed: mix(lightScheme.secondaryFixed, darkScheme.secondaryFixed, blend)
    readonly property color secondaryFixedDim: mix(lightScheme.secondaryFixedDim, darkScheme.secondaryFixedDim, blend)
    readonly property color contentOnSecondaryFixed: mix(lightScheme.contentOnSecondaryFixed, darkScheme.contentOnSecondaryFixed, blend)
    readonly property color contentOnSecondaryFixedVariant: mix(lightScheme.contentOnSecondaryFixedVariant, darkScheme.contentOnSecondaryFixedVariant, blend)
    readonly property color tertiary: mix(lightScheme.tertiary, darkScheme.tertiary, blend)
    readonly property color contentOnTertiary: mix(lightScheme.contentOnTertiary, darkScheme.contentOnTertiary, blend)
    readonly property color tertiaryContainer: mix(lightScheme.tertiaryContainer, darkScheme.tertiaryContainer, blend)
    readonly property color contentOnTertiaryContainer: mix(lightScheme.contentOnTertiaryContainer, darkScheme.contentOnTertiaryContainer, blend)
    readonly property color tertiaryFixed: mix(lightScheme.tertiaryFixed, darkScheme.tertiaryFixed, blend)
    readonly property color tertiaryFixedDim: mix(lightScheme.tertiaryFixedDim, darkScheme.tertiaryFixedDim, blend)
    readonly property color contentOnTertiaryFixed: mix(lightScheme.contentOnTertiaryFixed, darkScheme.contentOnTertiaryFixed, blend)
    readonly property color contentOnTertiaryFixedVariant: mix(lightScheme.contentOnTertiaryFixedVariant, darkScheme.contentOnTertiaryFixedVariant, blend)
    readonly property color error: mix(lightScheme.error, darkScheme.error, blend)
    readonly property color contentOnError: mix(lightScheme.contentOnError, darkScheme.contentOnError, blend)
    readonly property color errorContainer: mix(lightScheme.errorContainer, darkScheme.errorContainer, blend)
    readonly property color contentOnErrorContainer: mix(lightScheme.contentOnErrorContainer, darkScheme.contentOnErrorContainer, blend)
    readonly property color surface: mix(lightScheme.surface, darkScheme.surface, blend)
    readonly property color contentOnSurface: mix(lightScheme.contentOnSurface, darkScheme.contentOnSurface, blend)
    readonly property color surfaceDim: mix(lightScheme.surfaceDim, darkScheme.surfaceDim, blend)
    readonly property color surfaceBright: mix(lightScheme.surfaceBright, darkScheme.surfaceBright, blend)
    readonly property color surfaceContainerLowest: mix(lightScheme.surfaceContainerLowest, darkScheme.surfaceContainerLowest, blend)
    readonly property color surfaceContainerLow: mix(lightScheme.surfaceContainerLow, darkScheme.surfaceContainerLow, blend)
    readonly property color surfaceContainer: mix(lightScheme.surfaceContainer, darkScheme.surfaceContainer, blend)
    readonly property color surfaceContainerHigh: mix(lightScheme.surfaceContainerHigh, darkScheme.surfaceContainerHigh, blend)
    readonly property color surfaceContainerHighest: mix(lightScheme.surfaceContainerHighest, darkScheme.surfaceContainerHighest, blend)
    readonly property color contentOnSurfaceVariant: mix(lightScheme.contentOnSurfaceVariant, darkScheme.contentOnSurfaceVariant, blend)
    readonly property color outline: mix(lightScheme.outline, darkScheme.outline, blend)
    readonly property color outlineVariant: mix(lightScheme.outlineVariant, darkScheme.outlineVariant, blend)
    readonly property color shadow: mix(lightScheme.shadow, darkScheme.shadow, blend)
    readonly property color scrim: mix(lightScheme.scrim, darkScheme.scrim, blend)
    // What a modal dialog lays over the page behind it: the scrim at the
    // strength Material Design gives it.
    readonly property color scrimShade: Qt.rgba(scrim.r, scrim.g, scrim.b, 0.32)
    readonly property color inverseSurface: mix(lightScheme.inverseSurface, darkScheme.inverseSurface, blend)
    readonly property color contentOnInverseSurface: mix(lightScheme.contentOnInverseSurface, darkScheme.contentOnInverseSurface, blend)
    readonly property color inversePrimary: mix(lightScheme.inversePrimary, darkScheme.inversePrimary, blend)
    readonly property color surfaceTint: mix(lightScheme.surfaceTint, darkScheme.surfaceTint, blend)
    readonly property color focusRing: mix(lightScheme.focusRing, darkScheme.focusRing, blend)
    readonly property color focusRingInner: mix(lightScheme.focusRingInner, darkScheme.focusRingInner, blend)
}
