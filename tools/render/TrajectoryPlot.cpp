/*
 * Samples a render's motion at evenly spaced listener times and draws the result as stacked panels
 * in one image. computeTrajectoryCurves walks the propagation and records, for each time, the
 * sending distance, travel time, pitch ratio, broadband level and the shelf cascade's loss at the
 * plotted frequencies. When ground options are given, addGroundCurves appends the reflected path's
 * lag and dip frequencies, one entry per listener time. drawTrajectoryPlot gives each curve set a
 * Panel from makePanel, whose range is rounded to niceStep steps. It then shades unheard time and
 * draws the grid, ticks, curves, legend and title. Panel::y maps values to pixels and xFor maps
 * times to pixels, and both rely on ranges fixed before any drawing starts.
 */
#include "TrajectoryPlot.h"

#include "dsp/ShelfCascadeDesign.h"
#include "editor/EditorPalette.h"
#include "GroundGeometry.h"
#include "processor/Parameters.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace skelland::render
{
namespace
{
namespace params = skelland::params;

// plotHeightAir is the height without the ground; the ground adds two panels, taking it to 1284.
constexpr int plotWidth = 1000, plotHeightAir = 900;
constexpr int curvePoints = 800;
// Used when the gain parameter is zero or below, so log10 is never taken of it; Panel::y clamps it
// to the panel's bottom edge.
constexpr double silentGainDb = -200.0;   // where "-inf dB" is drawn
// Passed to makePanel as leastDepth for the level and absorption panel.
constexpr double lossPanelDepthDb = 10.0; // at least, so that a hundredth of a dB does not fill it

const juce::Colour background(0xff080c0e);
const juce::Colour ink(0xffd6e2e4);
const juce::Colour titleInk(0xfff4f8f8);
const juce::Colour distanceColour(0xffff9a3c); // as the response plot's target
const juce::Colour delayColour(0xff7fd4ff);    // as its realised cascade
const juce::Colour pitchColour(0xffb6f08a);
const juce::Colour levelColour(0xfff4f8f8);
const juce::Colour groundColour(0xff9be37a); // as the response plot's ground curve
// Indexed like plottedAbsorptionHz and like `levels` in drawTrajectoryPlot, so entry f colours the
// curve and legend entry for frequency f.
const std::array<juce::Colour, plottedAbsorptionHz.size()> absorptionColours{
    juce::Colour(0xff7fd4ff), juce::Colour(0xff8c9cff), juce::Colour(0xffd78cff), juce::Colour(0xffff6f91)};

// Parameters missing from the options take the given default, so an unset parameter plots as the
// processor's default.
float parameter(const RenderOptions& options, const char* id, float fallback)
{
    const auto found = options.parameters.find(id);
    return found != options.parameters.end() ? found->second : fallback;
}

// A step of 1, 2 or 5 times a power of ten that cuts `span` into about `parts` pieces.
double niceStep(double span, int parts)
{
    // The floor keeps log10 finite for a zero span. Worked: span 37 in 4 parts gives raw 9.25 and
    // power 1; none of 1, 2 or 5 reaches 9.25, so the step is 10. Span 130 gives raw 32.5, power
    // 10 and step 50.
    const double raw = std::max(span, 1.0e-12) / parts;
    const double power = std::pow(10.0, std::floor(std::log10(raw)));
    for (const double factor : {1.0, 2.0, 5.0})
        if (factor * power >= raw)
            return factor * power;
    return 10.0 * power;
}

juce::String tickText(double value, double step)
{
    // Shows just enough decimals for the step: 0.05 gives ceil(1.301) = 2 decimals. The small
    // epsilon keeps an exact power such as 0.1, whose -log10 may come out a hair above 1, at 1
    // decimal rather than 2.
    const int decimals = step >= 1.0 ? 0 : (int)std::ceil(-std::log10(step) - 1.0e-9);
    return juce::String(value, decimals);
}

// A value axis on a rectangle: low maps to the bottom edge and high to the top, with gridlines
// every `step`.
struct Panel
{
    juce::Rectangle<float> area;
    double low = 0.0, high = 1.0, step = 0.25;

    float y(double value) const
    {
        // Out-of-range values stick to the panel's edge instead of leaving it. For example, a
        // silent level of -200 dB sits on the floor of a panel cut off at -120 dB.
        const double clamped = juce::jlimit(low, high, value);
        // makePanel guarantees high > low, so the division is never by zero.
        return area.getBottom() - area.getHeight() * (float)((clamped - low) / (high - low));
    }
};

// A panel whose range holds every finite value of the curves, widened to whole steps.
Panel makePanel(juce::Rectangle<float> area, std::initializer_list<const std::vector<double>*> curves,
                double floorValue, bool fromZero, double leastDepth = 0.0)
{
    // The bounds start inverted, so the first finite value sets both of them.
    double low = std::numeric_limits<double>::max(), high = std::numeric_limits<double>::lowest();
    for (const auto* curve : curves)
        for (const double value : *curve)
            if (std::isfinite(value))
            {
                // floorValue limits only how far down the range reaches; lower values are still
                // plotted but clamped by Panel::y.
                low = std::min(low, std::max(value, floorValue));
                high = std::max(high, value);
            }
    // When no curve has a finite value, the range collapses to 0 and is widened below like any
    // flat curve.
    if (low > high)
        low = high = 0.0;
    if (fromZero)
    {
        low = std::min(low, 0.0);
        high = std::max(high, 0.0);
    }
    // Makes the range at least leastDepth deep below its top. In the loss panel, a high of 0 and a
    // low of -0.01 becomes 0 to -10.
    low = std::min(low, high - leastDepth);
    // The tolerance is relative to the size of the values, so a flat curve at 343 m is detected as
    // well as one near 0.
    if (high - low < 1.0e-9 * std::max(1.0, std::abs(high)))
    {
        // A flat curve sits in the middle of a small range around it.
        const double half = std::max(std::abs(high) * 0.05, 1.0e-3);
        // Worked: a flat 343 gives half = 17.15 and a range of 325.85 to 360.15, or 0 to 360.15
        // when the panel starts from zero.
        low = fromZero && high >= 0.0 ? 0.0 : high - half;
        high += half;
    }
    Panel panel;
    panel.area = area;
    // Aims at four grid intervals over the range.
    panel.step = niceStep(high - low, 4);
    // Values a hair beyond a whole step (a loss of -0.01 dB) do not take a step of their own.
    constexpr double hair = 0.02;
    // Worked: with step 5, a low of -0.1 gives floor(-0.02 + 0.02) = 0, so the axis stays at 0
    // instead of dropping to -5. The -0.1 is then drawn on the edge.
    panel.low = std::floor(low / panel.step + hair) * panel.step;
    panel.high = std::ceil(high / panel.step - hair) * panel.step;
    // Guards against rounding collapsing the range, which would make Panel::y divide by zero.
    if (panel.high <= panel.low)
        panel.high = panel.low + panel.step;
    return panel;
}

// Used for the title. A pass-by takes precedence, then a path of several keys; otherwise the
// distance at time 0 is shown.
juce::String describeMotion(const RenderOptions& options)
{
    if (options.passBy)
        return "pass-by at " + juce::String(options.passBy->metresPerSecond, 1) + " m/s, closest " +
               juce::String(options.passBy->closestMetres, 1) + " m at " +
               juce::String(options.passBy->closestSeconds, 2) + " s";
    if (options.pathKeys.size() > 1)
        return "path of " + juce::String((int)options.pathKeys.size()) + " keys";
    return "held at " + juce::String(trajectoryOf(options).distance(0.0), 1) + " m";
}

// The reflected path's curves at the listener's times of `curves`: where the reflected sound heard then
// was sent from, its lag behind the direct path, and the first dip of the two paths' sum.
void addGroundCurves(const RenderOptions& options, double rate, double sentSeconds, TrajectoryCurves& curves)
{
    // Requires options.ground to be set; it is dereferenced without a check.
    const auto& ground = *options.ground;
    const double c = speedOfSoundFor(options);
    // In the ground options this trajectory is the horizontal distance, and reflectedGeometryAt
    // builds both path lengths from it.
    const auto horizontal = trajectoryOf(options);
    // The reflected path's timing is computed for sentSeconds of sending, and its Propagation uses
    // the same speed of sound as the direct path.
    const skelland::propagation::Propagation reflected(reflectedPathOf(options, sentSeconds).timing, c);
    for (const double t : curves.seconds)
    {
        const auto geometry = reflectedGeometryAt(horizontal, reflected, ground, t);
        // Each push matches one entry of curves.seconds, which strokeCurve relies on to place the
        // point in time.
        curves.reflectionLagMs.push_back(1000.0 * (geometry.reflected() - geometry.direct()) / c);
        curves.firstDipHz.push_back(firstDipHz(c, geometry, ground.flowResistivity, rate / 2.0));
        // Where the path difference is half a wavelength. For example, R2 - R1 = 1 m at c = 343
        // m/s gives 171.5 Hz. A zero difference gives infinity, which fails the Nyquist test and
        // becomes NaN, leaving a gap in the curve.
        const double rigidDip = c / (2.0 * (geometry.reflected() - geometry.direct()));
        curves.rigidDipHz.push_back(rigidDip < rate / 2.0 ? rigidDip
                                                          : std::numeric_limits<double>::quiet_NaN());
    }
}
} // namespace

// Scans a geometric grid from 10 Hz in steps of 0.5 %, which is about 139 points per octave. It
// returns the first frequency whose level is below the previous one and no higher than the next,
// so a flat-bottomed dip reports its lower edge. It is called once per plotted time, so each call
// can cost over a thousand groundTransfer evaluations.
double firstDipHz(double speedOfSound, const skelland::ground::Geometry& geometry, double flowResistivity,
                  double highestHz)
{
    constexpr double lowestHz = 10.0, step = 1.005;
    auto level = [&](double hz)
    {
        return std::abs(skelland::ground::groundTransfer(hz, speedOfSound, geometry, flowResistivity));
    };
    double before = level(lowestHz), hz = lowestHz * step, here = level(hz);
    for (; hz * step < highestHz; hz *= step)
    {
        const double after = level(hz * step);
        if (here < before && here <= after)
            return hz;
        before = here;
        here = after;
    }
    // No dip was found before highestHz; the NaN leaves a gap in the plotted curve.
    return std::numeric_limits<double>::quiet_NaN();
}

TrajectoryCurves computeTrajectoryCurves(const RenderOptions& options,
                                         const skelland::propagation::Propagation& propagation, double rate,
                                         double seconds, int points, const RenderOptions* withGround,
                                         double sentSeconds)
{
    // The parameters are read once; only the distance changes from point to point.
    const float temperature = parameter(options, params::temperatureId, params::defaultTemperature);
    const float humidity = parameter(options, params::humidityId, params::defaultHumidity);
    const float dryWet = parameter(options, params::dryWetId, params::defaultDryWet);
    const float distanceAtt = parameter(options, params::distanceAttId, params::defaultDistanceAtt);
    const float gain = parameter(options, params::gainId, params::defaultGain);
    const double lossPerDoubling = params::distanceAttDbPerDoubling(distanceAtt);
    // Worked: a gain of 1 gives 20 dB, and a gain of 0.1 gives 20 - 80 = -60 dB.
    const double gainDb = gain > 0.0f ? 20.0 + 80.0 * std::log10((double)gain) : silentGainDb;

    TrajectoryCurves curves;
    skelland::dsp::Cascade cascade;
    for (int i = 0; i < points; ++i)
    {
        // Points run from 0 to `seconds` inclusive. The max(1, ...) makes a single point land at t
        // = 0 instead of dividing by zero.
        const double t = seconds * i / std::max(1, points - 1);
        // arrival.tau is the sending time of what is heard at t, so `metres` is where that sound
        // left from, not where the source is at t.
        const auto arrival = propagation.arrivalAt(t);
        const double metres = propagation.trajectory().distance(arrival.tau);
        curves.seconds.push_back(t);
        curves.metres.push_back(metres);
        curves.delay.push_back(arrival.travelTime);
        curves.pitchRatio.push_back(arrival.pitchRatio);
        // Distances under 1 m count as 1 m, so nearness never raises the level. Worked: 6 dB per
        // doubling at 8 m gives -18 dB plus gainDb.
        curves.levelDb.push_back(-lossPerDoubling * std::log2(std::max(metres, 1.0)) + gainDb);

        // The same cascade object is redesigned for each point from that point's distance, so its
        // losses match the processor at that distance.
        skelland::dsp::designShelfCascade({distanceParameterValue(metres), temperature, humidity, dryWet},
                                          rate, cascade);
        // Frequencies at or above Nyquist become NaN. At 32 kHz, for example, the 16 kHz curve is
        // left undrawn.
        for (size_t f = 0; f < plottedAbsorptionHz.size(); ++f)
            curves.absorptionDb[f].push_back(
                plottedAbsorptionHz[f] < rate / 2.0
                    ? skelland::dsp::cascadeLossDb(cascade, plottedAbsorptionHz[f], rate)
                    : std::numeric_limits<double>::quiet_NaN());
    }
    if (withGround != nullptr)
        addGroundCurves(*withGround, rate, std::max(sentSeconds, seconds), curves);
    return curves;
}

juce::Image drawTrajectoryPlot(const RenderOptions& options,
                               const skelland::propagation::Propagation& propagation, double rate,
                               double seconds, double sentSeconds, const RenderOptions* withGround)
{
    const auto curves =
        computeTrajectoryCurves(options, propagation, rate, seconds, curvePoints, withGround, sentSeconds);
    // The loss panel shows losses as negative levels, with the broadband level beside them.
    std::array<std::vector<double>, plottedAbsorptionHz.size()> levels;
    // Losses are negated so that cuts plot downward, next to the level curve, with 0 dB meaning
    // unchanged.
    for (size_t f = 0; f < levels.size(); ++f)
        for (const double loss : curves.absorptionDb[f])
            levels[f].push_back(-loss);

    const float left = 90.0f, right = plotWidth - 90.0f, panelHeight = 150.0f, panelGap = 42.0f, top = 80.0f;
    // Each ground panel adds 150 + 42 = 192 px, so 900 + 384 = 1284.
    const int plotHeight = plotHeightAir + (withGround != nullptr ? 2 * (int)(panelHeight + panelGap) : 0);
    juce::Image image(juce::Image::RGB, plotWidth, plotHeight, true);
    juce::Graphics g(image);
    g.fillAll(background);

    auto panelArea = [&](int index)
    {
        return juce::Rectangle<float>(left, top + index * (panelHeight + panelGap), right - left,
                                      panelHeight);
    };
    // The 1 ms floor keeps xFor from dividing by zero when seconds is 0.
    const double timeEnd = std::max(seconds, 1.0e-3);
    auto xFor = [&](double t)
    {
        return left + (right - left) * (float)(t / timeEnd);
    };

    // The order here fixes the panel indices used by `titles` and by the strokeCurve calls below.
    // Pitch ratio does not start from zero, so that a small Doppler shift fills its panel. The
    // loss panel is floored at -120 dB and is at least lossPanelDepthDb deep.
    std::vector<Panel> panels{makePanel(panelArea(0), {&curves.metres}, 0.0, true),
                              makePanel(panelArea(1), {&curves.delay}, 0.0, true),
                              makePanel(panelArea(2), {&curves.pitchRatio}, 0.0, false),
                              makePanel(panelArea(3),
                                        {&curves.levelDb, &levels[0], &levels[1], &levels[2], &levels[3]},
                                        -120.0, true, lossPanelDepthDb)};
    std::vector<juce::String> titles{withGround != nullptr ? "distance (m): the direct path's"
                                                           : "distance (m)",
                                     "delay (s)", "pitch ratio (heard / sent)", "level and absorption (dB)"};
    // The ground panels go at indices 4 and 5, and titles 0 and 1 mark the first two panels as
    // belonging to the direct path.
    if (withGround != nullptr)
    {
        panels.push_back(makePanel(panelArea(4), {&curves.reflectionLagMs}, 0.0, true));
        panels.push_back(makePanel(panelArea(5), {&curves.firstDipHz, &curves.rigidDipHz}, 0.0, true));
        titles[1] = "delay (s): the direct path's";
        titles.push_back("the reflected path's lag behind the direct path (ms)");
        titles.push_back("first dip of the two paths' sum (Hz); thin: c / (2 (R2 - R1)), a rigid ground's");
    }

    // Shade the time outside what is heard: before the first arrival and after the last.
    const double firstArrival = propagation.arrivalTime(0.0);
    // A sentSeconds of 0 means the sending time is unknown, so no time after the last arrival is
    // shaded.
    const double lastArrival = sentSeconds > 0.0 ? propagation.arrivalTime(sentSeconds) : timeEnd;

    // The time grid aims at about ten intervals, shared by every panel and by the labels below.
    const double timeStep = niceStep(timeEnd, 10);
    for (size_t p = 0; p < panels.size(); ++p)
    {
        const auto& panel = panels[p];
        g.setColour(ink.withAlpha(0.06f));
        // The shading is drawn only when the first arrival comes after time 0, and it stops at the
        // panel's right edge.
        if (firstArrival > 0.0)
            g.fillRect(juce::Rectangle<float>(left, panel.area.getY(),
                                              xFor(std::min(firstArrival, timeEnd)) - left,
                                              panel.area.getHeight()));
        if (lastArrival < timeEnd)
            g.fillRect(juce::Rectangle<float>::leftTopRightBottom(xFor(lastArrival), panel.area.getY(), right,
                                                                  panel.area.getBottom()));
        g.setFont(skelland::editor::editorFont(14.0f));
        // The tiny allowance keeps accumulated floating-point error from dropping the tick at
        // panel.high.
        for (double value = panel.low; value <= panel.high + panel.step * 1.0e-6; value += panel.step)
        {
            g.setColour(ink.withAlpha(0.15f));
            g.drawHorizontalLine((int)panel.y(value), left, right);
            g.setColour(ink.withAlpha(0.8f));
            g.drawText(tickText(value, panel.step),
                       juce::Rectangle<float>(0.0f, panel.y(value) - 8.0f, 80.0f, 16.0f),
                       juce::Justification::centredRight);
        }
        for (double t = 0.0; t <= timeEnd + timeStep * 1.0e-6; t += timeStep)
        {
            g.setColour(ink.withAlpha(0.15f));
            g.drawVerticalLine((int)xFor(t), panel.area.getY(), panel.area.getBottom());
        }
        g.setColour(ink.withAlpha(0.9f));
        g.setFont(skelland::editor::editorFont(15.0f, true));
        g.drawText(titles[p], juce::Rectangle<float>(left, panel.area.getY() - 24.0f, 820.0f, 20.0f),
                   juce::Justification::centredLeft);
    }
    g.setFont(skelland::editor::editorFont(14.0f));
    g.setColour(ink.withAlpha(0.8f));
    // Time labels are drawn once, under the bottom panel, which is the last one whether or not the
    // ground is shown.
    for (double t = 0.0; t <= timeEnd + timeStep * 1.0e-6; t += timeStep)
        g.drawText(
            tickText(t, timeStep) + " s",
            juce::Rectangle<float>(xFor(t) - 30.0f, panels.back().area.getBottom() + 6.0f, 60.0f, 16.0f),
            juce::Justification::centred);

    // NaN or infinite values end the current sub-path, so the curve breaks there instead of
    // joining across the gap. Values are placed by curves.seconds at the same index, so every
    // curve passed in must be parallel to it.
    auto strokeCurve =
        [&](const Panel& panel, const std::vector<double>& values, juce::Colour colour, float width)
    {
        juce::Path path;
        bool drawing = false;
        for (size_t i = 0; i < values.size(); ++i)
        {
            if (!std::isfinite(values[i]))
            {
                drawing = false;
                continue;
            }
            const juce::Point<float> point(xFor(curves.seconds[i]), panel.y(values[i]));
            if (drawing)
                path.lineTo(point);
            else
                path.startNewSubPath(point);
            drawing = true;
        }
        g.setColour(colour);
        g.strokePath(path, juce::PathStrokeType(width));
    };
    strokeCurve(panels[0], curves.metres, distanceColour, 2.5f);
    strokeCurve(panels[1], curves.delay, delayColour, 2.5f);
    strokeCurve(panels[2], curves.pitchRatio, pitchColour, 2.5f);
    // The absorption curves are drawn first so that the broadband level lies on top of them.
    for (size_t f = 0; f < levels.size(); ++f)
        strokeCurve(panels[3], levels[f], absorptionColours[f], 1.8f);
    strokeCurve(panels[3], curves.levelDb, levelColour, 2.5f);
    if (withGround != nullptr)
    {
        strokeCurve(panels[4], curves.reflectionLagMs, groundColour, 2.5f);
        // The rigid-ground reference is drawn thin and first, so the computed dip lies over it
        // where the two agree.
        strokeCurve(panels[5], curves.rigidDipHz, ink.withAlpha(0.55f), 1.2f);
        strokeCurve(panels[5], curves.firstDipHz, groundColour, 2.5f);
    }

    // Legend of the loss panel.
    g.setFont(skelland::editor::editorFont(14.0f));
    float legendX = left;
    const float legendY = plotHeight - 44.0f;
    auto legendEntry = [&](const juce::String& text, juce::Colour colour)
    {
        g.setColour(colour);
        g.fillRect(juce::Rectangle<float>(legendX, legendY + 7.0f, 18.0f, 3.0f));
        const float width = g.getCurrentFont().getStringWidthFloat(text);
        g.drawText(text, juce::Rectangle<float>(legendX + 24.0f, legendY, width + 4.0f, 18.0f),
                   juce::Justification::centredLeft);
        // Moves the pen past the swatch, the text and a gap, so entries run left to right without
        // overlapping.
        legendX += 24.0f + width + 22.0f;
    };
    legendEntry("level (distance att, gain)", levelColour);
    // Only frequencies below Nyquist get a legend entry, matching the curves left as NaN. Hz is
    // turned into whole kHz by integer cast, so 16000 reads "16".
    for (size_t f = 0; f < plottedAbsorptionHz.size(); ++f)
        if (plottedAbsorptionHz[f] < rate / 2.0)
            legendEntry((f == 0 ? "absorption at " : "") +
                            juce::String((int)(plottedAbsorptionHz[f] / 1000.0)) + " kHz",
                        absorptionColours[f]);
    g.setColour(ink.withAlpha(0.6f));
    g.drawText("listener's time; shaded: nothing heard (before the first arrival, after the last)",
               juce::Rectangle<float>(left, plotHeight - 22.0f, 800.0f, 16.0f),
               juce::Justification::centredLeft);

    const float temperature = parameter(options, params::temperatureId, params::defaultTemperature);
    const float humidity = parameter(options, params::humidityId, params::defaultHumidity);
    g.setColour(titleInk);
    g.setFont(skelland::editor::editorFont(18.0f, true));
    // With the ground, the motion is described from the options as given, whose trajectory is the
    // horizontal one.
    auto title = "Skelland fly-by - " + describeMotion(withGround != nullptr ? *withGround : options);
    if (withGround != nullptr)
        title << " over " << withGround->ground->name << ", "
              << juce::String(withGround->ground->sourceHeight, 1) << " m and "
              << juce::String(withGround->ground->listenerHeight, 1) << " m up";
    g.drawText(title, juce::Rectangle<float>(left, 12.0f, 880.0f, 26.0f), juce::Justification::centredLeft);
    g.setFont(skelland::editor::editorFont(14.0f));
    g.setColour(ink.withAlpha(0.8f));
    const auto air = juce::String(temperatureCelsius(temperature), 1) + " C, " +
                     params::humidityText(humidity, 0) + " humidity, " + juce::String(rate / 1000.0) +
                     " kHz; ";
    // Without propagation the delay and pitch panels show no travel time and no shift, and the
    // subtitle says so in place of a speed.
    g.drawText(air + (propagation.propagates()
                          ? "sound at " + juce::String(propagation.speedOfSound(), 1) + " m/s"
                          : juce::String("without --propagation: no delay, no Doppler shift")),
               juce::Rectangle<float>(left, 38.0f, 880.0f, 18.0f), juce::Justification::centredLeft);
    return image;
}
} // namespace skelland::render
