/*
 * Draws the editor's buttons, popup menus, combo box and linear slider by layering fills and
 * hairlines. The colours come from the components' own colour IDs or from the palette, with fixed
 * alpha bytes applied through withAlphaByte. Popup menu highlights and ticks use the
 * look-and-feel's ComboBox arrow colour, so the menus match the combo box chevron. All text uses
 * editorFont.
 */
#include "MorvaneLookAndFeel.h"

#include "EditorPalette.h"

#include <algorithm>

using namespace skelland::editor;

void MorvaneLookAndFeel::drawButtonBackground(juce::Graphics& g, juce::Button& button,
                                              const juce::Colour& backgroundColour,
                                              bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown)
{
    // Insetting by half a pixel puts the 1 px outline on pixel centres; std::max keeps the size
    // non-negative for buttons narrower or shorter than 1 px.
    const juce::Rectangle<float> bounds(0.5f, 0.5f, std::max((float)button.getWidth() - 1.0f, 0.0f),
                                        std::max((float)button.getHeight() - 1.0f, 0.0f));

    // Pressed takes precedence over hovered, so a button that is both gets 0x29.
    const std::uint8_t fillAlpha =
        shouldDrawButtonAsDown ? 0x29 : (shouldDrawButtonAsHighlighted ? 0x1a : 0x09);
    g.setColour(withAlphaByte(backgroundColour, fillAlpha));
    g.fillRoundedRectangle(bounds, 3.0f);

    // The outline uses the button's text colour rather than its background colour, and brightens
    // on hover.
    g.setColour(withAlphaByte(button.findColour(juce::TextButton::textColourOffId),
                              shouldDrawButtonAsHighlighted ? 0x80 : 0x40));
    g.drawRoundedRectangle(bounds, 3.0f, 1.0f);
}

juce::Font MorvaneLookAndFeel::getTextButtonFont(juce::TextButton&, int buttonHeight)
{
    // Scales with the button but is capped at 10: a height of 20 gives 8.4, and a height of 30
    // gives 10.
    return editorFont(std::min((float)buttonHeight * 0.42f, 10.0f), true);
}

void MorvaneLookAndFeel::drawPopupMenuBackground(juce::Graphics& g, int width, int height)
{
    g.fillAll(palette::popupMenuBackground);
    g.setColour(withAlphaByte(palette::softText, 0x38));
    g.drawRect(0, 0, width, height, 1);
}

void MorvaneLookAndFeel::drawPopupMenuItem(juce::Graphics& g, const juce::Rectangle<int>& area,
                                           bool isSeparator, bool isActive, bool isHighlighted, bool isTicked,
                                           bool hasSubMenu, const juce::String& text, const juce::String&,
                                           const juce::Drawable*, const juce::Colour* textColour)
{
    const int x = area.getX(), y = area.getY(), w = area.getWidth(), h = area.getHeight();

    if (isSeparator)
    {
        // The separator is centred and 20 px shorter than the item, and it collapses to nothing in
        // items 20 px wide or less.
        const int lineWidth = std::max(w - 20, 0);
        g.setColour(withAlphaByte(palette::softText, 0x1f));
        g.fillRect(x + w / 2 - lineWidth / 2, y + h / 2, lineWidth, 1);
        return;
    }

    const auto accent = findColour(juce::ComboBox::arrowColourId);
    // A null textColour means the item has no colour of its own, so palette text is used.
    const auto base = textColour != nullptr ? *textColour : palette::text;
    juce::Colour textColourToUse;

    if (isHighlighted)
    {
        // The highlight is a faint wash with a 2 px bar at its left; inactive items stay dimmed at
        // 0x4c whether or not they are highlighted.
        g.setColour(withAlphaByte(accent, 0x21));
        g.fillRect(x + 4, y + 1, std::max(w - 8, 0), std::max(h - 2, 0));
        g.setColour(withAlphaByte(accent, 0xe6));
        g.fillRect(x + 4, y + 3, 2, h - 6);
        textColourToUse = isActive ? base : withAlphaByte(base, 0x4c);
    }
    else
    {
        textColourToUse = withAlphaByte(base, isActive ? 0xb8 : 0x4c);
    }

    g.setColour(textColourToUse);
    g.setFont(editorFont(12.0f, isHighlighted));
    // The 14 px inset on each side leaves room at the right for the tick dot and the submenu
    // chevron.
    g.drawFittedText(text, x + 14, y, std::max(w - 28, 0), std::max(h, 0), juce::Justification::centredLeft,
                     1);

    if (isTicked)
    {
        g.setColour(accent);
        g.fillEllipse((float)(x + w - 17), (float)(y + h / 2 - 2), 4.0f, 4.0f);
    }

    if (hasSubMenu)
    {
        juce::Path chevron;
        chevron.startNewSubPath((float)(x + w - 15), (float)(y + h / 2 - 3));
        chevron.lineTo((float)(x + w - 11), (float)(y + h / 2));
        chevron.lineTo((float)(x + w - 15), (float)(y + h / 2 + 3));
        g.strokePath(chevron, juce::PathStrokeType(1.0f));
    }
}

void MorvaneLookAndFeel::drawPopupMenuSectionHeader(juce::Graphics& g, const juce::Rectangle<int>& area,
                                                    const juce::String& sectionName)
{
    g.setColour(withAlphaByte(palette::softText, 0x57));
    g.setFont(editorFont(9.0f, true));
    g.drawText(sectionName.toUpperCase(),
               juce::Rectangle<float>((float)(area.getX() + 14), (float)area.getY(),
                                      (float)std::max(area.getWidth() - 28, 0),
                                      (float)std::max(area.getHeight(), 0)),
               juce::Justification::centredLeft, true);
}

void MorvaneLookAndFeel::drawComboBox(juce::Graphics& g, int width, int height, bool isButtonDown, int, int,
                                      int, int, juce::ComboBox& box)
{
    const auto arrow = box.findColour(juce::ComboBox::arrowColourId);

    // Passing true to hasKeyboardFocus also counts focus on a child, such as the box's label.
    if (isButtonDown || box.hasKeyboardFocus(true))
    {
        g.setColour(withAlphaByte(arrow, 0x0f));
        g.fillRect(0, 0, box.getWidth(), box.getHeight());
    }

    juce::Path chevron;
    // The chevron spans width-17 to width-7, inside the 28 px that positionComboBoxText keeps
    // clear of the label.
    chevron.startNewSubPath((float)width - 17.0f, (float)height * 0.44f);
    chevron.lineTo((float)width - 12.0f, (float)height * 0.62f);
    chevron.lineTo((float)width - 7.0f, (float)height * 0.44f);
    g.setColour(withAlphaByte(arrow, 0xe6));
    g.strokePath(chevron,
                 juce::PathStrokeType(1.2f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
}

void MorvaneLookAndFeel::positionComboBoxText(juce::ComboBox& box, juce::Label& label)
{
    // These are applied on every layout pass, so the label's font, border and justification always
    // follow the look-and-feel.
    label.setBounds(0, 0, std::max(box.getWidth() - 28, 0), box.getHeight());
    label.setFont(editorFont(13.0f, true));
    label.setJustificationType(juce::Justification::centredLeft);
    label.setBorderSize(juce::BorderSize<int>(0));
}

void MorvaneLookAndFeel::drawLinearSlider(juce::Graphics& g, int x, int y, int width, int height,
                                          float sliderPos, float, float, juce::Slider::SliderStyle,
                                          juce::Slider& slider)
{
    const float cy = (float)y + (float)height * 0.5f;
    const float left = (float)x + 2.0f;
    const float right = (float)(x + width) - 2.0f;
    const auto track = slider.findColour(juce::Slider::trackColourId);

    // The layers are, in order: a hairline across the full track, a wide faint band and a bright
    // thin line up to the thumb, a glow, and then the thumb itself.
    g.setColour(withAlphaByte(palette::softText, 0x2e));
    g.drawLine(left, cy, right, cy, 1.0f);

    g.setColour(withAlphaByte(track, 0x29));
    g.drawLine(left, cy, sliderPos, cy, 5.0f);
    g.setColour(withAlphaByte(track, 0xd1));
    g.drawLine(left, cy, sliderPos, cy, 1.2f);

    // With the radial flag set, the second point sets a 16 px radius, so the glow is transparent
    // at the edges of the 34 by 42 ellipse.
    g.setGradientFill(juce::ColourGradient(withAlphaByte(track, 0x5c), sliderPos, cy,
                                           withAlphaByte(track, 0x00), sliderPos + 16.0f, cy, true));
    g.fillEllipse(sliderPos - 17.0f, cy - 21.0f, 34.0f, 42.0f);

    g.setColour(slider.findColour(juce::Slider::thumbColourId));
    g.fillRoundedRectangle(sliderPos - 4.0f, cy - 10.0f, 8.0f, 20.0f, 1.0f);
    g.setColour(withAlphaByte(juce::Colours::white, 0xc7));
    // Inset by half a pixel so the 1 px outline sits just inside the filled thumb.
    g.drawRoundedRectangle(sliderPos - 3.5f, cy - 9.5f, 7.0f, 19.0f, 1.0f, 1.0f);
}
