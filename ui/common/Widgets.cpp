/*
 * Draws the program's small custom widgets. GlyphButton and IconToggleButton share three helpers:
 * faceArea (the rounded face inset from the bounds), innerBox (where the glyph or icon lives) and
 * pressed (hover and press brightening). iconParts builds the icon outlines as separate filled
 * paths, and paintButton adds the details that need the face colour. WheelSlider turns each wheel
 * event into one fixed step with wheelTarget, applies it through applyWheel, and hands events it
 * does not use back to juce::Slider.
 */
#include "ui/common/Widgets.h"

#include "ui/common/CueLookAndFeel.h"

#include <cmath>

namespace cue
{
namespace
{
    juce::Rectangle<float> faceArea (const juce::Component& c)
    {
        const auto b = c.getLocalBounds().toFloat();
        // The face is inset 2 pixels on every side, so a 30×24 button gets (2, 2, 26, 20). jmax
        // keeps tiny components from getting a negative size.
        return { b.getX() + 2.0f, b.getY() + 2.0f, juce::jmax (0.0f, b.getWidth() - 4.0f), juce::jmax (0.0f, b.getHeight() - 4.0f) };
    }

    /** The face shrunk by 17 % of its width at each side and 15 % of its height at top and bottom. */
    juce::Rectangle<float> innerBox (juce::Rectangle<float> face)
    {
        return face.reduced (face.getWidth() * 0.17f, face.getHeight() * 0.15f);
    }

    juce::Colour pressed (juce::Colour c, bool highlighted, bool down)
    {
        // Down wins over highlighted and gets double the brightening.
        if (down)
            return c.brighter (0.16f);
        if (highlighted)
            return c.brighter (0.08f);
        return c;
    }
} // namespace

GlyphButton::GlyphButton() : juce::Button ({}) {}

juce::Colour GlyphButton::faceColour() const
{
    // customFill is used only when hasCustomColours is set.
    return hasCustomColours ? customFill : juce::Colour (palette::darkSurface);
}

juce::Colour GlyphButton::inkColour() const
{
    // Disabled ink overrides custom ink.
    if (! isEnabled())
        return juce::Colour (palette::mutedText);
    if (hasCustomColours)
        return customInk;
    return juce::Colour (palette::text).withAlpha (0.9f);
}

float GlyphButton::glyphFontHeight (float faceHeight) const
{
    // A fontSize above 0.5 is used as given. Otherwise the height is 52 % of the face height,
    // never below 10: a 30-pixel face gives 15.6, a 16-pixel face gets 10.
    return fontSize > 0.5f ? fontSize : juce::jmax (0.52f * faceHeight, 10.0f);
}

void GlyphButton::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    const auto face = faceArea (*this);
    const auto fill = pressed (faceColour(), highlighted, down);
    g.setColour (fill);
    g.fillRoundedRectangle (face, 6.0f);
    g.setColour (hasCustomColours ? customFill.brighter (0.28f) : juce::Colour (palette::faintOutline));
    g.drawRoundedRectangle (face, 6.0f, 1.0f);

    const auto ink = inkColour();
    g.setColour (ink);

    // Text glyphs are centred in the whole bounds rather than the face, and are drawn without
    // ellipsis.
    if (vectorGlyph == 0)
    {
        g.setFont (uiFont (glyphFontHeight (face.getHeight()), true));
        g.drawText (glyph, getLocalBounds(), juce::Justification::centred, false);
        return;
    }

    const auto box = innerBox (face);
    // Every vector measure scales from L, the shorter side of the inner box.
    const float L = juce::jmin (box.getWidth(), box.getHeight());
    const auto c = box.getCentre();

    if (vectorGlyph == 1)
    {
        // The gear has eight teeth spaced π/4 apart. Each tooth rises from root radius to tip
        // radius, runs across, and drops back. The lineTo from one tooth's last root point to the
        // next tooth's first joins them with a straight chord. With L 20, the root is 6.8 and the
        // tip 9.2.
        juce::Path gear;
        const float root = 0.34f * L, tip = 0.46f * L;
        const auto at = [&] (float radius, float angle) {
            return juce::Point<float> (c.x + radius * std::cos (angle), c.y + radius * std::sin (angle));
        };
        for (int i = 0; i < 8; ++i)
        {
            const float a = (float) i * juce::MathConstants<float>::pi / 4.0f - 0.2356194f;
            const float b = (float) i * juce::MathConstants<float>::pi / 4.0f + 0.2356194f;
            if (i == 0)
                gear.startNewSubPath (at (root, a));
            else
                gear.lineTo (at (root, a));
            gear.lineTo (at (tip, a));
            gear.lineTo (at (tip, b));
            gear.lineTo (at (root, b));
        }
        gear.closeSubPath();
        g.fillPath (gear);
        // The hub is painted over the gear in the face fill after brightening, so it matches the
        // face in every state.
        g.setColour (fill);
        g.fillEllipse (c.x - 0.15f * L, c.y - 0.15f * L, 0.3f * L, 0.3f * L);
    }
    else if (vectorGlyph == 2)
    {
        // The cross arms reach 0.3·L diagonally from the centre. The stroke is 16 % of L with a
        // minimum of 1.8, so L 20 gives 3.2.
        const float d = 0.3f * L;
        juce::Path cross;
        cross.startNewSubPath (c.x - d, c.y - d);
        cross.lineTo (c.x + d, c.y + d);
        cross.startNewSubPath (c.x + d, c.y - d);
        cross.lineTo (c.x - d, c.y + d);
        g.strokePath (cross, juce::PathStrokeType (juce::jmax (0.16f * L, 1.8f), juce::PathStrokeType::curved,
                                                   juce::PathStrokeType::rounded));
    }
}

IconToggleButton::IconToggleButton (int k) : juce::Button ({}), kind (k)
{
    setClickingTogglesState (true);
}

std::vector<juce::Path> IconToggleButton::iconParts (int kind, juce::Rectangle<float> face)
{
    const auto box = innerBox (face);
    const float l = box.getX(), t = box.getY(), W = box.getWidth(), H = box.getHeight();
    const float cx = box.getCentreX(), cy = box.getCentreY();
    const float M = juce::jmin (W, H);
    // s is the common stroke width, 10 % of the inner width but at least 1.4.
    const float s = juce::jmax (0.1f * W, 1.4f);
    const juce::PathStrokeType plain (s, juce::PathStrokeType::mitered, juce::PathStrokeType::butt);
    const auto px = [&] (float fx) { return l + fx * W; };
    const auto py = [&] (float fy) { return t + fy * H; };

    // Each part is filled on its own: overlapping outlines of opposite direction
    // would cancel out inside one path.
    std::vector<juce::Path> parts;
    // stroked turns a line into its outline so that every part goes through the same fillPath.
    const auto stroked = [&parts] (const juce::PathStrokeType& type, const juce::Path& line) {
        juce::Path outline;
        type.createStrokedPath (outline, line);
        parts.push_back (outline);
    };
    const auto triangle = [&parts] (float x1, float y1, float x2, float y2, float x3, float y3) {
        juce::Path p;
        p.addTriangle (x1, y1, x2, y2, x3, y3);
        parts.push_back (p);
    };
    const auto ellipse = [&parts] (float x, float y, float w, float h) {
        juce::Path p;
        p.addEllipse (x, y, w, h);
        parts.push_back (p);
    };
    switch (kind)
    {
        // Kind 0 is built from a large and a small ellipse and two triangles inside the box shrunk
        // by 7 %. paintButton later adds the eye at the same sub-box.
        case 0:
        {
            const auto sub = box.reduced (W * 0.07f, H * 0.07f);
            const float sl = sub.getX(), st = sub.getY(), sw = sub.getWidth(), sh = sub.getHeight();
            const auto sx = [&] (float f) { return sl + f * sw; };
            const auto sy = [&] (float f) { return st + f * sh; };
            ellipse (sx (0.28f), sy (0.46f), 0.6f * sw, 0.44f * sh);
            ellipse (sx (0.11f), sy (0.14f), 0.35f * sw, 0.38f * sh);
            triangle (sx (0.14f), sy (0.28f), sx (0.0f), sy (0.37f), sx (0.14f), sy (0.45f));
            triangle (sx (0.82f), sy (0.5f), sx (1.0f), sy (0.44f), sx (0.86f), sy (0.74f));
            break;
        }
        case 1:
        {
            juce::Path loop;
            // Kind 1 is a stroked rounded rectangle. Its arrowhead triangle sits on the top edge,
            // from 56 % to 74 % of the width.
            loop.addRoundedRectangle (px (0.16f), py (0.24f), 0.68f * W, 0.52f * H, 0.16f * W);
            stroked (plain, loop);
            triangle (px (0.56f), py (0.24f - 0.12f), px (0.56f), py (0.24f + 0.12f), px (0.74f), py (0.24f));
            break;
        }
        case 2:
        {
            juce::Path wave;
            // Kind 2 is one full sine period across the width with amplitude 0.3·H, traced through
            // 49 points. y is subtracted because screen y grows downward.
            for (int i = 0; i <= 48; ++i)
            {
                const float x = l + ((float) i / 48.0f) * W;
                const float y = t + 0.5f * H - std::sin (juce::MathConstants<float>::twoPi * (float) i / 48.0f) * 0.3f * H;
                if (i == 0)
                    wave.startNewSubPath (x, y);
                else
                    wave.lineTo (x, y);
            }
            stroked (plain, wave);
            break;
        }
        case 3:
        {
            juce::Path shaft;
            // The shaft runs from 8 % to 54 % of the height with rounded caps. The head spans 48 %
            // to 88 %, so the two overlap and leave no gap.
            shaft.startNewSubPath (cx, t + 0.08f * H);
            shaft.lineTo (cx, t + 0.54f * H);
            stroked (juce::PathStrokeType (s, juce::PathStrokeType::curved, juce::PathStrokeType::rounded), shaft);
            triangle (px (0.27f), py (0.48f), px (0.73f), py (0.48f), cx, t + 0.88f * H);
            break;
        }
        case 4:
        {
            juce::Path ring;
            // The ring's stroke is 8.5 % of M, at least 1.5. The ten star points alternate between
            // 0.3·M and 0.126·M, starting straight up at −π/2.
            ring.addEllipse (cx - 0.46f * M, cy - 0.46f * M, 0.92f * M, 0.92f * M);
            stroked (juce::PathStrokeType (juce::jmax (0.085f * M, 1.5f)), ring);
            juce::Path star;
            for (int i = 0; i < 10; ++i)
            {
                const float angle = (float) i * juce::MathConstants<float>::pi / 5.0f - juce::MathConstants<float>::halfPi;
                const float r = (i % 2 == 0) ? 0.3f * M : 0.3f * 0.42f * M;
                const juce::Point<float> p (cx + r * std::cos (angle), cy + r * std::sin (angle));
                if (i == 0)
                    star.startNewSubPath (p);
                else
                    star.lineTo (p);
            }
            star.closeSubPath();
            parts.push_back (star);
            break;
        }
        case 5:
        {
            // Cutting 0.293·M at each corner gives diagonal sides of 0.293·√2 ≈ 0.414·M. That
            // matches the straight sides of 0.414·M, so all eight sides are equal.
            const float x0 = cx - M / 2.0f, y0 = cy - M / 2.0f;
            juce::Path icon;
            icon.startNewSubPath (x0 + 0.293f * M, y0);
            icon.lineTo (x0 + 0.707f * M, y0);
            icon.lineTo (x0 + M, y0 + 0.293f * M);
            icon.lineTo (x0 + M, y0 + 0.707f * M);
            icon.lineTo (x0 + 0.707f * M, y0 + M);
            icon.lineTo (x0 + 0.293f * M, y0 + M);
            icon.lineTo (x0, y0 + 0.707f * M);
            icon.lineTo (x0, y0 + 0.293f * M);
            icon.closeSubPath();
            parts.push_back (icon);
            break;
        }
        default:
            break;
    }
    return parts;
}

void IconToggleButton::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    const bool on = getToggleState();
    const auto face = faceArea (*this);
    // A toggled-on face uses the accent colour at 0.9 alpha, still brightened on hover or press.
    const auto fill = pressed (on ? juce::Colour (palette::accentBlue).withAlpha (0.9f) : juce::Colour (palette::darkSurface),
                               highlighted, down);
    g.setColour (fill);
    g.fillRoundedRectangle (face, 6.0f);
    g.setColour (on ? juce::Colour (palette::accentBlue).brighter (0.3f) : juce::Colour (palette::faintOutline));
    g.drawRoundedRectangle (face, 6.0f, 1.0f);

    const auto parts = iconParts (kind, face);
    // Kinds without parts stop after the face and rim.
    if (parts.empty())
        return;

    g.setColour (on ? juce::Colour (0xffffffff) : juce::Colour (palette::text).withAlpha (0.85f));
    for (const auto& part : parts)
        g.fillPath (part);

    const auto box = innerBox (face);
    if (kind == 0)
    {
        // This sub-box must match the one built in iconParts so the eye lands on the head. The eye
        // radius is 5 % of the sub-box width.
        const auto sub = box.reduced (box.getWidth() * 0.07f, box.getHeight() * 0.07f);
        const float r = 0.05f * sub.getWidth();
        const float ex = sub.getX() + 0.23f * sub.getWidth(), ey = sub.getY() + 0.26f * sub.getHeight();
        g.setColour (fill.darker (0.7f));
        g.fillEllipse (ex - r, ey - r, 2.0f * r, 2.0f * r);
    }
    else if (kind == 5)
    {
        const float M = juce::jmin (box.getWidth(), box.getHeight());
        const auto textArea = juce::Rectangle<float> (box.getCentreX() - M / 2.0f, box.getCentreY() - 0.24f * M, M, 0.48f * M)
                                  .toNearestInt();
        g.setColour (fill);
        g.setFont (uiFont (juce::jmax (0.4f * M, 5.0f), true));
        // The text is drawn in the face fill on top of the filled shape. It is fitted to one line
        // and may be squeezed horizontally to 55 %. The font is 40 % of M, at least 5.
        g.drawFittedText ("STOP", textArea, juce::Justification::centred, 1, 0.55f);
    }
}

WheelSlider::WheelSlider() = default;

WheelSlider::WheelSlider (juce::Slider::SliderStyle style, juce::Slider::TextEntryBoxPosition textBoxPosition)
    : juce::Slider (style, textBoxPosition)
{
}

std::optional<double> WheelSlider::wheelTarget (double value, const juce::MouseWheelDetails& wheel, bool shiftDown,
                                                double step, double shiftStep)
{
    // Events with no vertical movement return none so the base handler gets them.
    if (juce::approximatelyEqual (wheel.deltaY, 0.0f))
        return std::nullopt;
    // Only the sign of deltaY counts, so every event moves exactly one step. isReversed flips the
    // direction.
    double direction = wheel.deltaY > 0.0f ? 1.0 : -1.0;
    if (wheel.isReversed)
        direction = -direction;
    // The result is left unclamped here. For example, value 0.5 with step 0.1 upward gives 0.6, or
    // 1.5 with Shift. setValue applies the range's limits.
    return value + direction * (shiftDown ? shiftStep : step);
}

bool WheelSlider::applyWheel (const juce::MouseWheelDetails& wheel, juce::ModifierKeys modifiers)
{
    if (! isEnabled())
        return false;
    const auto target = wheelTarget (getValue(), wheel, modifiers.isShiftDown(), wheelStep, shiftWheelStep);
    if (! target)
        return false;
    // Synchronous notification calls listeners before applyWheel returns.
    setValue (*target, juce::sendNotificationSync);
    return true;
}

void WheelSlider::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    if (! applyWheel (wheel, e.mods))
        juce::Slider::mouseWheelMove (e, wheel);
}
} // namespace cue
