#pragma once

#include <array>
#include <string>

// The six parameters as LV2 control input ports: what a host shows, sets, saves and automates. Each port
// carries its parameter in the plug-in's own units (feet, Fahrenheit, percent, dB), not the normalised
// 0..1 value, with the port properties hosts honour so that a generic slider is usable across the range.
namespace skelland::lv2
{
struct ControlPort
{
    const char* symbol;      // stable: hosts save and automate by it
    const char* name;        // as the VST3 names the parameter
    const char* parameterId; // the parameter it carries
    const char* unit;        // the unit's URI in Turtle (an LV2 unit, or one of ours from unitsTtl)
    const char* properties;  // lv2:portProperty values, or empty
};

inline constexpr int controlPortCount = 6;

// In parameter order. The distance port is logarithmic from 1 ft: a logarithmic slider needs a
// minimum above 0, and from 1 ft the distances used most, 10 m to 2 km, span 30 % to 76 % of its travel.
extern const std::array<ControlPort, controlPortCount> controlPorts;

// The range and default of a port in its units (the default is the parameter's own default, so that a
// new instance sets nothing).
float portMinimum(int port) noexcept;
float portMaximum(int port) noexcept;
float portDefault(int port) noexcept;

// A parameter's normalised value as its port shows it, and back (limited to the port's range; the gain
// port's -100 dB is silence, the normalised 0, as -inf dB is; a value that is not a number is the
// port's default).
float portValueFor(int port, float normalised) noexcept;
float normalisedFor(int port, float portValue) noexcept;

// The units LV2 lacks (foot, degree Fahrenheit), described for the plug-in's Turtle file.
std::string unitsTtl();
} // namespace skelland::lv2
